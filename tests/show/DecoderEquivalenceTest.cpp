// The show decoders against the reference decoders they replaced, on random inputs in the shapes
// the lenient and strict tables care about: every kind where every member belongs, texts that
// only canonical composition tells apart, repeated keys, and text that only QJsonDocument reads.
#include "show/ReferenceDecoders.h"

#include "core/JsonTree.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace harlune {
namespace {

// Draws test data from one seeded engine, so a test with a fixed seed repeats its inputs on the
// same standard library. Every draw moves the engine on: adding, removing or reordering a call
// changes all the inputs after it.
class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}

    // Gives an index from 0 to count - 1. The count must be at least 1: with 0 the subtraction
    // wraps to the largest size_t and the result is no valid index. Callers with possibly empty
    // lists check first.
    std::size_t pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(engine_);
    }
    // True once in oneIn draws on average, so chance(3) is true for a third of them and chance(1)
    // for all.
    bool chance(std::size_t oneIn) { return pick(oneIn) == 0; }
    // Returns a reference into the array, which has to outlive its use. The length comes from the
    // array's type, so a plain pointer won't compile.
    template <class T, std::size_t N> const T& oneOf(const T (&items)[N]) { return items[pick(N)]; }

    // Mostly short plain names; now and then white space at the ends, a decomposed accent, a
    // character beyond the BMP, a control character, a lone surrogate or a byte-order mark.
    QString text() {
        // The first three entries must stay the plain ones, because text() picks from indexes 0 to
        // 2 for its usual pieces. The surrogates are built from QChar since a string literal can't
        // name one alone; if the high one is drawn just before the low one, they join into a valid
        // pair.
        static const QString pieces[] = {
            QStringLiteral("a"),      QStringLiteral("Par"),     QStringLiteral("Truss"),
            QStringLiteral(" "),      QStringLiteral("\t"),      QStringLiteral("\u00a0"),
            QStringLiteral("\u2028"), QStringLiteral("\u00e9"),  QStringLiteral("e\u0301"),
            QStringLiteral("\u00c5"), QStringLiteral("A\u030a"), QStringLiteral("\U0001F600"),
            QStringLiteral("\n"),     QStringLiteral("\u0001"),  QStringLiteral("\""),
            QStringLiteral("\\"),     QString(QChar(0xD800)),    QString(QChar(0xDC00)),
            QStringLiteral("\ufffe"), QString(QChar(0xFEFF))};
        QString result;
        // Zero to four pieces, so an empty text turns up about once in five calls.
        const std::size_t count = pick(5);
        for (std::size_t i = 0; i < count; ++i) {
            result += chance(3) ? oneOf(pieces) : pieces[pick(3)];
        }
        return result;
    }

    // A value of any JSON kind, biased toward the ones a lenient reader converts.
    QJsonValue anyValue() {
        // Numbers 8 to 11 have no case of their own, so a third of the values are plain integers
        // from 1 to 600.
        switch (pick(12)) {
        case 0:
            return QJsonValue(QJsonValue::Null);
        case 1:
            return chance(2);
        case 2:
            // The cast comes before the subtraction because pick returns an unsigned number; 0 - 2
            // would wrap there instead of giving -2.
            return static_cast<qint64>(pick(5)) - 2;
        case 3:
            return oneOf(numbers());
        case 4:
            return oneOf(digitTexts());
        case 5:
            return text();
        case 6:
            return QJsonArray{1, "x"};
        case 7:
            return QJsonObject{{"width", 3}};
        default:
            return static_cast<qint64>(1 + pick(600));
        }
    }

    // Returns a reference to the whole array, so that oneOf can deduce its length of 13.
    static const QJsonValue (&numbers())[13] {
        // 2.9 and -3.7 tell cutting toward zero from rounding down: -3.7 gives -3 one way and -4
        // the other. The largest 64-bit integer is stored as an integer, as a double would round
        // it up. All values are finite, which randomPatch relies on for patches that can be
        // encoded.
        static const QJsonValue values[13] = {4503599627370496.0,
                                              0.0,
                                              -0.0,
                                              2.9,
                                              -3.7,
                                              1e300,
                                              -1e300,
                                              9.2e18,
                                              5e-324,
                                              0.25,
                                              1024.5,
                                              1.0,
                                              static_cast<qint64>(9223372036854775807LL)};
        return values;
    }
    // Strings that look like integers or nearly so, with signs, a leading space, a trailing
    // letter, and one too large for 64 bits. Which of them count as numbers is left to the
    // reference decoder.
    static const QJsonValue (&digitTexts())[9] {
        static const QJsonValue values[9] = {
            "7", "+17", "-4", " 17", "", "1a", "0", "+-1", "99999999999999999999"};
        return values;
    }

private:
    std::mt19937 engine_;
};

// A member that is usually of its own kind and now and then of any other, or missing.
void maybeInsert(Random& random, QJsonObject& object, const char* key, const QJsonValue& usual) {
    // A member is missing once in 12 calls, and one in six of the rest gets an arbitrary value,
    // which can happen to be of the usual kind. The caller has already drawn the usual value by
    // then, even if it is not used.
    if (random.chance(12)) {
        return;
    }
    object.insert(QLatin1String(key), random.chance(6) ? random.anyValue() : usual);
}

// Builds a show snapshot from the inside out, since inserting into a QJsonObject stores a copy: an
// object has to be complete before it goes into its parent.
QJsonObject randomSnapshot(Random& random) {
    static const char* const types[] = {"par", "wash", "wrenfold/manual-dimmer@1ch", "unknown", ""};
    QJsonObject snapshot;
    QJsonObject summary;
    maybeInsert(random, summary, "id", QStringLiteral("show-") + random.text());
    maybeInsert(random, summary, "name", random.text());
    maybeInsert(random, summary, "revision", random.anyValue());
    // The summary is not left to maybeInsert, so it is present in every snapshot and is an object
    // in at least 14 of 15. Without it far more rounds might end before the fixtures matter.
    snapshot.insert(QLatin1String("summary"), random.chance(15) ? random.anyValue() : summary);

    QJsonObject definitions;
    for (const char* type : types) {
        // About a third of the types get no definition, while the rows below still choose from all
        // five. Fixtures with an undefined type therefore come up often.
        if (random.chance(3)) {
            continue;
        }
        QJsonObject definition;
        maybeInsert(random, definition, "label", random.chance(3) ? QString() : random.text());
        maybeInsert(random, definition, "dmx_address_width", random.anyValue());
        definitions.insert(QLatin1String(type), random.chance(20) ? random.anyValue() : definition);
    }
    maybeInsert(random, snapshot, "fixture_definitions", definitions);

    QJsonArray rows;
    const std::size_t count = random.pick(40);
    for (std::size_t i = 0; i < count; ++i) {
        QJsonObject row;
        // The row's index makes the ids f0, f1 and so on, but one in eight is set to f0, which
        // produces duplicates.
        maybeInsert(random, row, "id",
                    QStringLiteral("f%1").arg(random.chance(8) ? 0 : qulonglong(i)));
        maybeInsert(random, row, "fixture_type", QLatin1String(random.oneOf(types)));
        maybeInsert(random, row, "name", random.text());
        maybeInsert(random, row, "group_name", random.text());
        // Three universes with 20 addresses make 60 places for up to 39 rows, so fixtures often
        // share or overlap addresses.
        maybeInsert(random, row, "universe", static_cast<qint64>(1 + random.pick(3)));
        maybeInsert(random, row, "address", static_cast<qint64>(1 + random.pick(20)));
        maybeInsert(random, row, "is_disabled", random.chance(3));
        maybeInsert(random, row, "x", random.oneOf(Random::numbers()));
        maybeInsert(random, row, "y", static_cast<qint64>(random.pick(9)) - 4);
        maybeInsert(
            random, row, "options",
            QJsonObject{{"width", random.chance(2) ? random.anyValue() : QJsonValue(qint64(4))}});
        if (random.chance(10)) {
            row.insert(QLatin1String("extra"), random.anyValue());
        }
        // Rare because there can be many rows: even with 39 of them, about three snapshots in four
        // have no replaced row.
        rows.append(random.chance(150) ? random.anyValue() : QJsonValue(row));
    }
    maybeInsert(random, snapshot, "fixtures", rows);

    QJsonArray sceneObjects;
    for (std::size_t i = random.pick(4); i > 0; --i) {
        QJsonObject object;
        // The two spellings check that both builders treat the case of "kind" alike.
        maybeInsert(random, object, "kind", random.chance(2) ? "floor" : "Floor");
        maybeInsert(random, object, "x", random.anyValue());
        maybeInsert(random, object, "y", random.anyValue());
        sceneObjects.append(object);
    }
    maybeInsert(random, snapshot, "scene_objects", sceneObjects);
    maybeInsert(random, snapshot, "floor_width", random.oneOf(Random::numbers()));
    maybeInsert(random, snapshot, "floor_depth", random.anyValue());
    return snapshot;
}

// Each snapshot is built twice, from the object and from its compact text, and both results must
// equal the reference's result for the object. A difference only in the second check points to the
// text reader and not to the patch rules.
TEST(DecoderEquivalence, BuildingAPatchMatchesTheReferenceBuilder) {
    Random random(1);
    for (int round = 0; round < 1500; ++round) {
        const QJsonObject snapshot = randomSnapshot(random);
        const std::optional<ShowPatch> expected = reference::ShowPatchBuilder::build(snapshot);
        ASSERT_EQ(ShowPatchBuilder::build(snapshot), expected) << "round " << round;
        const QByteArray text = QJsonDocument(snapshot).toJson(QJsonDocument::Compact);
        ASSERT_EQ(ShowPatchBuilder::buildFromJson(text), expected) << text.constData();
    }
}

// A mark at the start of the show's id and name, of a definition's key and label, and of a
// fixture row's keys and texts.
constexpr char markedSnapshot[] =
    R"({"summary":{"id":"\ufeffs","name":"\ufeffGala"},)"
    R"("fixture_definitions":{"\ufeffpar":{"label":"\ufeffPar","dmx_address_width":3}},)"
    R"("fixtures":[{"id":"\ufeffa","fixture_type":"\ufeffpar","name":"\ufeffLeft",)"
    R"("group_name":"\ufeffTruss"},{"id":"c","\ufeffid":"b","name":"x"}]})";

// These texts hold what a QJsonObject cannot, such as repeated keys, so random snapshots never
// produce them. What QJsonDocument makes of the text is the measure.
TEST(DecoderEquivalence, BuildingFromTextMatchesBuildingFromWhatQtReads) {
    struct Case {
        const char* name;
        const char* text;
    };
    // For a repeated key the last value counts, even if an earlier one was usable: "universe":"x"
    // then 2 gives 2, but "address":5 then null leaves null. The cut-off text and the array both
    // give an empty object on the Qt side, so buildFromJson must return what the reference builds
    // from {}.
    const Case cases[] = {
        {"repeated row members, the last of a kind the table takes",
         R"({"summary":{"id":"s","revision":"3","revision":4},"fixtures":[)"
         R"({"id":"a","universe":"x","universe":2,"address":5,"address":null,)"
         R"("name":" A ","name":7,"x":1,"x":"no"}]})"},
        {"repeated definition, the last an object",
         R"({"summary":{"id":"s"},"fixture_definitions":{"par":3,"par":{"label":"P",)"
         R"("dmx_address_width":4}},"fixtures":[{"id":"a","fixture_type":"par"}]})"},
        {"repeated definition, the last no object",
         R"({"summary":{"id":"s"},"fixture_definitions":{"par":{"label":"P"},"par":3},)"
         R"("fixtures":[{"id":"a","fixture_type":"par"}]})"},
        {"a lone surrogate, which only Qt reads",
         R"({"summary":{"id":"s\ud800"},"fixtures":[{"id":"a","name":"\udc00b"}]})"},
        {"an escape only Qt reads", R"({"summary":{"id":"s\q"},"fixtures":[{"id":"a"}]})"},
        {"an escaped key", R"({"summary":{"i\u0064":"s"},"fixtures":[{"\u0069d":"a"}]})"},
        {"no JSON", R"({"summary":{"id":"s"})"},
        {"an array", R"([{"summary":{"id":"s"}}])"},
        {"byte-order marks escaped at the start of keys and values", markedSnapshot},
    };
    for (const Case& c : cases) {
        const QByteArray text(c.text);
        EXPECT_EQ(ShowPatchBuilder::buildFromJson(text),
                  reference::ShowPatchBuilder::build(QJsonDocument::fromJson(text).object()))
            << c.name;
    }

    // The same marks raw read as they do escaped. Qt's own reader drops a raw one at the start
    // of a string, so the escaped text is what the reference reads here.
    const std::optional<ShowPatch> escaped =
        reference::ShowPatchBuilder::build(QJsonDocument::fromJson(markedSnapshot).object());
    ASSERT_TRUE(escaped.has_value());
    // Pins the mark itself. Two readers that both dropped it would still agree with each other.
    EXPECT_EQ(escaped->showId, QString(QChar(0xFEFF)) + "s");
    // Replaces the six-character escape with the three UTF-8 bytes of the mark throughout the
    // text, in keys as well as values.
    EXPECT_EQ(ShowPatchBuilder::buildFromJson(
                  QByteArray(markedSnapshot).replace("\\ufeff", "\xEF\xBB\xBF")),
              escaped);
}

// Every text of a stored patch starts with a byte-order mark: the patch reads back equal, and the
// text is the one the reference writes.
TEST(DecoderEquivalence, APatchWhoseTextsStartWithAByteOrderMarkReadsBackEqual) {
    const QString mark(QChar(0xFEFF));
    ShowPatch patch;
    patch.showId = mark + "gala";
    // Only the mark, so a reader that drops it would leave an empty name.
    patch.showName = mark;
    patch.blueprint.markers.append({1, 2, mark + "Truss"});
    PatchFixture fixture;
    fixture.id = mark + "f1";
    fixture.name = mark + "Par";
    fixture.fixtureType = mark + "par";
    fixture.groupName = mark + "Truss";
    patch.groups.append(PatchGroup{mark + "Truss", {fixture}});

    const std::optional<QByteArray> stored = patch.encode();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored, reference::encode(patch));
    // The stored text must hold the marks as escapes, since Qt's reader would lose raw ones at the
    // start of a string and the reference could not read the patch back.
    EXPECT_FALSE(stored->contains("\xEF\xBB\xBF")) << stored->constData();
    EXPECT_EQ(ShowPatch::decode(*stored), (std::variant<ShowPatch, ShowPatchDecodeError>(patch)));
    EXPECT_EQ(reference::decode(*stored), (std::variant<ShowPatch, ShowPatchDecodeError>(patch)));
}

// Fills a patch directly and not through the builder, so it can hold combinations that no snapshot
// would lead to. Its numbers are all finite, and encoding it is expected to succeed.
ShowPatch randomPatch(Random& random) {
    ShowPatch patch;
    patch.showId = random.text();
    patch.showName = random.text();
    patch.revision = static_cast<std::int64_t>(random.pick(1000)) - 3;
    patch.blueprint.floorX = random.oneOf(Random::numbers()).toDouble();
    patch.blueprint.floorY = -0.5;
    patch.blueprint.floorWidth = 12.25;
    patch.blueprint.floorDepth = random.oneOf(Random::numbers()).toDouble();
    for (std::size_t g = random.pick(4); g > 0; --g) {
        PatchGroup group;
        // A third of the groups keep the default name, which covers the group without one.
        if (!random.chance(3)) {
            group.name = random.text();
        }
        for (std::size_t f = random.pick(6); f > 0; --f) {
            PatchFixture fixture;
            fixture.id = random.text();
            fixture.name = random.text();
            fixture.fixtureType = random.text();
            fixture.universe = static_cast<std::int64_t>(random.pick(5));
            // The 64-bit ends must be written digit for digit. A writer that went through double
            // would round the largest width up by one.
            fixture.address = random.chance(5) ? std::numeric_limits<std::int64_t>::min()
                                               : static_cast<std::int64_t>(random.pick(600));
            fixture.width = random.chance(5) ? std::numeric_limits<std::int64_t>::max() : 1;
            if (random.chance(2)) {
                fixture.groupName = random.text();
            }
            fixture.isDisabled = random.chance(2);
            fixture.overlaps = random.chance(2);
            group.fixtures.append(fixture);
            // The cast makes this a division of doubles: the results run from 0 to 12.375 in steps
            // of an eighth, which binary holds exactly. The marker takes the fixture's group name,
            // set or not.
            patch.blueprint.markers.append({random.oneOf(Random::numbers()).toDouble(),
                                            double(random.pick(100)) / 8, fixture.groupName});
        }
        patch.groups.append(group);
    }
    return patch;
}

// Compares bytes and not parsed values, so key order, number format and escapes have to match as
// well.
TEST(DecoderEquivalence, EncodingAPatchWritesWhatTheReferenceWrote) {
    Random random(2);
    for (int round = 0; round < 1500; ++round) {
        const ShowPatch patch = randomPatch(random);
        const std::optional<QByteArray> expected = reference::encode(patch);
        ASSERT_TRUE(expected);
        ASSERT_EQ(patch.encode(), expected) << "round " << round;
    }
    // JSON has no form for NaN, so one such marker makes the whole encoding fail with nullopt; no
    // partial text is returned.
    ShowPatch notFinite;
    notFinite.blueprint.markers.append({0, std::nan(""), std::nullopt});
    EXPECT_EQ(notFinite.encode(), std::nullopt);
    EXPECT_EQ(reference::encode(notFinite), std::nullopt);
}

// A stored patch with one member somewhere changed: removed, made null, given another kind,
// or repeated in the text with another value first.
QByteArray damaged(Random& random, const QByteArray& stored) {
    QJsonObject root = QJsonDocument::fromJson(stored).object();
    static const char* const rootKeys[] = {"showId", "showName", "revision", "blueprint", "groups"};
    static const char* const fixtureKeys[] = {"id",        "name",       "fixtureType",
                                              "universe",  "address",    "width",
                                              "groupName", "isDisabled", "overlaps"};
    static const char* const markerKeys[] = {"x", "y", "groupName"};
    static const char* const blueprintKeys[] = {"floorX", "floorY", "floorWidth", "floorDepth",
                                                "markers"};
    // The fixed 2.5 is a number with a fraction: a valid floor size, but not a whole number for
    // members such as "address". Some changes therefore leave a patch that still decodes.
    const auto change = [&random](QJsonObject& object, const char* key) {
        switch (random.pick(4)) {
        case 0:
            object.remove(QLatin1String(key));
            break;
        case 1:
            object.insert(QLatin1String(key), QJsonValue(QJsonValue::Null));
            break;
        case 2:
            object.insert(QLatin1String(key), 2.5);
            break;
        default:
            object.insert(QLatin1String(key), random.anyValue());
            break;
        }
    };
    // One draw in four changes the root, one the blueprint, and the remaining two go to the
    // groups.
    switch (random.pick(4)) {
    case 0:
        change(root, random.oneOf(rootKeys));
        break;
    case 1: {
        // QJsonObject and QJsonArray hand out copies, so a changed marker has to be put back into
        // its array, the array into the blueprint and the blueprint into the root. Leaving out one
        // step would lose the change silently.
        QJsonObject blueprint = root.value(QLatin1String("blueprint")).toObject();
        QJsonArray markers = blueprint.value(QLatin1String("markers")).toArray();
        // The test for an empty array comes first because pick needs a count of at least 1.
        if (!markers.isEmpty() && random.chance(2)) {
            const qsizetype at = qsizetype(random.pick(std::size_t(markers.size())));
            QJsonObject marker = markers.at(at).toObject();
            change(marker, random.oneOf(markerKeys));
            markers.replace(at, random.chance(10) ? random.anyValue() : QJsonValue(marker));
            blueprint.insert(QLatin1String("markers"), markers);
        } else {
            change(blueprint, random.oneOf(blueprintKeys));
        }
        root.insert(QLatin1String("blueprint"), blueprint);
        break;
    }
    default: {
        QJsonArray groups = root.value(QLatin1String("groups")).toArray();
        // Without a group there is nothing deeper to change, so the "groups" member itself is
        // damaged.
        if (groups.isEmpty()) {
            change(root, "groups");
            break;
        }
        const qsizetype g = qsizetype(random.pick(std::size_t(groups.size())));
        QJsonObject group = groups.at(g).toObject();
        QJsonArray fixtures = group.value(QLatin1String("fixtures")).toArray();
        if (fixtures.isEmpty() || random.chance(4)) {
            change(group, random.chance(2) ? "name" : "fixtures");
        } else {
            const qsizetype f = qsizetype(random.pick(std::size_t(fixtures.size())));
            QJsonObject fixture = fixtures.at(f).toObject();
            change(fixture, random.oneOf(fixtureKeys));
            fixtures.replace(f, random.chance(10) ? random.anyValue() : QJsonValue(fixture));
            group.insert(QLatin1String("fixtures"), fixtures);
        }
        groups.replace(g, group);
        root.insert(QLatin1String("groups"), groups);
        break;
    }
    }
    QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Compact);
    if (random.chance(5)) {
        // A repeated member in front, which the later one replaces.
        text.insert(1, R"("showId":17,"groups":"none",)");
    }
    return text;
}

// Compares three texts per round: the stored patch, a damaged one and a cut one. The variants hold
// either a patch or an error, so both decoders must also report the same error, not just fail
// alike.
TEST(DecoderEquivalence, DecodingAStoredPatchMatchesTheReferenceIncludingTheFault) {
    Random random(3);
    int faults = 0;
    for (int round = 0; round < 1500; ++round) {
        const QByteArray stored = *reference::encode(randomPatch(random));
        ASSERT_EQ(ShowPatch::decode(stored), reference::decode(stored)) << stored.constData();
        const QByteArray changed = damaged(random, stored);
        const auto expected = reference::decode(changed);
        // Counts only the damaged texts, not the cut ones.
        faults += std::holds_alternative<ShowPatchDecodeError>(expected) ? 1 : 0;
        ASSERT_EQ(ShowPatch::decode(changed), expected) << changed.constData();
        QByteArray cut = stored;
        // The new length is at most one less than the old, so at least the closing brace is lost;
        // it can also be 0, which tests empty input.
        cut.truncate(qsizetype(random.pick(std::size_t(stored.size()))));
        ASSERT_EQ(ShowPatch::decode(cut), reference::decode(cut)) << cut.constData();
    }
    // Guards the test itself: if damaged() made mostly harmless changes, the comparisons would
    // pass without reaching the error paths. Over 500 of the 1500 rounds must produce an error.
    EXPECT_GT(faults, 500);
}

// Builds a tree of groups, interpreters and fixture ids, and serialises it because both decoders
// take bytes.
QByteArray randomPayload(Random& random) {
    static const char* const kinds[] = {"group", "interpreter", "Group", ""};
    // The accented letter appears once composed and once decomposed. The two look alike and are
    // canonically equal but differ in code points, so comparing ids by one rule or the other gives
    // different results.
    static const char* const ids[] = {"a", "b", "\u00e9", "e\u0301", "fixture-1", "Z"};
    QJsonArray groups;
    for (std::size_t g = random.pick(4); g > 0; --g) {
        QJsonArray interpreters;
        for (std::size_t i = random.pick(30); i > 0; --i) {
            QJsonObject interpreter;
            maybeInsert(random, interpreter, "kind",
                        random.chance(8) ? QLatin1String(random.oneOf(kinds))
                                         : QLatin1String("interpreter"));
            // Only six numbers for up to 29 interpreters, so labels repeat within a group. A
            // combining accent on one in six makes labels that differ from a plain one by a single
            // mark.
            maybeInsert(random, interpreter, "label",
                        QStringLiteral("Chase %1").arg(random.pick(6)) +
                            (random.chance(6) ? QStringLiteral("\u0301") : QString()));
            maybeInsert(random, interpreter, "category",
                        random.chance(2) ? QStringLiteral("Movement") : QStringLiteral("Dimmer"));
            maybeInsert(random, interpreter, "fixture_label",
                        random.chance(2) ? QStringLiteral("Truss") : random.text());
            QJsonArray fixtures;
            for (std::size_t f = random.pick(4); f > 0; --f) {
                fixtures.append(random.chance(40) ? random.anyValue()
                                                  : QJsonValue(random.oneOf(ids)));
            }
            maybeInsert(random, interpreter, "fixtures", fixtures);
            // Rarer than for groups because a group can hold 29 of these, while a tree has at most
            // three groups.
            interpreters.append(random.chance(100) ? random.anyValue() : QJsonValue(interpreter));
        }
        QJsonObject group;
        maybeInsert(random, group, "kind",
                    random.chance(8) ? QLatin1String(random.oneOf(kinds)) : QLatin1String("group"));
        maybeInsert(random, group, "label", random.text());
        maybeInsert(random, group, "children", interpreters);
        groups.append(random.chance(50) ? random.anyValue() : QJsonValue(group));
    }
    QJsonObject tree;
    maybeInsert(random, tree, "children", groups);
    QJsonObject payload;
    maybeInsert(random, payload, "mode", random.text());
    maybeInsert(random, payload, "tree", tree);
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

// Runs each payload twice, intact and with one byte overwritten.
TEST(DecoderEquivalence, DecodingAnInterpretationMatchesTheReference) {
    Random random(4);
    for (int round = 0; round < 1500; ++round) {
        const QByteArray payload = randomPayload(random);
        ASSERT_EQ(InterpretationTree::decode(payload), reference::decodeInterpretation(payload))
            << payload.constData();
        QByteArray changed = payload;
        if (!changed.isEmpty()) {
            static const char replacements[] = {'"', ':', '1', '}', '\\', 'x'};
            // The position can fall inside a key, a number or a multi-byte character, so the
            // result may be broken JSON, invalid UTF-8 or still readable. No particular outcome is
            // expected, only that both decoders agree.
            changed[qsizetype(random.pick(std::size_t(changed.size())))] =
                random.oneOf(replacements);
        }
        ASSERT_EQ(InterpretationTree::decode(changed), reference::decodeInterpretation(changed))
            << changed.constData();
    }
}

} // namespace
} // namespace harlune
