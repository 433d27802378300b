/*
 * Pins how a JSON payload becomes groups of fixture rows, and when two rows fold into one. The
 * decoding tests feed literal JSON to decode, with oneGroup wrapping the interpreter children and
 * rowsOf unwrapping the single group, whose rows arrive already merged. The later tests hand
 * combineRowsByFixtures rows built in place. Merging hangs on fixtureKey: the sorted fixture ids
 * joined by newlines, or the fixture label when a row has no ids. A slow, plain version of the
 * merge serves as the yardstick for random input.
 */
#include "show/InterpretationTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace harlune {
namespace {

// A payload with mode "m" and one group holding the given interpreter children (JSON text).
QByteArray oneGroup(const char* children) {
    // The argument is pasted in unescaped, so it must be a complete JSON value with its own square
    // brackets.
    return QByteArray(
               R"({"mode":"m","tree":{"children":[{"kind":"group","label":"G","children":)") +
           children + "}]}}";
}

// The ASSERT macros of gtest need a function returning void, so this helper records failures by
// other means and returns an empty list.
QList<InterpretationRow> rowsOf(const QByteArray& payload) {
    const std::optional<InterpretationTree> tree = InterpretationTree::decode(payload);
    EXPECT_TRUE(tree.has_value()) << payload.constData();
    // EXPECT_TRUE lets execution go on, so this guard is what keeps groups[0] from being reached
    // without a tree. ADD_FAILURE matters too: a caller that expects no rows would otherwise pass
    // on the empty list returned here.
    if (!tree || tree->groups.size() != 1) {
        ADD_FAILURE() << "expected one group in " << payload.constData();
        return {};
    }
    return tree->groups[0].rows;
}

TEST(InterpretationTreeTest, PayloadsThatAreNotUsableGiveNothing) {
    // A usable payload is a JSON object whose "tree" is itself an object. The last three have the
    // key with the wrong type, and the array merely contains the word.
    const char* cases[] = {
        "",
        "not json",
        "42",
        R"(["tree"])",
        R"({"mode":"m"})",
        R"({"tree":[]})",
        R"({"tree":null})",
        R"({"tree":"x"})",
    };
    for (const char* payload : cases) {
        EXPECT_EQ(InterpretationTree::decode(payload), std::nullopt) << payload;
    }
}

// A mode inside the tree is ignored, and the number 5 reads as an empty id, not as "5". Neither
// makes the payload unusable, and a tree without children decodes to zero groups.
TEST(InterpretationTreeTest, ModeIsReadBesideTheTreeOnly) {
    EXPECT_EQ(InterpretationTree::decode(R"({"tree":{"mode":"inner"}})")->modeId, "");
    EXPECT_EQ(InterpretationTree::decode(R"({"mode":5,"tree":{}})")->modeId, "");
    const std::optional<InterpretationTree> tree =
        InterpretationTree::decode(R"({"mode":"party","tree":{},"other":1})");
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(tree->modeId, "party");
    EXPECT_TRUE(tree->groups.isEmpty());
}

// Five children yield three groups: the one without a kind and the interpreter are dropped, while
// a missing label becomes "ungrouped". Groups with equal labels stay separate, unlike rows, and a
// group nested in a group adds no row.
TEST(InterpretationTreeTest, GroupsFallBackOrAreSkipped) {
    const std::optional<InterpretationTree> tree =
        InterpretationTree::decode(R"({"tree":{"children":[
        {"label":"no kind","children":[]},
        {"kind":"interpreter","label":"wrong kind"},
        {"kind":"group","children":[]},
        {"kind":"group","label":"Same"},
        {"kind":"group","label":"Same","children":[{"kind":"group","label":"nested"}]}]}})");
    ASSERT_TRUE(tree.has_value());
    ASSERT_EQ(tree->groups.size(), 3);
    EXPECT_EQ(tree->groups[0], (InterpretationGroup{"ungrouped", {}}));
    EXPECT_EQ(tree->groups[1], (InterpretationGroup{"Same", {}}));
    EXPECT_EQ(tree->groups[2], (InterpretationGroup{"Same", {}}));
}

// One stray element voids its whole array: the 7 discards the valid group beside it, and "B"
// discards interpreter A. Skipping just the bad element would break both expectations.
TEST(InterpretationTreeTest, ChildrenThatAreNotAllObjectsCountAsNone) {
    const std::optional<InterpretationTree> tree = InterpretationTree::decode(
        R"({"tree":{"children":[{"kind":"group","label":"G","children":[]},7]}})");
    ASSERT_TRUE(tree.has_value());
    EXPECT_TRUE(tree->groups.isEmpty());
    EXPECT_TRUE(rowsOf(oneGroup(R"([{"kind":"interpreter","label":"A"},"B"])")).isEmpty());
}

// A value of the wrong type counts as missing, so label 7 and category null give the same defaults
// as an empty interpreter. The two rows stay apart because their keys are "" and "Left".
TEST(InterpretationTreeTest, InterpreterDefaults) {
    const QList<InterpretationRow> rows = rowsOf(oneGroup(R"([
        {"kind":"interpreter"},
        {"kind":"interpreter","label":7,"category":null,"fixture_label":"Left","fixtures":["x",1]}])"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], (InterpretationRow{{{"(unnamed)", "Animation"}}, "", {}}));
    // A number among the fixtures empties the list, so the row keys on its fixture label.
    EXPECT_EQ(rows[1], (InterpretationRow{{{"(unnamed)", "Animation"}}, "Left", {}}));
}

// The first three interpreters share the key "a\nb" whatever order their ids come in. The merged
// row keeps the id order of its first member, b then a. The second Sweep is dropped although its
// category is new, because labels alone decide repetition, so nothing is left under Colour.
TEST(InterpretationTreeTest, RowsOnTheSameFixturesMerge) {
    const QList<InterpretationRow> rows = rowsOf(oneGroup(R"([
        {"kind":"interpreter","label":"Sweep","category":"Movement","fixtures":["b","a"]},
        {"kind":"interpreter","label":"Pulse","category":"Dimmer","fixtures":["a","b"]},
        {"kind":"interpreter","label":"Sweep","category":"Colour","fixtures":["a","b"]},
        {"kind":"interpreter","label":"Glow","fixtures":["c"]}])"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].label(), "Sweep + Pulse");
    EXPECT_EQ(rows[0].fixtureIds, QStringList({"b", "a"}));
    EXPECT_EQ(rows[0].partsIn("Movement"), (QList<InterpretationLabelPart>{{"Sweep", "Movement"}}));
    EXPECT_EQ(rows[0].partsIn("Dimmer"), (QList<InterpretationLabelPart>{{"Pulse", "Dimmer"}}));
    EXPECT_TRUE(rows[0].partsIn("Colour").isEmpty());
    EXPECT_EQ(rows[1].label(), "Glow");
}

// A and B share the key "Wash". D has the same fixture label but also an id, so its key is "w" and
// it stays on its own.
TEST(InterpretationTreeTest, RowsWithoutIdsMergeByFixtureLabel) {
    const QList<InterpretationRow> rows = rowsOf(oneGroup(R"([
        {"kind":"interpreter","label":"A","fixture_label":"Wash"},
        {"kind":"interpreter","label":"B","fixture_label":"Wash"},
        {"kind":"interpreter","label":"C","fixture_label":"Spots"},
        {"kind":"interpreter","label":"D","fixture_label":"Wash","fixtures":["w"]}])"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].label(), "A + B");
    EXPECT_EQ(rows[1].label(), "C");
    EXPECT_EQ(rows[2].label(), "D");
}

// Output follows the first appearance of each key, so "2" precedes "1". X is reduced to its first
// category even within a single row. The third row joins the first because its id outranks
// "ignored label", which then vanishes from the result.
TEST(InterpretationTreeTest, CombineKeepsKeyOrderAndDropsRepeatedLabelsInOneRow) {
    const QList<InterpretationRow> merged = InterpretationTree::combineRowsByFixtures({
        {{{"X", "Dimmer"}, {"X", "Movement"}}, "", {"2"}},
        {{{"Y", "Dimmer"}}, "", {"1"}},
        {{{"Z", "Dimmer"}}, "ignored label", {"2"}},
    });
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[0], (InterpretationRow{{{"X", "Dimmer"}, {"Z", "Dimmer"}}, "", {"2"}}));
    EXPECT_EQ(merged[1], (InterpretationRow{{{"Y", "Dimmer"}}, "", {"1"}}));
}

// Keys are compared as plain text, with no mark of whether they came from ids or from a label, so
// the label "a\nb" meets the ids b and a.
TEST(InterpretationTreeTest, RowWithLabelEqualToJoinedIdsMergesWithThoseIds) {
    const QList<InterpretationRow> merged = InterpretationTree::combineRowsByFixtures({
        {{{"A", "Dimmer"}}, "", {"b", "a"}},
        {{{"B", "Dimmer"}}, "a\nb", {}},
    });
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged[0].label(), "A + B");
}

// The merge as the rule states it, scanning each key's parts: the reference for the keyed one.
QList<InterpretationRow> combineByScanning(const QList<InterpretationRow>& rows) {
    QList<InterpretationRow> merged;
    QStringList keys;
    for (const InterpretationRow& row : rows) {
        // Normalising to form C makes canonically equivalent spellings one key, while the stored
        // ids and label keep the spelling of the first row.
        const QString key = row.fixtureKey().normalized(QString::NormalizationForm_C);
        qsizetype index = keys.indexOf(key);
        if (index < 0) {
            index = keys.size();
            keys.append(key);
            // The new row starts without parts so that its own parts pass through the repeat check
            // below, which removes repeats inside one row as well.
            merged.append(InterpretationRow{{}, row.fixtureLabel, row.fixtureIds});
        }
        for (const InterpretationLabelPart& part : row.parts) {
            const auto sameLabel = [&](const InterpretationLabelPart& kept) {
                return kept.label.normalized(QString::NormalizationForm_C) ==
                       part.label.normalized(QString::NormalizationForm_C);
            };
            // Only labels are compared, so the category of the first part with a given label wins.
            if (std::none_of(merged[index].parts.begin(), merged[index].parts.end(), sameLabel)) {
                merged[index].parts.append(part);
            }
        }
    }
    return merged;
}

TEST(InterpretationTreeTest, CombineMatchesTheScanOverEachKeysPartsOnRandomRows) {
    // Small pools so keys and labels repeat, with canonically equivalent spellings among them.
    const QStringList ids{"a", "b", "c", QString::fromUtf8("\u00e9"), QString::fromUtf8("e\u0301")};
    const QStringList labels{"A", "B", "C", QString::fromUtf8("\u00c5"),
                             QString::fromUtf8("A\u030a")};
    // The empty label gives rows without ids an empty key, under which they merge; "a\nb" collides
    // with the key of the ids a and b.
    const QStringList fixtureLabels{"", "Truss", "a\nb"};
    const QStringList categories{"Dimmer", "Movement"};
    // The fixed seed repeats the same rows on each run with the same standard library, so a
    // reported round can be reproduced.
    std::mt19937 random(42);
    const auto pick = [&random](const QStringList& from) {
        return from[std::uniform_int_distribution<qsizetype>(0, from.size() - 1)(random)];
    };
    std::uniform_int_distribution<int> count(0, 3);
    for (int round = 0; round < 2000; ++round) {
        QList<InterpretationRow> rows;
        // Gives 0, 3, 6 or 9 rows, so the empty list is covered too.
        for (int r = count(random) * 3; r > 0; --r) {
            InterpretationRow row;
            for (int p = count(random); p > 0; --p) {
                row.parts.append({pick(labels), pick(categories)});
            }
            row.fixtureLabel = pick(fixtureLabels);
            // Ids are drawn independently and may repeat within a row. The expected key keeps the
            // repeats: a, a gives "a\na".
            for (int f = count(random); f > 0; --f) {
                row.fixtureIds.append(pick(ids));
            }
            QStringList sorted = row.fixtureIds;
            // The sort must be stable: the two spellings of é compare equal here, yet the key
            // check below is exact, so their original order has to survive.
            std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
                return a.normalized(QString::NormalizationForm_C) <
                       b.normalized(QString::NormalizationForm_C);
            });
            ASSERT_EQ(row.fixtureKey(), sorted.isEmpty() ? row.fixtureLabel : sorted.join('\n'));
            rows.append(row);
        }
        // Equality covers order and spelling, so the real merge must also keep the first spelling
        // it meets. ASSERT ends the test at the first differing round.
        ASSERT_EQ(InterpretationTree::combineRowsByFixtures(rows), combineByScanning(rows))
            << "round " << round;
    }
}

// The id is the fixture key, the character U+001F and the joined label, so two rows on the same
// fixtures still differ by label.
TEST(InterpretationTreeTest, RowIdentityJoinsKeyAndLabel) {
    const InterpretationRow row{{{"A", "Dimmer"}, {"B", "Movement"}}, "", {"b", "a"}};
    EXPECT_EQ(row.fixtureKey(), "a\nb");
    EXPECT_EQ(row.id(), QString("a\nb") + QChar(0x1F) + "A + B");
    const InterpretationRow unlisted{{{"A", "Dimmer"}}, "Front wash", {}};
    EXPECT_EQ(unlisted.fixtureKey(), "Front wash");
}

// Equal values must hash equally for QHash and QSet to find them; the group check shows that this
// carries through the nested rows.
TEST(InterpretationTreeTest, EqualRecordsHashAlike) {
    const InterpretationRow row{{{"A", "Dimmer"}}, "L", {"a"}};
    InterpretationRow same = row;
    EXPECT_EQ(qHash(row), qHash(same));
    EXPECT_EQ(qHash(InterpretationGroup{"G", {row}}), qHash(InterpretationGroup{"G", {same}}));
}

} // namespace
} // namespace harlune
