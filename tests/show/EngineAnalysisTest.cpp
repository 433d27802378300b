// The engine host's per-hop audio analysis, beat reporting, drop counting and drop diagnostics,
// driven through the test engine script.

#include "show/EngineHostFixture.h"
#include "support/LocaleGuard.h"

#include <limits>

namespace harlune::test {
namespace {

// Runs the engine host against the scripted test engine and checks how microphone hops move beats,
// drops and the audio clock. The fixture tests first call load(), whose extra script text sets
// canned answers or deletes classes, then feed batches of hops to updateClassical(), one batch
// being one tick. Results are read from two sides: the arguments the script recorded, and the
// host's own readouts.
std::vector<MicHop> hops(std::initializer_list<MicHop> list) {
    return std::vector<MicHop>(list);
}

// Absent text becomes an empty object, so a later value() lookup is undefined and fails its
// comparison instead of dereferencing an empty optional.
QJsonObject frameOf(const std::optional<QString>& text) {
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
}

TEST_F(EngineHostTest, ABeatInABatchIsReportedOnItsTickOnly) {
    load();
    // The low band rises above the tracker's threshold on the first hop only.
    const std::optional<QString> text =
        host.updateClassical(hops({hopAt(-30), hopAt(-30), hopAt(-30)}));
    ASSERT_EQ(calls("BeatTracker.update").size(), 3);
    const QJsonObject frame = frameOf(text);
    EXPECT_EQ(frame.value(QStringLiteral("beat")), QJsonValue(true));
    EXPECT_EQ(frame.value(QStringLiteral("downbeat")), QJsonValue(true));
    // Must be checked before latestFrameJSON() is called below, because the beat flag is gone from
    // lastBeat() after that call.
    EXPECT_TRUE(host.lastBeat().beat);
    EXPECT_EQ(host.lastBeat().beatCount, 1);

    const QJsonObject again = frameOf(host.latestFrameJSON());
    EXPECT_EQ(again.value(QStringLiteral("beat")), QJsonValue(false));
    EXPECT_EQ(again.value(QStringLiteral("downbeat")), QJsonValue(false));
    // Only the flags are momentary; the running count has to survive the second read unchanged.
    EXPECT_EQ(again.value(QStringLiteral("beat_count")), frame.value(QStringLiteral("beat_count")));
    EXPECT_FALSE(host.lastBeat().beat);

    // A tick whose hops hold no beat reports none.
    const QJsonObject quiet = frameOf(host.updateClassical(hops({hopAt(-30)})));
    EXPECT_EQ(quiet.value(QStringLiteral("beat")), QJsonValue(false));
    EXPECT_FALSE(host.lastBeat().beat);
}

TEST_F(EngineHostTest, CountsEachRiseOfTheDropValueOnce) {
    // Traced through the five hops: 1.2 is the first rise, 1.5 is still the same drop, 0 ends it,
    // and 1.0 is the second rise. Exactly 1.0 is thus enough to count.
    const QString script = QStringLiteral(
        "BridgeEngine.testing.respondInTurn('DropSignalDetector.update', [0, 1.2, 1.5, 0, 1.0]);");

    load(script);
    host.updateClassical(hops({hopAt(-20), hopAt(-20), hopAt(-20), hopAt(-20), hopAt(-20)}));
    EXPECT_EQ(host.dropDiagnostics().eventCount, 2);
    EXPECT_EQ(host.lastBeat().drop, 1.0);
    EXPECT_EQ(host.dropDiagnostics().status, QStringLiteral("drop"));
    // The frame is told the drop value.
    EXPECT_EQ(lastArgument("Frame.extend").toObject(),
              (QJsonObject{{QStringLiteral("drop"), 1.0}}));

    // The same values one hop per tick count the same.
    load(script);
    // Loading again restarts both the count and the canned answers, so the expected total is 2 and
    // not 4.
    for (int i = 0; i < 5; ++i) {
        host.updateClassical(hops({hopAt(-20)}));
    }
    EXPECT_EQ(host.dropDiagnostics().eventCount, 2);
}

TEST_F(EngineHostTest, ADropValueThatIsNotFiniteCountsAsZero) {
    load(QStringLiteral("BridgeEngine.testing.respondInTurn('DropSignalDetector.update', "
                        "[NaN, Infinity, -Infinity, 'x', undefined]);"));
    host.updateClassical(hops({hopAt(-20), hopAt(-20), hopAt(-20), hopAt(-20), hopAt(-20)}));
    EXPECT_EQ(host.dropDiagnostics().eventCount, 0);
    // The tracker receives the detector's value as "drop" in its first argument, so the cleaned
    // value must already be 0 there, not just in the host's readout.
    for (const QJsonValue& call : calls("BeatTracker.update")) {
        EXPECT_EQ(call.toArray().at(0).toObject().value(QStringLiteral("drop")), QJsonValue(0));
    }
    EXPECT_EQ(host.lastBeat().drop, 0.0);
}

TEST_F(EngineHostTest, KeepsTheEightNewestDropTimesWithAPoint) {
    // German formatting writes a decimal comma, which would turn "9.0s" into "9,0s" if the times
    // followed the locale. The assertion matters because without the locale in force the test
    // would prove nothing.
    LocaleGuard german("de_DE.UTF-8");
    ASSERT_TRUE(german.active());
    // Drops at the clock's 1 s to 9 s; each is followed by a hop of no time that lets it fall.
    load(QStringLiteral("BridgeEngine.testing.respond('DropSignalDetector.update', (input, dt) => "
                        "dt > 0 ? 1.5 : 0);"));
    for (int i = 1; i <= 9; ++i) {
        host.updateClassical(hops({hopAt(-20, 1.0), hopAt(-20, 0.0)}));
    }
    const DropDiagnostics diagnostics = host.dropDiagnostics();
    // The total keeps counting past the list's limit: nine drops are counted, while the oldest,
    // "1.0s", has left the list.
    EXPECT_EQ(diagnostics.eventCount, 9);
    const QStringList expected{"9.0s", "8.0s", "7.0s", "6.0s", "5.0s", "4.0s", "3.0s", "2.0s"};
    EXPECT_EQ(diagnostics.recentEvents, expected);

    // The clock stands at 9.0 s and the last hop returned 0, so this is a new rise at 9.0 + 3.34 =
    // 12.34 s, shown with one decimal. It pushes out the oldest entry, and the size stays 8.
    host.updateClassical(hops({hopAt(-20, 3.34)}));
    EXPECT_EQ(host.dropDiagnostics().recentEvents.first(), QStringLiteral("12.3s"));
    EXPECT_EQ(host.dropDiagnostics().recentEvents.size(), 8);
}

TEST_F(EngineHostTest, ANegativeDtDoesNotMoveTheClock) {
    load();
    host.updateClassical(hops({hopAt(-20, 0.25), hopAt(-20, -0.5)}));
    EXPECT_DOUBLE_EQ(host.dropDiagnostics().audioSeconds, 0.25);
    const QJsonArray window = calls("AdaptiveDecibelWindow.update");
    const QJsonArray normalizer = calls("AdaptiveBandNormalizer.update");
    const QJsonArray detector = calls("DropSignalDetector.update");
    const QJsonArray tracker = calls("BeatTracker.update");
    // These must stop the test on a mismatch, since the second call is indexed below.
    ASSERT_EQ(window.size(), 2);
    ASSERT_EQ(normalizer.size(), 2);
    ASSERT_EQ(detector.size(), 2);
    ASSERT_EQ(tracker.size(), 2);
    // The window sees 0; the normaliser gets the clock; detector and tracker get dt unchanged.
    EXPECT_EQ(window.at(1).toArray().at(1).toDouble(), 0.0);
    // The first index picks the hop and the second the argument. Both hops carry 0.25, as the
    // clock advanced on the first and held on the second.
    EXPECT_DOUBLE_EQ(normalizer.at(0).toArray().at(1).toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(normalizer.at(1).toArray().at(1).toDouble(), 0.25);
    EXPECT_EQ(detector.at(1).toArray().at(1).toDouble(), -0.5);
    EXPECT_EQ(tracker.at(1).toArray().at(1).toDouble(), -0.5);
}

TEST_F(EngineHostTest, PassesTheBandsThroughTheAnalysisObjects) {
    load(QStringLiteral(R"(
        BridgeEngine.testing.respond('AdaptiveBandNormalizer.update', () => (
            {low: 0.1, mid: 0.2, high: 0.3, all: 0.4, sustained_low: 0.6, low_dominance: 0.7}));
    )"));
    MicHop hop = hopAt(-20, 0.5);
    // Every level differs, so a swapped or misplaced field shows up in the comparison.
    hop.levels = BandDecibelLevels{-10, -20, -30, -15, 0.8, 2.5};
    host.updateClassical(hops({hop}));

    EXPECT_EQ(lastArgument("AdaptiveDecibelWindow.update").toObject(),
              (QJsonObject{{QStringLiteral("low"), -10},
                           {QStringLiteral("mid"), -20},
                           {QStringLiteral("high"), -30},
                           {QStringLiteral("all"), -15},
                           {QStringLiteral("low_dominance"), 0.8},
                           {QStringLiteral("onset"), 2.5}}));
    // Just the four bands are kept here; sustained_low and low_dominance from the same answer go
    // on to the detector instead.
    EXPECT_EQ(host.lastNormalizedBands(), (MicBands{0.1, 0.2, 0.3, 0.4}));
    // The low_dominance is the normaliser's 0.7, not the hop's own 0.8, and the low band arrives
    // under the name freq_low.
    EXPECT_EQ(lastArgument("DropSignalDetector.update").toObject(),
              (QJsonObject{{QStringLiteral("freq_low"), 0.1},
                           {QStringLiteral("sustained_low"), 0.6},
                           {QStringLiteral("low_dominance"), 0.7}}));
    EXPECT_EQ(lastArgument("BeatTracker.update").toObject().value(QStringLiteral("drop")),
              QJsonValue(0));
}

TEST_F(EngineHostTest, WithoutADecibelWindowTheNormaliserGetsTheDecibels) {
    load(QStringLiteral("delete BridgeEngine.AdaptiveDecibelWindow;"));
    host.updateClassical(hops({hopAt(-20)}));
    EXPECT_EQ(lastArgument("AdaptiveBandNormalizer.update").toObject().value(QStringLiteral("low")),
              QJsonValue(-20));
}

TEST_F(EngineHostTest, WithoutANormaliserNoHopIsAnalysed) {
    load(QStringLiteral("delete BridgeEngine.AdaptiveBandNormalizer;"));
    // The hop has a positive dt, yet the clock stays at 0: a hop that can't be analysed adds no
    // time.
    EXPECT_EQ(host.updateClassical(hops({hopAt(-20, 0.5)})), std::nullopt);
    EXPECT_EQ(host.dropDiagnostics().audioSeconds, 0.0);
    EXPECT_EQ(calls("BeatTracker.update").size(), 0);
}

TEST_F(EngineHostTest, AFrameWithoutJsonGivesNoFrameText) {
    load(QStringLiteral("BridgeEngine.testing.respond('Frame.toJson', () => undefined);"));
    EXPECT_EQ(host.updateClassical(hops({hopAt(-20)})), std::nullopt);
    EXPECT_EQ(host.latestFrameJSON(), std::nullopt);
}

TEST_F(EngineHostTest, ReadsTheBeatCountAsASaturatedInteger) {
    struct Case {
        const char* beatCount;
        std::int64_t read;
    };
    // Fractions are cut toward zero, so -2.7 gives -2 and not -3. A numeric string is converted,
    // NaN and undefined read as 0, and values beyond 64 bits stop at the nearest limit instead of
    // overflowing.
    const Case cases[] = {
        {"41.9", 41},
        {"-2.7", -2},
        {"'12'", 12},
        {"NaN", 0},
        {"undefined", 0},
        {"1e300", std::numeric_limits<std::int64_t>::max()},
        {"-Infinity", std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beatCount);
        // The case text is pasted in as script source, so '12' with its quotes arrives as a string
        // and 1e300 as a number.
        load(QStringLiteral("BridgeEngine.testing.respond('BeatTracker.update', () => "
                            "new BridgeEngine.testing.Frame({bpm: 128, beat_count: %1, beat: true, "
                            "beat_confidence: 0.5}));")
                 .arg(QString::fromLatin1(c.beatCount)));
        host.updateClassical(hops({hopAt(-20)}));
        EXPECT_EQ(host.lastBeat(), (BeatReadout{128, c.read, true, 0.5, 0}));
    }
}

TEST(EngineHostDiagnostics, WithoutAScriptNothingIsLoaded) {
    // Built without the fixture, so no script has been given to the host. Fields not set below are
    // expected at their defaults.
    const EngineHost host;
    DropDiagnostics expected;
    expected.status = QStringLiteral("Not loaded");
    expected.architecture = QStringLiteral("classical");
    EXPECT_EQ(host.dropDiagnostics(), expected);
}

TEST_F(EngineHostTest, ReplacingTheDetectorClearsTheDropCounters) {
    // The answers span three updates: the first has the drop, the second has neither a drop nor an
    // armed detector, and the third is armed.
    load(QStringLiteral(R"(
        BridgeEngine.testing.respondInTurn('DropSignalDetector.update', [1.5, 0]);
        BridgeEngine.testing.respondInTurn('DropSignalDetector.isArmed', [false, false, true]);
    )"));
    host.updateClassical(hops({hopAt(-20, 0.5)}));
    ASSERT_EQ(host.dropDiagnostics().eventCount, 1);

    host.replaceDropDetector();
    DropDiagnostics diagnostics = host.dropDiagnostics();
    // One construction comes from loading the script and the second from the replacement.
    EXPECT_EQ(calls("DropSignalDetector.constructor").size(), 2);
    EXPECT_EQ(diagnostics.eventCount, 0);
    EXPECT_TRUE(diagnostics.recentEvents.isEmpty());
    // The audio clock belongs to the host's run and not to the detector, so it keeps its 0.5 s.
    EXPECT_DOUBLE_EQ(diagnostics.audioSeconds, 0.5);
    // The last frame still reports its drop.
    EXPECT_EQ(diagnostics.status, QStringLiteral("drop"));

    // A new hop is needed to leave "drop", because the status follows the last analysed frame and
    // not the cleared counters.
    host.updateClassical(hops({hopAt(-20)}));
    EXPECT_EQ(host.dropDiagnostics().status, QStringLiteral("listening"));
    host.updateClassical(hops({hopAt(-20)}));
    EXPECT_EQ(host.dropDiagnostics().status, QStringLiteral("armed"));
}

} // namespace
} // namespace harlune::test
