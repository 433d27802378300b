// The JavaScriptCore layer: the three kinds of nothing, exception lines, the time limit, JSON
// conversions and the channel-byte rule.

#include "platform/JsContext.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace harlune {
namespace {

// googletest builds a new fixture for each test, so globals that one script defines are not there
// for the next test. Within one test every script shares the same context.
class JsContextTest : public ::testing::Test {
protected:
    // Lines printed while `action` runs.
    template <typename Action> static QStringList printedBy(Action action) {
        ::testing::internal::CaptureStdout();
        // The action has to print before it returns, since the capture ends right after it.
        // googletest allows one stdout capture at a time, so calls to this helper must not be
        // nested.
        action();
        // Printed text ends in a newline, which would leave an empty last part; dropping empty
        // parts makes the list's size the number of lines printed, blank ones aside.
        return QString::fromStdString(::testing::internal::GetCapturedStdout())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    JsContext context{0.05};
};

TEST_F(JsContextTest, KeepsNoValueUndefinedAndNullApart) {
    // The outer parentheses make the script an expression; without them the opening brace would
    // start a block instead of an object literal.
    const JsValue object = context.evaluate(QStringLiteral(
        "({missing: undefined, none: null, notCallable: {}, five: 5, f() { return 7; }})"));
    ASSERT_TRUE(object.isObject());

    // A default-constructed value belongs to no script at all. Reading a member of it gives no
    // value again, rather than undefined, so the difference survives a chain of reads.
    const JsValue empty;
    EXPECT_FALSE(empty.hasValue());
    EXPECT_TRUE(empty.isMissing());
    EXPECT_FALSE(empty.member("x").hasValue());

    // A member set to undefined and one that was never set read alike; only null stays distinct
    // from them.
    EXPECT_TRUE(object.member("missing").isUndefined());
    EXPECT_TRUE(object.member("absent").isUndefined());
    EXPECT_TRUE(object.member("none").isNull());
    EXPECT_FALSE(object.member("none").isUndefined());
    // A member that is not callable gives no value at all; one that is callable gives its result.
    EXPECT_FALSE(object.callMethod("notCallable").hasValue());
    // Calling or constructing the number 5 gives no value, whereas calling undefined raises a
    // TypeError and gives undefined, as the next test shows.
    EXPECT_FALSE(object.member("five").call().hasValue());
    EXPECT_FALSE(object.member("five").construct().hasValue());
    EXPECT_EQ(object.callMethod("f").toNumber(), 7);
}

TEST_F(JsContextTest, ReadsOfUndefinedAreQuietButCallsRaise) {
    const JsValue undefined = context.undefinedValue();
    // In a script each of these three accesses would throw a TypeError. Made from the host they
    // print nothing, and the write to undefined is dropped without a line.
    const QStringList quiet = printedBy([&] {
        EXPECT_TRUE(undefined.member("x").isUndefined());
        EXPECT_TRUE(context.nullValue().element(0).isUndefined());
        undefined.setMember("x", context.number(1));
    });
    EXPECT_TRUE(quiet.isEmpty());

    JsValue result;
    const QStringList raised = printedBy([&] { result = undefined.callMethod("f"); });
    // This must be an assertion that stops the test, because the next check indexes the first
    // line.
    ASSERT_EQ(raised.size(), 1);
    EXPECT_TRUE(raised[0].startsWith(QStringLiteral("JSC error: TypeError")))
        << raised[0].toStdString();
    EXPECT_TRUE(result.isUndefined());

    // Calling a member that is undefined raises as well.
    const QStringList missing =
        printedBy([&] { EXPECT_TRUE(context.newObject().callMethod("absent").isUndefined()); });
    EXPECT_EQ(missing.size(), 1);
}

TEST_F(JsContextTest, PrintsEachExceptionOnOneLineAndYieldsUndefined) {
    JsValue result;
    // The doubled backslash leaves an escape for the script to read, so the message holds a real
    // line break. It is printed as a space; left in, it would split into two entries here and fail
    // the comparison.
    const QStringList lines = printedBy(
        [&] { result = context.evaluate(QStringLiteral("throw new RangeError('two\\nlines')")); });
    EXPECT_EQ(lines, QStringList{QStringLiteral("JSC error: RangeError: two lines")});
    EXPECT_TRUE(result.isUndefined());

    // A thrown value that is no Error object has no name to print, so its plain text follows the
    // prefix.
    const QStringList thrown = printedBy([&] { context.evaluate(QStringLiteral("throw 42")); });
    EXPECT_EQ(thrown, QStringList{QStringLiteral("JSC error: 42")});
}

TEST_F(JsContextTest, StopsACallThatRunsPastTheTimeLimit) {
    // Evaluating this only creates the function; the endless loop starts with the call below, so
    // the time limit is checked for calls. The try block further down checks it for evaluation.
    const JsValue stuck = context.evaluate(QStringLiteral("(function () { for (;;) {} })"));
    JsValue result;
    const QStringList lines = printedBy([&] { result = stuck.call(); });
    EXPECT_EQ(lines, QStringList{QStringLiteral("JSC error: JavaScript execution terminated.")});
    EXPECT_TRUE(result.isUndefined());
    // A catch in the script cannot hold the host up either.
    const QStringList caught =
        printedBy([&] { context.evaluate(QStringLiteral("try { for (;;) {} } catch (e) {}")); });
    // One line shows that the termination reached the host although the script has a catch clause.
    // The sum after it shows that the same context still runs scripts once it has stopped one.
    EXPECT_EQ(caught.size(), 1);
    EXPECT_EQ(context.evaluate(QStringLiteral("1 + 2")).toNumber(), 3);
}

TEST_F(JsContextTest, DefinesPerformanceNowOnRequest) {
    // A bare JavaScriptCore context has no browser globals, so the name is undefined until the
    // host asks for it.
    EXPECT_EQ(context.evaluate(QStringLiteral("typeof performance")).toString(),
              QStringLiteral("undefined"));
    context.definePerformanceNow();
    const double now = context.evaluate(QStringLiteral("performance.now()")).toNumber();
    // The clock counts milliseconds since the epoch, not since a page load as in a browser. The
    // tolerance of 5000 ms leaves room for a slow machine between the two readings.
    EXPECT_NEAR(now, static_cast<double>(QDateTime::currentMSecsSinceEpoch()), 5000.0);
}

TEST_F(JsContextTest, ConvertsJsonBothWays) {
    const QJsonObject object{{QStringLiteral("list"), QJsonArray{1, QStringLiteral("two"), true}},
                             {QStringLiteral("none"), QJsonValue::Null},
                             {QStringLiteral("nested"), QJsonObject{{QStringLiteral("x"), 0.5}}}};
    const JsValue value = context.fromJson(object);
    EXPECT_TRUE(value.member("list").isArray());
    EXPECT_TRUE(value.member("none").isNull());
    EXPECT_EQ(value.member("nested").member("x").toNumber(), 0.5);
    // The whole object is compared after the round trip. QJsonObject keeps its keys sorted, so the
    // order in which the script side lists them does not matter.
    EXPECT_EQ(value.toJson(), QJsonValue(object));

    // Undefined has no JSON form and gives an empty optional, which is different from a JSON null.
    EXPECT_EQ(context.undefinedValue().toJson(), std::nullopt);
    EXPECT_EQ(context.string(QStringLiteral("ß→")).toJson(), QJsonValue(QStringLiteral("ß→")));

    EXPECT_FALSE(context.parseJson(QStringLiteral("{not json}")).hasValue());
    // This text is valid JavaScript but not JSON. It has to be refused without being run, and the
    // check after it proves that the assignment never happened.
    EXPECT_FALSE(context.parseJson(QStringLiteral("(globalThis.ran = 1)")).hasValue());
    EXPECT_TRUE(context.global().member("ran").isUndefined());
}

TEST_F(JsContextTest, ReadsDictionariesOfArraysAsChannelBytes) {
    using Lists = JsContext::ByteLists;
    const JsValue dictionary =
        context.evaluate(QStringLiteral("({a: [0, 1, 254.99, 255, 256, -1, -0.5, NaN, Infinity, "
                                        "-Infinity, '9', true, null, {}, , 7],"
                                        "  '': [], 'ü\"': [3]})"));
    // Fractions are cut, so 254.99 gives 254. Values above the range, Infinity included, give 255;
    // negative ones and NaN give 0. Whatever is not a number gives 0 without conversion, even '9'
    // and true. The hole in the array also gives 0 and keeps its place, so 7 stays the sixteenth
    // entry.
    const Lists expected{
        {QStringLiteral("a"), {0, 1, 254, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 7}},
        {QString(), {}},
        {QStringLiteral("ü\""), {3}},
    };
    EXPECT_EQ(context.byteListMembers(dictionary, 100), expected);
    // With a limit of 3 the list is shortened to its first three bytes; the dictionary as a whole
    // is not refused.
    const std::optional<Lists> cut = context.byteListMembers(dictionary, 3);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->at(0).second, (std::vector<std::uint8_t>{0, 1, 254}));

    struct Case {
        const char* name;
        const char* value;
    };
    // One unfit member voids the whole result: the first case gives nothing, not even the good
    // list under a. Having a length and indexes does not make a member an array, and an outer
    // array is no dictionary although its element is one.
    const Case notDictionaries[] = {
        {"a member that is not an array", "({a: [1], b: 2})"},
        {"an array-like member", "({a: {length: 1, 0: 1}})"},
        {"an array", "[[1]]"},
        {"a number", "5"},
        {"null", "null"},
    };
    for (const Case& c : notDictionaries) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(context.byteListMembers(context.evaluate(QString::fromLatin1(c.value)), 100),
                  std::nullopt);
    }
    EXPECT_EQ(context.byteListMembers(JsValue(), 100), std::nullopt);
}

TEST_F(JsContextTest, BoundsTheTotalOfAllByteLists) {
    // Filling 1.4 million elements can take longer than the fixture's short time limit on a
    // busy machine, so this test gets a context of its own.
    JsContext roomy(10.0);
    // The three lists hold 700000 + 700000 + 1 = 1400001 elements, one more than the first two
    // need together.
    const JsValue dictionary = roomy.evaluate(
        QStringLiteral("({a: new Array(700000).fill(1), b: new Array(700000).fill(2), c: [3]})"));
    const std::optional<JsContext::ByteLists> lists =
        roomy.byteListMembers(dictionary, JsContext::kMaxTotalBytes);
    ASSERT_TRUE(lists);
    ASSERT_EQ(lists->size(), 3u);
    EXPECT_EQ(lists->at(0).second.size(), 700000u);
    // The limit is spent in member order: the first list takes 700000 bytes, the second gets what
    // remains, and the third gets none. Its name still appears with an empty list, so the number
    // of entries does not depend on the limit.
    EXPECT_EQ(lists->at(1).second.size(), JsContext::kMaxTotalBytes - 700000);
    EXPECT_TRUE(lists->at(2).second.empty());
}

TEST_F(JsContextTest, ReadsEveryStepsBytesWhetherItsLayoutRepeatsOrChanges) {
    using Lists = JsContext::ByteLists;
    // An empty optional means the value was refused, while an empty list means a dictionary
    // without members; the step named nothing expects the latter.
    struct Case {
        const char* name;
        const char* value;
        std::optional<Lists> expected;
    };
    // One after the other in one context, as a show's steps come.
    const Case steps[] = {
        {"first", "({'1': [1, 2], '2': [3]})",
         Lists{{QStringLiteral("1"), {1, 2}}, {QStringLiteral("2"), {3}}}},
        {"same layout, new bytes", "({'1': [9, 8], '2': [7]})",
         Lists{{QStringLiteral("1"), {9, 8}}, {QStringLiteral("2"), {7}}}},
        {"a list grows", "({'1': [9, 8, 6], '2': [7]})",
         Lists{{QStringLiteral("1"), {9, 8, 6}}, {QStringLiteral("2"), {7}}}},
        {"a universe renamed", "({'1': [9, 8, 6], '3': [7]})",
         Lists{{QStringLiteral("1"), {9, 8, 6}}, {QStringLiteral("3"), {7}}}},
        {"not a dictionary of arrays", "({'1': [9, 8, 6], '3': 7})", std::nullopt},
        {"the earlier layout again", "({'1': [5, 4, 3], '3': [2]})",
         Lists{{QStringLiteral("1"), {5, 4, 3}}, {QStringLiteral("3"), {2}}}},
        {"nothing", "({})", Lists{}},
        {"back to two", "({'1': [1, 2], '2': [3]})",
         Lists{{QStringLiteral("1"), {1, 2}}, {QStringLiteral("2"), {3}}}},
    };
    // The order of the steps matters, since they share the fixture's context. The refused step has
    // the same names as the steps on either side of it, so a refusal must leave nothing behind
    // that spoils the next read.
    for (const Case& c : steps) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(context.byteListMembers(context.evaluate(QString::fromLatin1(c.value)), 100),
                  c.expected);
    }
}

TEST_F(JsContextTest, ReadsMembersByNameWhateverHoldsTheName) {
    // More names than the context keeps made up, each read through one reused buffer, so a
    // name is known by what it says and not by where it lies.
    const JsValue object = context.evaluate(QStringLiteral(
        "(function () { var o = {}; for (var i = 0; i < 700; i++) o['p' + i] = i; return o; })()"));
    char name[16];
    // In the second round each name returns after the 699 others have been read, so a name that
    // was dropped and made again must still find its member.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 700; ++i) {
            std::snprintf(name, sizeof name, "p%d", i);
            ASSERT_EQ(object.member(name).toNumber(), i) << name;
        }
    }
    std::snprintf(name, sizeof name, "missing");
    EXPECT_TRUE(object.member(name).isUndefined());
}

TEST_F(JsContextTest, ABatchRunsTheScriptsJobsWhenEachCallReturnsAsWithoutOne) {
    // Top-level var and function declarations become members of the global object, which is how
    // the host reaches them by name below.
    context.evaluate(QStringLiteral(
        "var log = [];"
        "function first() { Promise.resolve().then(function () { log.push('job'); });"
        "                   log.push('first'); }"
        "function second() { log.push('second:' + log.length); }"));
    const JsValue global = context.global();
    const auto run = [&] {
        // Setting the length to 0 empties the array in place, so both runs start from an empty
        // log.
        global.member("log").setMember("length", context.number(0));
        global.callMethod("first");
        global.member("log").member("length").toNumber(); // host reads between the calls
        global.callMethod("second");
        return global.member("log").toJson();
    };
    const std::optional<QJsonValue> alone = run();
    std::optional<QJsonValue> batched;
    {
        // Both batches end with this block, the nested one first. The log is read inside the run,
        // so the jobs must have finished while the batches are still open.
        const JsBatch batch(context);
        const JsBatch nested(context);
        batched = run();
    }
    // The number in the last entry is the log's length when second starts: first and job make 2.
    // Were the job put off until the batch ends, the entry would be second:1 and the job would
    // come after it.
    const QJsonValue expected(
        QJsonArray{QStringLiteral("first"), QStringLiteral("job"), QStringLiteral("second:2")});
    EXPECT_EQ(alone, expected);
    EXPECT_EQ(batched, expected);
}

TEST(JsContextLifetime, ValuesMayOutliveTheirContextObject) {
    JsValue value;
    {
        JsContext context(1.0);
        // The context object is gone at the end of this block, so the value itself has to keep the
        // engine's side alive for the read below.
        value = context.evaluate(QStringLiteral("({answer: 42})"));
    }
    EXPECT_EQ(value.member("answer").toNumber(), 42);
}

} // namespace
} // namespace harlune
