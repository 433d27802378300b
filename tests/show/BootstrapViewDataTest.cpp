/*
 * Feeds small handwritten bootstrap payloads to the five extractors in BootstrapViewData and
 * compares whole values with what is expected. An extractor returns either a value or a failure,
 * so a test asserts success before it dereferences, or dereferences at once where the payload is
 * plainly an object. The larger tests are tables: a row holds a name, a JSON fragment and the
 * expected value, and the loop wraps the fragment in its surrounding object. The recurring rule is
 * that odd content inside a top-level object leads to defaults, skipped entries or empty lists,
 * not to a failure. Later tests cover writing themes, marking the active show and independence
 * from the process locale.
 */
#include "show/BootstrapViewData.h"

#include "core/JsonWrite.h"
#include "support/LocaleGuard.h"

#include <QJsonDocument>
#include <QStringList>

#include <limits>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using BootstrapViewData::extractControlSelections;
using BootstrapViewData::extractLightingModes;
using BootstrapViewData::extractShowList;
using BootstrapViewData::extractShowRevisions;
using BootstrapViewData::extractThemeOptions;

// A bootstrap whose active show has exactly these modes (a JSON array's elements).
QByteArray withModes(const char* elements) {
    // The elements are pasted in as raw JSON without escaping, so the caller writes the commas
    // between modes and can slip in an element that is no object. An empty string gives an empty
    // array.
    return QByteArray(R"({"active_show":{"lighting_modes":[)") + elements + "]}}";
}

// Keeps list order and repeats, so one comparison checks both the sort result and the number of
// modes.
QStringList labels(const QList<LightingModeOption>& modes) {
    QStringList out;
    for (const auto& mode : modes) {
        out << mode.label;
    }
    return out;
}

// Ids need not be unique: two modes with the id "blackout" give two entries, which is how a sort
// case below sees that neither was merged away.
QStringList ids(const QList<LightingModeOption>& modes) {
    QStringList out;
    for (const auto& mode : modes) {
        out << mode.id;
    }
    return out;
}

// A write failure becomes the text "unwritable". That can't equal the text of a JSON object, so
// the comparison fails with a readable message.
QString compactText(const QJsonObject& object) {
    return QString::fromUtf8(JsonWrite::compact(object).valueOr(QByteArray("unwritable")));
}

// Drops the value and keeps the error, with nullopt for success. The extractors return different
// value types; this gives them one type that fits in a single array and compares with ==.
template <class T>
std::optional<BootstrapViewDataFailure> failureOf(const BootstrapViewData::Result<T>& result) {
    if (result) {
        return std::nullopt;
    }
    return result.error();
}

// Two kinds of failure are told apart. Text that the reader rejects passes on the reader's syntax
// error with its message and offset, while text that parses to an array gives invalidJSON. A bare
// 42 or null belongs to the first kind, although standard JSON permits a lone value at the top
// level.
TEST(BootstrapViewDataFailures, OnlyBytesThatAreNotJsonOrATopLevelThatIsNoObjectFail) {
    using Failure = std::optional<BootstrapViewDataFailure>;
    struct Case {
        const char* name;
        const char* bytes;
        Failure failure;
        // Null where the row expects success, since there is no message to compare then.
        const char* description;
    };
    const Case cases[] = {
        {"array top level", "[]", BootstrapViewDataError::invalidJSON,
         "Runtime bootstrap payload was not a JSON object"},
        {"array of objects", R"([{"shows":[]}])", BootstrapViewDataError::invalidJSON,
         "Runtime bootstrap payload was not a JSON object"},
        {"bare number: the reader's own error", "42", JsonRead::SyntaxError{"illegal value", 1},
         "illegal value"},
        {"bare null", "null", JsonRead::SyntaxError{"illegal value", 1}, "illegal value"},
        {"not JSON", "{shows}", JsonRead::SyntaxError{"unterminated object", 2},
         "unterminated object"},
        {"empty object", "{}", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        const QByteArray bytes(c.bytes);
        // The same bytes go through all five extractors, so one that starts to treat the top level
        // differently fails under the row's name.
        const Failure failures[] = {
            failureOf(extractShowList(bytes)),      failureOf(extractShowRevisions(bytes)),
            failureOf(extractLightingModes(bytes)), failureOf(extractControlSelections(bytes)),
            failureOf(extractThemeOptions(bytes)),
        };
        for (const Failure& failure : failures) {
            EXPECT_EQ(failure, c.failure) << c.name;
            // Describing needs an actual failure to dereference, and a row that expects success
            // has no text to compare. A mismatch in either direction was already reported by the
            // comparison above.
            if (failure && c.description) {
                EXPECT_EQ(description(*failure), QString::fromUtf8(c.description)) << c.name;
            }
        }
    }
    EXPECT_EQ(description(BootstrapViewDataError::invalidJSON),
              "Runtime bootstrap payload was not a JSON object");
}

// A missing member is not an error for any extractor. The results are dereferenced without a check
// because the failure table above already has "{}" succeeding.
TEST(BootstrapViewData, AnEmptyObjectGivesEmptyListsAndTheDefaults) {
    const QByteArray empty("{}");
    EXPECT_TRUE(extractShowList(empty)->isEmpty());
    EXPECT_TRUE(extractShowRevisions(empty)->isEmpty());
    // Blackout is added by the extractor and not read from the payload, so this list has one entry
    // where the other lists have none.
    EXPECT_EQ(*extractLightingModes(empty), QList{BootstrapViewData::blackoutOption()});
    EXPECT_EQ(*extractControlSelections(empty),
              (BridgeControlSelections{"blackout", "Rave", std::nullopt, 0}));
    EXPECT_TRUE(extractThemeOptions(empty)->isEmpty());
}

// The index of -1 puts Blackout ahead of modes without an order_index, which count as 0; the sort
// cases below depend on that. The mode table also removes this exact value from its results, so a
// change to one field shows up there too.
TEST(BootstrapViewData, BlackoutIsTheBuiltInUtilityOption) {
    EXPECT_EQ(BootstrapViewData::blackoutOption(), (LightingModeOption{.id = "blackout",
                                                                       .key = "blackout",
                                                                       .label = "Blackout",
                                                                       .category = "utility",
                                                                       .orderIndex = -1,
                                                                       .shared = true}));
}

// Id and name must be strings but may be empty. Flags convert the number 1 but no string:
// "active":1 gives true, "yes" gives false, and "archived":"true" keeps the show. An object that
// lacks a member drops only itself, while a single element that is no object empties the whole
// list.
TEST(BootstrapViewDataShows, KeepNamedUnarchivedShowsInDocumentOrder) {
    struct Case {
        const char* name;
        const char* shows;
        QList<ShowOption> expected;
    };
    const Case cases[] = {
        {"flags read leniently",
         R"([{"id":"a","name":"A","active":1},{"id":"b","name":"B","active":"yes"}])",
         {{"a", "A", true, false}, {"b", "B", false, false}}},
        {"a show without name is dropped",
         R"([{"id":"a"},{"id":"b","name":"B"}])",
         {{"b", "B", false, false}}},
        {"an id that is no string drops the show", R"([{"id":7,"name":"A"}])", {}},
        {"archived true and archived 1 are dropped",
         R"([{"id":"a","name":"A","archived":true},{"id":"b","name":"B","archived":1},
            {"id":"c","name":"C","archived":"true"}])",
         {{"c", "C", false, false}}},
        {"empty strings and duplicates are kept",
         R"([{"id":"","name":""},{"id":"","name":""},{}])",
         {{"", "", false, false}, {"", "", false, false}}},
        {"one element that is no object drops every show", R"([{"id":"a","name":"A"}, 3])", {}},
        {"shows that is no array", R"({"id":"a","name":"A"})", {}},
    };
    for (const auto& c : cases) {
        // The fragment becomes the value of "shows" as it stands, so a row can also put an object
        // where the array belongs.
        const auto shows = extractShowList(QByteArray(R"({"shows":)") + c.shows + "}");
        ASSERT_TRUE(shows) << c.name;
        EXPECT_EQ(*shows, c.expected) << c.name;
    }
}

// Fractions are cut and not rounded down: 7.9 gives 7 and -1.5 gives -1, where rounding down would
// give -2. A revision outside 64 bits is left out, unlike a mode's order_index, which is clamped.
TEST(BootstrapViewDataShows, RevisionsTakeTheIntegerPartAndTheLaterShowWins) {
    struct Case {
        const char* name;
        const char* shows;
        ShowRevisions expected;
    };
    // Two shows with id "a" and revisions 1 and 2 leave one entry holding 2, because the later one
    // overwrites. The 64-bit ends must come through exactly, which rules out a detour through
    // double: that would round 9223372036854775807 up by one.
    const Case cases[] = {
        {"fraction cut toward zero",
         R"([{"id":"a","revision":7.9},{"id":"b","revision":-1.5}])",
         {{"a", 7}, {"b", -1}}},
        {"true reads as 1, a string is no revision",
         R"([{"id":"a","revision":true},{"id":"b","revision":"7"}])",
         {{"a", 1}}},
        {"the later show with the same id wins",
         R"([{"id":"a","revision":1},{"id":"a","revision":2}])",
         {{"a", 2}}},
        {"archived shows have no entry, a name is not needed",
         R"([{"id":"a","revision":1,"archived":1},{"id":"b","revision":2}])",
         {{"b", 2}}},
        {"an id that is no string has no entry", R"([{"id":1,"revision":1}])", {}},
        {"exact at the 64-bit ends",
         R"([{"id":"max","revision":9223372036854775807},
             {"id":"min","revision":-9223372036854775808}])",
         {{"max", std::numeric_limits<std::int64_t>::max()},
          {"min", std::numeric_limits<std::int64_t>::min()}}},
        {"a revision beyond 64 bits has no entry",
         R"([{"id":"a","revision":1e300},{"id":"b","revision":-1e19},{"id":"c","revision":3}])",
         {{"c", 3}}},
        {"one element that is no object: no revisions", R"([{"id":"a","revision":1},"b"])", {}},
    };
    for (const auto& c : cases) {
        const auto revisions = extractShowRevisions(QByteArray(R"({"shows":)") + c.shows + "}");
        // ASSERT and not EXPECT, as the next line dereferences the result.
        ASSERT_TRUE(revisions) << c.name;
        EXPECT_EQ(*revisions, c.expected) << c.name;
    }
}

// A row holds one mode and the option it should become. Members not named in an expected option
// keep the struct's defaults, so a row also checks that nothing else was set.
TEST(BootstrapViewDataModes, EachMemberFollowsItsRule) {
    constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
    constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* name;
        const char* mode;
        std::optional<LightingModeOption> expected; // nothing: the mode is skipped
    };
    // The shared flag is decided in two steps. A boolean, or the number 1, in "shared" counts
    // first; otherwise the mode is shared when it has no show_id member at all, so even a null
    // show_id makes it unshared. The category fallback follows from the outcome: "general" for a
    // shared mode, "show" for an unshared one. With "shared":"yes" and show_id "s1" the string is
    // ignored, the show_id decides, and the category becomes "show".
    const Case cases[] = {
        {"id and key only: shared, general, labelled by its key", R"({"id":"m","key":"k"})",
         LightingModeOption{
             .id = "m", .key = "k", .label = "k", .category = "general", .shared = true}},
        {"label of spaces falls back to the untrimmed key",
         R"({"id":"m","key":" k ","label":"   "})",
         LightingModeOption{
             .id = "m", .key = " k ", .label = " k ", .category = "general", .shared = true}},
        {"label and category are trimmed, id and key are not",
         "{\"id\":\" m\",\"key\":\"k\",\"label\":\"\\u00a0Strobe\\n\",\"category\":\"\\tfx \"}",
         LightingModeOption{
             .id = " m", .key = "k", .label = "Strobe", .category = "fx", .shared = true}},
        {"empty category of an unshared mode gives show",
         R"({"id":"m","key":"k","category":"","shared":false})",
         LightingModeOption{.id = "m", .key = "k", .label = "k", .category = "show"}},
        {"a null show_id makes it unshared", R"({"id":"m","key":"k","show_id":null})",
         LightingModeOption{.id = "m", .key = "k", .label = "k", .category = "show"}},
        {"shared as a string falls back to the show_id rule",
         R"({"id":"m","key":"k","shared":"yes","show_id":"s1"})",
         LightingModeOption{.id = "m", .key = "k", .label = "k", .category = "show"}},
        {"shared 1 wins over a show_id", R"({"id":"m","key":"k","shared":1,"show_id":"s1"})",
         LightingModeOption{
             .id = "m", .key = "k", .label = "k", .category = "general", .shared = true}},
        {"shared 2 is no boolean", R"({"id":"m","key":"k","shared":2})",
         LightingModeOption{
             .id = "m", .key = "k", .label = "k", .category = "general", .shared = true}},
        {"order_index fraction cut toward zero", R"({"id":"m","key":"k","order_index":2.7})",
         LightingModeOption{.id = "m",
                            .key = "k",
                            .label = "k",
                            .category = "general",
                            .orderIndex = 2,
                            .shared = true}},
        {"negative order_index cut toward zero", R"({"id":"m","key":"k","order_index":-1.5})",
         LightingModeOption{.id = "m",
                            .key = "k",
                            .label = "k",
                            .category = "general",
                            .orderIndex = -1,
                            .shared = true}},
        {"order_index as a string gives 0", R"({"id":"m","key":"k","order_index":"3"})",
         LightingModeOption{
             .id = "m", .key = "k", .label = "k", .category = "general", .shared = true}},
        {"order_index true gives 1", R"({"id":"m","key":"k","order_index":true})",
         LightingModeOption{.id = "m",
                            .key = "k",
                            .label = "k",
                            .category = "general",
                            .orderIndex = 1,
                            .shared = true}},
        {"order_index beyond 64 bits is clamped", R"({"id":"m","key":"k","order_index":1e300})",
         LightingModeOption{.id = "m",
                            .key = "k",
                            .label = "k",
                            .category = "general",
                            .orderIndex = int64Max,
                            .shared = true}},
        {"negative order_index beyond 64 bits is clamped",
         R"({"id":"m","key":"k","order_index":-1e300})",
         LightingModeOption{.id = "m",
                            .key = "k",
                            .label = "k",
                            .category = "general",
                            .orderIndex = int64Min,
                            .shared = true}},
        {"parent id and core key unchanged, other kinds absent",
         R"({"id":"m","key":"k","global_parent_id":" g ","core_key":5})",
         LightingModeOption{.id = "m",
                            .key = "k",
                            .label = "k",
                            .category = "general",
                            .shared = true,
                            .globalParentId = " g "}},
        {"empty id and key are accepted", R"({"id":"","key":"","core_key":""})",
         LightingModeOption{.id = "",
                            .key = "",
                            .label = "",
                            .category = "general",
                            .shared = true,
                            .coreKey = ""}},
        {"archived true is dropped", R"({"id":"m","key":"k","archived":true})", std::nullopt},
        {"archived 1 is dropped", R"({"id":"m","key":"k","archived":1})", std::nullopt},
        {"archived as a string stays", R"({"id":"m","key":"k","archived":"true"})",
         LightingModeOption{
             .id = "m", .key = "k", .label = "k", .category = "general", .shared = true}},
        {"no key is dropped", R"({"id":"m","label":"L"})", std::nullopt},
        {"an id that is no string is dropped", R"({"id":1,"key":"k"})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto modes = extractLightingModes(withModes(c.mode));
        ASSERT_TRUE(modes) << c.name;
        // Copied because the result is const and Blackout has to be taken out before the
        // comparison.
        QList<LightingModeOption> parsed = *modes;
        // Removes one matching entry and gives false if there is none, so a list without Blackout
        // fails here. A second Blackout would stay behind and fail the comparison below.
        ASSERT_TRUE(parsed.removeOne(BootstrapViewData::blackoutOption())) << c.name;
        // A skipped mode is expected as an empty list, which tells it apart from a mode kept with
        // default members.
        const QList<LightingModeOption> expected =
            c.expected ? QList{*c.expected} : QList<LightingModeOption>{};
        EXPECT_EQ(parsed, expected) << c.name;
    }
}

// The order is by index, then by label without regard to case, and modes that tie on both keep
// their document order. The sort must therefore be stable, and Blackout has to enter it ahead of
// the parsed modes to win a full tie.
TEST(BootstrapViewDataModes, SortByIndexThenLabelWithBlackoutAheadOfItsTies) {
    struct Case {
        const char* name;
        const char* modes;
        QStringList ids;
    };
    // In the first row Blackout has -1, c has 1, and A and b share 5, so the labels settle only
    // the last two places. An index of -3 is lower than -1 and goes ahead of Blackout. With
    // "amber" at -1 the indexes tie, and the label puts it before "Blackout".
    const Case cases[] = {
        {"5, 5 and 1 labelled b, A, c",
         R"({"id":"b","key":"b","order_index":5},{"id":"A","key":"A","order_index":5},
            {"id":"c","key":"c","order_index":1})",
         {"blackout", "c", "A", "b"}},
        {"-3 sorts ahead of Blackout",
         R"({"id":"zero","key":"z"},{"id":"low","key":"x","order_index":-3})",
         {"low", "blackout", "zero"}},
        {"labels that differ only in case keep document order",
         R"({"id":"first","key":"k","label":"beta","order_index":2},
            {"id":"second","key":"k","label":"BETA","order_index":2},
            {"id":"third","key":"k","label":"Beta","order_index":2})",
         {"blackout", "first", "second", "third"}},
        {"the same, the other way round",
         R"({"id":"second","key":"k","label":"BETA","order_index":2},
            {"id":"first","key":"k","label":"beta","order_index":2})",
         {"blackout", "second", "first"}},
        {"a cloud Blackout stands beside the built-in one and after it",
         R"({"id":"blackout","key":"blackout","label":"blackout","order_index":-1})",
         {"blackout", "blackout"}},
        {"a tie at -1 that sorts before Blackout by label goes first",
         R"({"id":"amber","key":"amber","order_index":-1})",
         {"amber", "blackout"}},
        {"one element that is no object: Blackout alone",
         R"({"id":"m","key":"k"}, "m2")",
         {"blackout"}},
    };
    for (const auto& c : cases) {
        const auto modes = extractLightingModes(withModes(c.modes));
        ASSERT_TRUE(modes) << c.name;
        EXPECT_EQ(ids(*modes), c.ids) << c.name;
    }
    // The first row again, now by label. Blackout shows the difference: its id is lower case, its
    // label is not.
    const auto sorted = extractLightingModes(withModes(
        R"({"id":"b","key":"b","order_index":5},{"id":"A","key":"A","order_index":5},
           {"id":"c","key":"c","order_index":1})"));
    EXPECT_EQ(labels(*sorted), (QStringList{"Blackout", "c", "A", "b"}));
    // An active show that is an array counts as no active show, although the array holds an object
    // with a mode list.
    const auto wrongShow = extractLightingModes(R"({"active_show":[{"lighting_modes":[]}]})");
    EXPECT_EQ(*wrongShow, QList{BootstrapViewData::blackoutOption()});
}

// The mode and theme are trimmed and fall back to "blackout" and "Rave", but mode_to is passed on
// with its spaces. The blend is held to the range 0 to 1.
TEST(BootstrapViewDataSelections, TrimModeAndThemeAndClampTheBlend) {
    struct Case {
        const char* name;
        const char* state;
        BridgeControlSelections expected;
    };
    // An empty mode_to is a present value and differs from nullopt, so the optional must not be
    // filled or cleared by testing for an empty string. For the blend, 1.7 gives 1, -0.2 gives 0,
    // true reads as 1, and the string "0.5" is not converted and gives 0.
    const Case cases[] = {
        {"all given, mode and theme trimmed",
         R"({"mode":" strobe\n","theme_name":"\u2003Ice ","mode_to":" wash ","mode_lerp":0.25})",
         {"strobe", "Ice", " wash ", 0.25}},
        {"a mode of spaces gives blackout",
         R"({"mode":"   "})",
         {"blackout", "Rave", std::nullopt, 0}},
        {"an empty mode_to stays present and empty",
         R"({"mode_to":""})",
         {"blackout", "Rave", QString(""), 0}},
        {"mode_to of another kind is absent, theme of another kind is Rave",
         R"({"mode_to":null,"theme_name":3})",
         {"blackout", "Rave", std::nullopt, 0}},
        {"mode_lerp above 1 gives 1", R"({"mode_lerp":1.7})", {"blackout", "Rave", {}, 1}},
        {"mode_lerp below 0 gives 0", R"({"mode_lerp":-0.2})", {"blackout", "Rave", {}, 0}},
        {"mode_lerp as a string gives 0", R"({"mode_lerp":"0.5"})", {"blackout", "Rave", {}, 0}},
        {"mode_lerp true gives 1", R"({"mode_lerp":true})", {"blackout", "Rave", {}, 1}},
    };
    for (const auto& c : cases) {
        const auto selections =
            extractControlSelections(QByteArray(R"({"control_state":)") + c.state + "}");
        ASSERT_TRUE(selections) << c.name;
        EXPECT_EQ(*selections, c.expected) << c.name;
    }
    // A control_state that is a string is treated like a missing one, even when its text would be
    // a usable mode.
    EXPECT_EQ(*extractControlSelections(R"({"control_state":"strobe"})"),
              (BridgeControlSelections{"blackout", "Rave", std::nullopt, 0}));
}

// JSON text has no form for infinity or NaN, so these values are built directly. Infinity gives 0
// and not the upper limit 1. NaN compares false with both limits, so a plain clamp would let it
// through; finiteness has to be tested separately.
TEST(BootstrapViewDataSelections, UnitAmountIsZeroForWhatIsNoFiniteNumber) {
    EXPECT_EQ(BootstrapViewData::unitAmount(QJsonValue(0.5)), 0.5);
    EXPECT_EQ(BootstrapViewData::unitAmount(QJsonValue(std::numeric_limits<double>::infinity())),
              0);
    EXPECT_EQ(BootstrapViewData::unitAmount(QJsonValue(std::nan(""))), 0);
    EXPECT_EQ(BootstrapViewData::unitAmount(QJsonValue(QJsonValue::Undefined)), 0);
    // The optional keeps "false, read as 0" apart from "no number at all", a difference that
    // unitAmount folds into 0.
    EXPECT_EQ(BootstrapViewData::jsonDouble(QJsonValue(false)), 0.0);
    EXPECT_EQ(BootstrapViewData::jsonDouble(QJsonValue("1")), std::nullopt);
}

// The first three elements of an entry must be numbers or booleans, and an entry that fails this
// is skipped without affecting its neighbours. Values keep their range: 255 and -1 stay as they
// are, unlike the blend amount.
TEST(BootstrapViewDataThemes, PaletteColorsTakeArraysOfAtLeastThreeNumbers) {
    struct Case {
        const char* name;
        const char* palette;
        QList<ThemePaletteColor> expected;
    };
    const Case cases[] = {
        {"extra elements ignored", "[[0.2, 0.4, 0.6, 1]]", {{0.2, 0.4, 0.6}}},
        {"booleans read as 1 and 0", "[[true, false, 0]]", {{1, 0, 0}}},
        {"nothing is clamped", "[[255, -1, 0.5]]", {{255, -1, 0.5}}},
        {"two numbers, a string first, an object and null are skipped",
         R"([[0.1, 0.2], ["1", 0, 0], {"r":1,"g":1,"b":1}, null, [0, 0, 1]])",
         {{0, 0, 1}}},
    };
    for (const auto& c : cases) {
        // Parsed here because paletteColors takes an array and not bytes. Text that does not parse
        // would give an empty array, so a mistake in a row looks like a palette without colours.
        const QJsonArray palette = QJsonDocument::fromJson(c.palette).array();
        EXPECT_EQ(BootstrapViewData::paletteColors(palette), c.expected) << c.name;
    }
}

// A theme needs a name that is not empty, but a single space will do, and two themes may share
// one. The main palette has no minimum length, while an entry of "palettes" needs three colours.
TEST(BootstrapViewDataThemes, ThemesNeedANameAndKeepPalettesOfThreeOrMore) {
    // Of the four palettes, the first has two colours and is dropped, the second has three and
    // stays, and "warm" is no array. The fourth loses [0.5] and still has three, so the count is
    // taken after unreadable colours are skipped. That leaves the same red, green and blue palette
    // twice.
    const auto themes = extractThemeOptions(R"({"theme_color_examples":[
        {"name":"Ice","palette":[[0,0,1]],"allows_rainbow":1,"always_rainbow":"yes",
         "palettes":[[[1,0,0],[0,1,0]], [[1,0,0],[0,1,0],[0,0,1]], "warm",
                     [[1,0,0],[0,1,0],[0.5],[0,0,1]]]},
        {"name":""},
        {"palette":[[1,1,1]]},
        {"name":" ","palette":"red"},
        {"name":"Ice"}
    ]})");
    ASSERT_TRUE(themes);
    const QList<ThemePaletteColor> rgb{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const QList<ThemeOption> expected{
        {"Ice", {{0, 0, 1}}, {rgb, rgb}, true, false},
        {" ", {}, {}, false, false},
        {"Ice", {}, {}, false, false},
    };
    EXPECT_EQ(*themes, expected);
    // One element that is no object empties the list, as it does for shows.
    EXPECT_TRUE(extractThemeOptions(R"({"theme_color_examples":[{"name":"A"}, []]})")->isEmpty());
}

// The exact text can be compared because QJsonObject keeps its keys sorted, whatever order they
// were inserted in. A whole number is written as 1 and not as 1.0.
TEST(BootstrapViewDataThemes, EnginePayloadCarriesColoursAsArrays) {
    const ThemeOption theme{"Ice", {{0, 0.5, 1}}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, true, false};
    EXPECT_EQ(compactText(theme.enginePayload()),
              R"({"allows_rainbow":true,"always_rainbow":false,"name":"Ice",)"
              R"("palette":[[0,0.5,1]],"palettes":[[[1,0,0],[0,1,0],[0,0,1]]]})");
    // Empty palettes are written as empty arrays and not left out.
    const ThemeOption bare{"Plain", {}, {}, false, true};
    EXPECT_EQ(compactText(bare.enginePayload()),
              R"({"allows_rainbow":false,"always_rainbow":true,"name":"Plain",)"
              R"("palette":[],"palettes":[]})");
}

// The flag is set by comparison for every show, so "a" loses it and both shows with id "b" gain
// it. "B" stays inactive because case counts. Archived flags, names and order are unchanged.
TEST(ShowList, MarkingActiveSetsOnlyActiveByExactId) {
    const QList<ShowOption> shows{{"a", "A", true, false},
                                  {"b", "B", false, true},
                                  {"b", "B2", false, false},
                                  {"B", "upper", false, false}};
    EXPECT_EQ(ShowList::markingActive("b", shows),
              (QList<ShowOption>{{"a", "A", false, false},
                                 {"b", "B", true, true},
                                 {"b", "B2", true, false},
                                 {"B", "upper", false, false}}));
    // An id that no show has leaves no show active; the previous one is not kept.
    EXPECT_EQ(ShowList::markingActive("none", shows),
              (QList<ShowOption>{{"a", "A", false, false},
                                 {"b", "B", false, true},
                                 {"b", "B2", false, false},
                                 {"B", "upper", false, false}}));
    EXPECT_TRUE(ShowList::markingActive("a", {}).isEmpty());
}

// With a comma as the decimal mark, a locale-dependent reader would stop at the point and take
// 0.25 as 0, and a writer would turn [0.5] into [0,5], an array of two numbers.
TEST(BootstrapViewData, ReadsAndWritesNumbersTheSameUnderACommaDecimalLocale) {
    test::LocaleGuard german("de_DE.UTF-8");
    // Without the locale the checks below would run under another one and prove nothing about
    // commas, so its absence fails the test.
    ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing; scripts/setup makes it";
    // The index 2.7 is cut to 2 and ties with the other mode, which leaves the order to the labels
    // "Birnen" and "Äpfel". Document order alone would give pear first.
    const QByteArray bootstrap(R"({
        "control_state":{"mode_lerp":0.25},
        "active_show":{"lighting_modes":[
            {"id":"pear","key":"p","label":"Birnen","order_index":2.7},
            {"id":"apple","key":"a","label":"Äpfel","order_index":2}]}})");
    EXPECT_EQ(extractControlSelections(bootstrap)->modeLerp, 0.25);
    // German collation puts "Ä" with "A"; code-point order would put it after "B".
    EXPECT_EQ(ids(*extractLightingModes(bootstrap)), (QStringList{"blackout", "apple", "pear"}));

    const auto themes = extractThemeOptions(
        R"({"theme_color_examples":[{"name":"Ice","palette":[[0.5,0.25,1]]}]})");
    ASSERT_EQ(themes->size(), 1);
    EXPECT_EQ(themes->first().palette, (QList<ThemePaletteColor>{{0.5, 0.25, 1}}));
    EXPECT_EQ(compactText(themes->first().enginePayload()),
              R"({"allows_rainbow":false,"always_rainbow":false,"name":"Ice",)"
              R"("palette":[[0.5,0.25,1]],"palettes":[]})");
    // The stored form is an object with r, g and b, where the engine payload uses an array. The
    // two are not interchangeable: paletteColors skips colours given as objects.
    EXPECT_EQ(compactText(themes->first().palette.first().storedForm()),
              R"({"b":1,"g":0.25,"r":0.5})");
}

} // namespace
} // namespace harlune
