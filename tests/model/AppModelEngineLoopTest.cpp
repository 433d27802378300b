// The engine loop in virtual time against the scripted engine: start and stop, the tick's dt and
// refresh rules, which frame the engine steps on, what is published, the output of every tick
// with or without a show; microphone access in its four states; the record button; and the
// forced drop held from several places at once.

#include "model/AppModel.h"
#include "support/EnvironmentGuard.h"
#include "support/TestModelHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace harlune {
namespace {

using test::TestModelHarness;
using Bytes = std::vector<std::uint8_t>;
using Source = AppModel::DropHoldSource;

// The loop's timer interval at 60 ticks per second, about 16.7 ms. The dt of a first tick is
// compared with it exactly.
constexpr double kFrame = 1.0 / 60.0;
const QString kAccessText = QStringLiteral("Microphone access is required. Enable Vantrel in "
                                           "System Settings → Privacy & Security → Microphone.");
const QString kNoInputText = QStringLiteral("Recording needs an available audio input.");

// A hop as the capture makes them, told apart by its level.
MicHop hopAt(double decibels) {
    MicHop hop;
    hop.levels = BandDecibelLevels{decibels, decibels, decibels, decibels, 0.5, 0.1};
    hop.dt = 512.0 / 48000.0;
    hop.samples.assign(512, 0.25f);
    hop.sampleRate = 48000;
    return hop;
}

// The channel data of an ArtDmx packet.
Bytes artDmxData(const Bytes& packet) {
    // An ArtDmx packet has an 18-byte header before its channel values. A packet no longer than
    // that gives an empty result, which then fails a comparison instead of reading past the end.
    return packet.size() > 18 ? Bytes(packet.begin() + 18, packet.end()) : Bytes();
}

// Runs the model's loop on a virtual clock, with a scripted engine that has a show and answers a
// step with fixed buffers. The tests look at what the engine was asked, what was announced and
// which datagrams went out.
class EngineLoop : public ::testing::Test {
protected:
    void SetUp() override {
        // The odd rate of 44100.9 Hz is deliberate: the recording test needs a fraction to see it
        // dropped.
        harness_.audioHardware().addSource(test::fakeSource(
            7, QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"),
            QStringLiteral("Built-in Audio Analog Stereo"), QStringLiteral("pci"), 2, 44100.9));
        // A tick steps the engine only while a show is realised. The value 7 in all 512 channels
        // makes the buffers easy to recognise later.
        engine().realized = true;
        engine().stepResult = UniverseBuffers{{1, Bytes(512, 7)}};
    }

    AppModel& model() { return harness_.model(); }
    test::ScriptedEngineHost& engine() { return harness_.engine(); }
    AudioRecordingController& recording() { return model().mic().recording(); }

    // Starts the loop and runs its first tick.
    void start() {
        model().startEngineLoop();
        ASSERT_TRUE(model().isListening()) << model().statusMessage().toStdString();
        // Starting only schedules the first tick, so the pending work has to run before the engine
        // has stepped once.
        harness_.runPending();
    }
    // Runs the next `count` ticks, each at its own deadline.
    void ticks(int count) {
        // A failing ASSERT leaves this helper only, so the tests also check the number of steps,
        // datagrams or announcements they expect afterwards.
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(harness_.scheduler().runNext());
        }
    }
    // Art-Net on, virtual universe 1 to Art-Net universe 0 and nothing else.
    void sendUniverseOneOverArtNet() {
        // With this single route a tick sends exactly one datagram, which lets the tests read the
        // number of datagrams as the number of ticks.
        model().setArtnetEnabled(true);
        model().setRoutes({{1, UniverseRoute::ArtNet{0}}});
    }
    // Counts timers of the frames kind and leaves out anything else in the same scheduler.
    int frameTimers() {
        const auto timers = harness_.scheduler().timers();
        return static_cast<int>(std::count_if(timers.begin(), timers.end(), [](const auto& t) {
            return t.kind == test::VirtualScheduler::Kind::frames;
        }));
    }

    TestModelHarness harness_;
};

TEST_F(EngineLoop, StartsOnceOnTheChosenInputTicksOnTheNextTurnAndStopsInOrder) {
    model().startAudioDeviceMonitoring();
    model().startEngineLoop();
    // The second start finds the loop running and changes nothing: there is still one timer and
    // one capture below.
    model().startEngineLoop();

    EXPECT_TRUE(model().isListening());
    EXPECT_EQ(frameTimers(), 1);
    EXPECT_EQ(harness_.scheduler().timers().at(0).interval, kFrame);
    ASSERT_EQ(harness_.audioHardware().streams().size(), 1u) << "one capture";
    EXPECT_EQ(harness_.audioHardware().streams()[0]->boundDevice(), 7u);
    EXPECT_TRUE(model().mic().isCapturing());
    // Starting gives the engine a new drop detector, so the loop does not begin with the state of
    // an earlier run.
    EXPECT_EQ(engine().calls, QStringList{"replaceDropDetector"}) << "nothing steps before a tick";

    harness_.runPending();
    EXPECT_EQ(engine().steps.size(), 1u) << "the first tick runs at once, on the next turn";

    // A drop is held so that stopping has something to release.
    model().beginForcedDrop(Source::pointer);
    // Only the calls made by the stop are of interest from here on.
    engine().calls.clear();
    const std::size_t sent = harness_.udp().sent.size();
    model().stopEngineLoop();

    EXPECT_FALSE(model().isListening());
    EXPECT_EQ(harness_.scheduler().timerCount(), 0) << "neither the tick nor the drop re-send";
    EXPECT_FALSE(model().isDropHeld());
    EXPECT_TRUE(model().dropHoldSources().empty());
    // The hold is released first and the detector replaced afterwards. The true in the list below
    // comes from the pointer, the false from the stop.
    EXPECT_EQ(engine().calls, (QStringList{"setForcedDrop", "replaceDropDetector"}));
    EXPECT_EQ(engine().forcedDrops, (std::vector<bool>{true, false}));
    EXPECT_FALSE(model().mic().isCapturing());
    // Stopping leaves the buffers of the last step where they are, here the sevens from the one
    // tick that ran.
    EXPECT_EQ(model().lastEngineBuffers(), (DmxBuffers{{1, Bytes(512, 7)}})) << "kept";
    // One second would hold 60 ticks if the loop were still running.
    harness_.advance(1.0);
    EXPECT_EQ(harness_.udp().sent.size(), sent) << "nothing goes out once stopped";
}

TEST_F(EngineLoop, DtIsOneFrameFirstThenTheTimeSinceThePreviousTickAtLeastOneMillisecond) {
    start();  // tick 1
    ticks(4); // ticks 2 to 5
    // Moves the clock without running the timers, as a blocked main thread would.
    harness_.scheduler().stall(2.0);
    harness_.runPending(); // tick 6, after the main thread was busy for 2 s
    harness_.scheduler().stall(0.0002);
    // Called directly, since the timer would not be due so soon.
    model().tick(); // tick 7, 0.2 ms later

    const auto& steps = engine().steps;
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[0].dt, kFrame);
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_NEAR(steps[i].dt, kFrame, 1e-9) << "tick " << i + 1;
    }
    EXPECT_NEAR(steps[5].dt, 2.0, 1e-9) << "no upper bound";
    // The 0.2 ms that really passed are raised to the minimum of 1 ms, so the engine is never
    // given a smaller dt.
    EXPECT_EQ(steps[6].dt, 0.001);
    std::vector<bool> refreshed;
    for (const auto& step : steps) {
        refreshed.push_back(step.refreshVisuals);
    }
    // Refreshing goes by the number of ticks, not by time: the fifth tick refreshes, while the
    // sixth does not, although 2 s have passed.
    EXPECT_EQ(refreshed, (std::vector<bool>{false, false, false, false, true, false, false}));

    // A new start measures from itself again.
    model().stopEngineLoop();
    // These 5 s lie between the stop and the new start and must not appear in the dt of the next
    // tick.
    harness_.advance(5.0);
    start();
    // steps is a reference to the engine's own list, so it already holds the step of the new run
    // as its eighth entry.
    ASSERT_EQ(steps.size(), 8u);
    EXPECT_EQ(steps[7].dt, kFrame);
}

TEST_F(EngineLoop, TheEngineHearsEachHopOnceInOrderItsLatestFrameWhenNoneCameAndSilenceWithout) {
    // The two scripted frames tell the paths apart: the classical one comes from analysing hops,
    // the latest one is read when a tick finds no new hop.
    const QString latest = *engine().latestFrame;
    const QString classical = *engine().classicalFrame;
    start();
    ASSERT_EQ(engine().steps.size(), 1u);
    EXPECT_EQ(engine().steps[0].frameJSON, latest) << "no hop yet";

    // Two publishes between ticks are joined into one batch of three, in the order they came, and
    // the tick empties the queue.
    model().mic().publish({hopAt(-30), hopAt(-20)});
    model().mic().publish({hopAt(-10)});
    ticks(1);
    ASSERT_EQ(engine().analysedBatches.size(), 1u);
    EXPECT_EQ(engine().analysedBatches[0],
              (std::vector<MicHop>{hopAt(-30), hopAt(-20), hopAt(-10)}));
    EXPECT_TRUE(model().mic().pendingHops().empty());
    EXPECT_EQ(engine().steps[1].frameJSON, classical);

    ticks(1);
    EXPECT_EQ(engine().analysedBatches.size(), 1u) << "nothing analysed twice";
    // Ticks 1 and 3 had no hop and read the latest frame. Tick 2 analysed a batch and did not need
    // it.
    EXPECT_EQ(engine().latestFrameReads, 2);
    EXPECT_EQ(engine().steps[2].frameJSON, latest);

    // The capture stops under the running loop (as after a failed input restart).
    model().mic().stop();
    ticks(2);
    EXPECT_TRUE(model().isListening());
    // One batch from the published hops and one for each of the two ticks without a capture.
    ASSERT_EQ(engine().analysedBatches.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        // With i = 1 this is the fourth step and with i = 2 the fifth. The silent hop lasts as
        // long as its tick and carries no samples, so the engine's sense of time goes on without
        // audio.
        const MicHop silent{BandDecibelLevels{}, engine().steps[2 + i].dt, {}, 44100};
        EXPECT_EQ(engine().analysedBatches[i], std::vector<MicHop>{silent})
            << "one silent hop per tick";
        EXPECT_EQ(engine().steps[2 + i].frameJSON, classical);
    }
}

TEST_F(EngineLoop, WithoutARealisedShowHopsAreLetGoAndTheDeskStillGoesOutEveryTick) {
    // Without a realised show a tick neither analyses nor steps, but it still has to send.
    engine().realized = false;
    sendUniverseOneOverArtNet();
    model().setDeskLive(true);
    // One entry per desk channel, from 0 to 1. The full level in the first becomes 255 in the
    // first channel of the universe, and the others stay 0.
    std::vector<double> levels(24, 0.0);
    levels[0] = 1.0;
    model().setDeskLevels(levels);

    start();
    model().mic().publish({hopAt(-20), hopAt(-10)});
    ticks(2);

    EXPECT_TRUE(engine().analysedBatches.empty());
    EXPECT_TRUE(engine().steps.empty());
    EXPECT_EQ(engine().latestFrameReads, 0);
    EXPECT_TRUE(model().mic().pendingHops().empty()) << "stale audio is let go";
    const auto& sent = harness_.udp().sent;
    // The tick run by start() and the two after it.
    ASSERT_EQ(sent.size(), 3u) << "one ArtDmx per tick";
    Bytes expected(512, 0);
    expected[0] = 255;
    EXPECT_EQ(artDmxData(sent.back().packet), expected) << "the desk drives its universe";
    // The desk's values go out on the wire but are not stored as engine buffers, since no step has
    // run.
    EXPECT_TRUE(model().lastEngineBuffers().empty());

    // A show appears: the engine hears what came since the last tick, nothing older.
    engine().realized = true;
    // If the two hops from before had been kept, the batch below would hold three.
    model().mic().publish({hopAt(-5)});
    ticks(1);
    ASSERT_EQ(engine().analysedBatches.size(), 1u);
    EXPECT_EQ(engine().analysedBatches[0], std::vector<MicHop>{hopAt(-5)});
}

TEST_F(EngineLoop, TheTracePublishesEveryTickTheBeatWhenItChangesTheRestOnRefreshTicks) {
    // Each reading gets a recognisable value. The loop should only pass them on, so they are
    // compared unchanged below.
    engine().bands = MicBands{0.5, 0.25, 1.0, 0.6};
    engine().beat = BeatReadout{120, 1, true, 0.5, 0};
    engine().plot.lamps = {PlotLamp{0.5, 0.5, 1, 0, 0, 1, 0}};
    engine().scheme = {ThemePaletteColor{1, 0, 0}};
    engine().interpretation = QByteArray(R"({"mode":"m","tree":{}})");
    model().setInterpretationScreenVisible(true);
    // Forgets what the setup announced, so the counts below come from ticks alone.
    harness_.clearAnnouncements();
    using F = AppModel::Field;

    start();
    // Together with the first tick this makes four, one short of the first refresh.
    ticks(3);
    EXPECT_EQ(harness_.announcementCount(F::micTrace), 4);
    EXPECT_EQ(harness_.announcementCount(F::beatReadout), 1) << "an unchanged beat is not sent";
    EXPECT_EQ(harness_.announcementCount(F::lightingPlot), 0);
    EXPECT_EQ(harness_.announcementCount(F::interpretationTree), 0);

    ticks(1); // tick 5
    // One point has been added to each band per tick, so five ticks give five equal values.
    EXPECT_EQ(model().micTrace().low, std::vector<double>(5, 0.5));
    EXPECT_EQ(model().micTrace().mid, std::vector<double>(5, 0.25));
    EXPECT_EQ(model().micTrace().high, std::vector<double>(5, 1.0));
    EXPECT_EQ(model().beatReadout(), engine().beat);
    EXPECT_EQ(harness_.announcementCount(F::lightingPlot), 1);
    EXPECT_EQ(model().lightingPlot(), engine().plot);
    EXPECT_EQ(harness_.announcementCount(F::liveScheme), 1);
    EXPECT_EQ(model().liveScheme(), engine().scheme);
    ASSERT_TRUE(model().interpretationTree());
    EXPECT_EQ(model().interpretationTree()->modeId, "m");

    // A changed beat field is published; the same interpretation is not published again.
    engine().beat.confidence = 0.75;
    // Ticks 6 to 10, with one refresh on the tenth. The plot is announced again although it is
    // unchanged, while the tree is announced only when it differs.
    ticks(5);
    EXPECT_EQ(harness_.announcementCount(F::beatReadout), 2);
    EXPECT_EQ(harness_.announcementCount(F::lightingPlot), 2);
    EXPECT_EQ(harness_.announcementCount(F::interpretationTree), 1);

    // With the screen hidden the tree is left alone, whatever the engine says.
    model().setInterpretationScreenVisible(false);
    engine().interpretation = QByteArray(R"({"mode":"n","tree":{}})");
    // Ticks 11 to 15. The refresh on the fifteenth would have picked up mode "n" if the screen
    // were visible.
    ticks(5);
    EXPECT_EQ(harness_.announcementCount(F::interpretationTree), 1);
    EXPECT_EQ(model().interpretationTree()->modeId, "m");

    // Shown again while the engine has no interpretation: absent, announced once.
    model().setInterpretationScreenVisible(true);
    engine().interpretation.reset();
    // Ticks 16 to 25 contain two refreshes, on 20 and 25. The first one announces that the tree is
    // gone, and the second finds nothing new to say.
    ticks(10);
    EXPECT_EQ(model().interpretationTree(), std::nullopt);
    EXPECT_EQ(harness_.announcementCount(F::interpretationTree), 2);
}

TEST_F(EngineLoop, WithoutAFrameOrWithoutBuffersThePreviousBuffersGoOutAgain) {
    sendUniverseOneOverArtNet();
    engine().stepResult = UniverseBuffers{{1, Bytes(512, 9)}};
    start();
    // Set as a marker: a step on the next tick would put threes on the wire, so the nines below
    // prove that none took place.
    engine().stepResult = UniverseBuffers{{1, Bytes(512, 3)}};

    engine().latestFrame.reset(); // no frame: no step
    ticks(1);
    engine().latestFrame = QStringLiteral(R"({"frame":"latest"})");
    engine().stepResult.reset(); // a step that yields nothing
    ticks(1);

    // The first tick and the third. The second had no frame and did not reach the engine's step.
    EXPECT_EQ(engine().steps.size(), 2u);
    const auto& sent = harness_.udp().sent;
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& datagram : sent) {
        EXPECT_EQ(artDmxData(datagram.packet), Bytes(512, 9));
    }
    EXPECT_EQ(model().lastEngineBuffers(), (DmxBuffers{{1, Bytes(512, 9)}}));
    // The trace has a single point, from the first tick, because the step without buffers adds
    // none.
    EXPECT_EQ(model().micTrace().low.size(), 1u) << "readings only from a step with buffers";
}

// --- Microphone access

TEST(EngineLoopAccess, RestrictedOrDeniedAccessLeavesTheAccessTextAndNoLoop) {
    // Each state gets a fresh harness, so the status text of one cannot pass for that of the
    // other.
    for (const MicrophoneAuthorization state :
         {MicrophoneAuthorization::restricted, MicrophoneAuthorization::denied}) {
        SCOPED_TRACE(static_cast<int>(state));
        TestModelHarness harness;
        harness.microphone().authorization = state;
        harness.model().startEngineLoop();
        EXPECT_FALSE(harness.model().isListening());
        EXPECT_EQ(harness.model().statusMessage(), kAccessText);
        // With the access already decided there is nothing to ask. The prompt is opened only from
        // the undetermined state.
        EXPECT_EQ(harness.microphone().requestCount, 0);
        EXPECT_TRUE(harness.audioHardware().streams().empty()) << "no capture";
    }
}

TEST_F(EngineLoop, AnOpenPromptIsAskedOnceAndAGrantStartsTheLoop) {
    harness_.microphone().authorization = MicrophoneAuthorization::notDetermined;
    model().startEngineLoop();
    // Starting again while the prompt is open waits for the same answer instead of asking twice.
    model().startEngineLoop();
    EXPECT_EQ(harness_.microphone().requestCount, 1);
    EXPECT_FALSE(model().isListening());
    EXPECT_TRUE(harness_.audioHardware().streams().empty());

    ASSERT_TRUE(harness_.microphone().answer(true));
    EXPECT_FALSE(model().isListening()) << "the answer is handled on the main thread, later";
    // The answer comes back through Qt's event queue and not through the virtual scheduler, so Qt
    // has to process its events before the loop can start.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model().isListening());
    EXPECT_TRUE(model().mic().isCapturing());
    EXPECT_EQ(model().statusMessage(), "");
}

TEST_F(EngineLoop, ARefusalAtThePromptLeavesTheAccessTextAndDropsAWaitingRecording) {
    harness_.microphone().authorization = MicrophoneAuthorization::notDetermined;
    // The button needs the loop, which needs access: it opens the prompt and leaves the recording
    // waiting for the answer.
    model().toggleAudioRecording();
    ASSERT_TRUE(harness_.microphone().answer(false));
    QCoreApplication::processEvents();

    EXPECT_FALSE(model().isListening());
    EXPECT_EQ(model().statusMessage(), kAccessText);
    // The refusal is shown in two places, as the model's status and as the recording's own error.
    EXPECT_EQ(recording().errorMessage(), kAccessText);
    EXPECT_FALSE(recording().isRecording());

    // The recording no longer waits: a later grant starts the loop and records nothing.
    harness_.microphone().authorization = MicrophoneAuthorization::notDetermined;
    // Asks afresh after the refusal. If the waiting recording had been kept, this grant would
    // start it.
    model().startEngineLoop();
    ASSERT_TRUE(harness_.microphone().answer(true));
    QCoreApplication::processEvents();
    EXPECT_TRUE(model().isListening());
    EXPECT_FALSE(recording().isRecording());
}

TEST(EngineLoopAccess, AnAnswerThatArrivesAfterTheModelIsGoneDoesNothing) {
    std::function<void(bool)> answer;
    {
        TestModelHarness harness;
        harness.microphone().authorization = MicrophoneAuthorization::notDetermined;
        harness.model().startEngineLoop();
        ASSERT_EQ(harness.microphone().pendingAnswers.size(), 1u);
        // The callback is moved out so that it outlives the harness, which is destroyed with its
        // model at the end of this block.
        answer = std::move(harness.microphone().pendingAnswers.front());
        harness.microphone().pendingAnswers.clear();
    }
    // There is no expectation to check: the test passes if neither the call nor the events it may
    // have queued reach for the destroyed model.
    answer(true);
    QCoreApplication::processEvents();
}

TEST_F(EngineLoop, ACaptureThatDoesNotStartLeavesItsReasonAndNoLoop) {
    auto stream = std::make_shared<test::FakeRecordStream>();
    // The text of this error is what the operator sees after "Audio input unavailable: ". The
    // number does not appear in the message.
    stream->startError = AudioStreamError{-3, QStringLiteral("Connection refused")};
    harness_.audioHardware().nextStream = stream;
    model().startAudioDeviceMonitoring();
    model().startEngineLoop();

    EXPECT_FALSE(model().isListening());
    EXPECT_EQ(model().statusMessage(), "Audio input unavailable: Connection refused");
    EXPECT_EQ(model().audioInputDisplayName(), "Microphone") << "the input choice stays";
    // A failed start does not move the selection to another input, so a later attempt uses the
    // same device.
    EXPECT_EQ(model().activeAudioDeviceUID(), "alsa_input.pci-0000_00_1f.3.analog-stereo");
}

// --- The record button

class RecordButton : public EngineLoop {
protected:
    void SetUp() override {
        EngineLoop::SetUp();
        ASSERT_TRUE(home_.isValid());
        // Both variables point into the temporary folder, so recordings land there and not in the
        // home folder of whoever runs the tests. XDG_CONFIG_HOME is included because the desktop's
        // user-dirs file found there may name another download folder.
        environment_.set("HOME", home_.path());
        environment_.set("XDG_CONFIG_HOME", home_.filePath("config"));
    }
    void TearDown() override {
        // Members of this class are destroyed before harness_, which belongs to the base class.
        // Without the stop here the folder would be gone and the environment restored while a
        // recording was still open. The check skips the stop when a test has made no model.
        if (harness_.hasModel()) {
            model().stopEngineLoop(); // finishes a recording while the folder still exists
        }
    }
    QString downloads() const { return home_.filePath("Downloads"); }
    // The sample rate and channel count in the first part's header.
    std::pair<std::uint32_t, std::uint16_t> recordedFormat() {
        QFile file(recording().firstFile().value_or(QUrl()).toLocalFile());
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "no first part";
            return {};
        }
        const QByteArray header = file.read(28);
        const auto byte = [&header](int i) { return static_cast<std::uint8_t>(header.at(i)); };
        // In a WAV header the channel count is at bytes 22 and 23 and the sample rate at 24 to 27,
        // lowest byte first. 44100 is stored as 68, 172, 0, 0, and 68 + 172 * 256 gives it back.
        // The top byte is widened to 32 bits unsigned before its shift, because a plain int could
        // overflow into the sign.
        return {static_cast<std::uint32_t>(byte(24) | byte(25) << 8 | byte(26) << 16 |
                                           static_cast<std::uint32_t>(byte(27)) << 24),
                static_cast<std::uint16_t>(byte(22) | byte(23) << 8)};
    }

    QTemporaryDir home_;
    test::EnvironmentGuard environment_;
};

TEST_F(RecordButton, StartsTheLoopAndRecordsAtTheCaptureRateThenStopsOnlyTheRecording) {
    model().startAudioDeviceMonitoring();
    model().toggleAudioRecording();
    EXPECT_TRUE(model().isListening());
    // The ASSERT also protects the next line, which reads firstFile without checking that it is
    // there.
    ASSERT_TRUE(recording().isRecording()) << recording().message().value_or("").toStdString();
    EXPECT_EQ(QFileInfo(recording().firstFile()->toLocalFile()).dir().path(), downloads());
    EXPECT_EQ(recordedFormat(), (std::pair<std::uint32_t, std::uint16_t>{44100, 2}))
        << "the capture's 44100.9 Hz, fraction dropped";

    // The second press ends the recording alone. The loop and its one capture go on, as the show
    // still needs them.
    model().toggleAudioRecording();
    EXPECT_FALSE(recording().isRecording());
    EXPECT_EQ(recording().message(), "Recording saved in Downloads.");
    EXPECT_TRUE(model().isListening());
    EXPECT_EQ(harness_.audioHardware().streams().size(), 1u);
}

TEST_F(RecordButton, WaitsForThePromptAndRecordsOnceAccessIsGranted) {
    harness_.microphone().authorization = MicrophoneAuthorization::notDetermined;
    model().toggleAudioRecording();
    EXPECT_EQ(harness_.microphone().requestCount, 1);
    EXPECT_FALSE(model().isListening());
    // Nothing may be written before the answer, since there is no capture to record from yet.
    EXPECT_FALSE(recording().isRecording());

    ASSERT_TRUE(harness_.microphone().answer(true));
    QCoreApplication::processEvents();
    EXPECT_TRUE(model().isListening());
    EXPECT_TRUE(recording().isRecording());
}

TEST_F(RecordButton, WithAccessDeniedSaysThatNoInputIsAvailable) {
    harness_.microphone().authorization = MicrophoneAuthorization::denied;
    model().toggleAudioRecording();
    EXPECT_FALSE(model().isListening());
    EXPECT_EQ(model().statusMessage(), kNoInputText) << "replaces the access text";
    EXPECT_EQ(recording().errorMessage(), kNoInputText);
    // The temporary home starts empty, so a missing folder shows that the attempt was given up
    // before any file was prepared.
    EXPECT_FALSE(QFileInfo::exists(downloads()));
}

TEST_F(RecordButton, WithTheLoopRunningOnSilenceRestartsTheCaptureAndRecords) {
    start();
    // Leaves the loop ticking on silent hops, a state in which isListening is true but there is
    // nothing to record.
    model().mic().stop();
    ASSERT_TRUE(model().isListening());

    model().toggleAudioRecording();
    EXPECT_TRUE(model().isListening());
    EXPECT_TRUE(model().mic().isCapturing());
    // The original capture and the one the button started. The loop itself is not started again,
    // so the frame timer below is still a single one.
    EXPECT_EQ(harness_.audioHardware().streams().size(), 2u);
    EXPECT_TRUE(recording().isRecording());
    EXPECT_EQ(frameTimers(), 1);
}

// --- Forced drop

class DropHold : public EngineLoop {
protected:
    // Both helpers count over the whole test, re-sends included, because the list of forced drops
    // is not cleared in between.
    int releases() {
        return static_cast<int>(
            std::count(engine().forcedDrops.begin(), engine().forcedDrops.end(), false));
    }
    int forces() {
        return static_cast<int>(
            std::count(engine().forcedDrops.begin(), engine().forcedDrops.end(), true));
    }
};

TEST_F(DropHold, PointerAndKeyboardHoldTogetherAndTheLastReleaseEndsItWithResendsEverySecond) {
    harness_.clearAnnouncements();
    model().beginForcedDrop(Source::pointer);
    model().beginForcedDrop(Source::keyboard);
    EXPECT_TRUE(model().isDropHeld());
    EXPECT_EQ(engine().forcedDrops, std::vector<bool>{true}) << "the second holder sends nothing";
    // The loop is not running in this test, so the re-send timer is the only one in the scheduler.
    EXPECT_EQ(harness_.scheduler().timerCount(), 1) << "one re-send timer";

    harness_.advance(0.5);
    EXPECT_EQ(forces(), 1);
    harness_.advance(0.5);
    EXPECT_EQ(forces(), 2) << "re-sent 1 s after the hold began";

    model().endForcedDrop(Source::pointer);
    EXPECT_TRUE(model().isDropHeld());
    // Releasing one of two holders leaves the re-send rhythm alone: the third message comes 2 s
    // after the hold began.
    harness_.advance(1.0);
    EXPECT_EQ(forces(), 3);
    EXPECT_EQ(releases(), 0);

    model().endForcedDrop(Source::keyboard);
    EXPECT_FALSE(model().isDropHeld());
    EXPECT_EQ(engine().forcedDrops.back(), false);
    EXPECT_EQ(harness_.scheduler().timerCount(), 0);
    harness_.advance(3.0);
    // Releasing a source that no longer holds changes nothing, so the number of releases stays at
    // one.
    model().endForcedDrop(Source::keyboard);
    EXPECT_EQ(forces(), 3);
    EXPECT_EQ(releases(), 1);
    // One announcement for the start of the hold and one for its end. Neither the second holder
    // nor the re-sends announce anything.
    EXPECT_EQ(harness_.announcementCount(AppModel::Field::isDropHeld), 2);
}

TEST_F(DropHold, AMenuDropHoldsForOneSecondFromItsFirstChoice) {
    model().triggerMenuDrop();
    harness_.advance(0.5);
    model().triggerMenuDrop(); // neither extended nor restarted
    // The clock is at 0.99 s here and at 1.01 s after the next step. Had the second choice
    // restarted the second, the drop would last until 1.5 s.
    harness_.advance(0.49);
    EXPECT_TRUE(model().isDropHeld());
    harness_.advance(0.02);
    EXPECT_FALSE(model().isDropHeld());
    EXPECT_EQ(releases(), 1);
    // Both the re-send timer and the one that ends the menu drop are gone.
    EXPECT_EQ(harness_.scheduler().timerCount(), 0);
}

TEST_F(DropHold, AMenuDropWhileThePointerHoldsLeavesTheDropToThePointer) {
    model().beginForcedDrop(Source::pointer);
    model().triggerMenuDrop();
    // Well past the menu's second, which ends at 1.0 s. Only the menu's own entry is removed from
    // the sources, and the engine gets no release while the pointer remains.
    harness_.advance(1.5);
    EXPECT_TRUE(model().isDropHeld());
    EXPECT_EQ(model().dropHoldSources(), std::set<Source>{Source::pointer});
    EXPECT_EQ(releases(), 0);
    model().endForcedDrop(Source::pointer);
    EXPECT_FALSE(model().isDropHeld());
    EXPECT_EQ(releases(), 1);
}

TEST_F(DropHold, AMenuDropEndsOnlyItsOwnHoldAndStoppingTheLoopEndsEveryHoldAtOnce) {
    model().triggerMenuDrop();
    harness_.advance(0.5);
    // The loop was not started in this test, and stopping it still releases the hold at once, half
    // a second before the menu drop would have ended by itself.
    model().stopEngineLoop();
    EXPECT_FALSE(model().isDropHeld());
    EXPECT_EQ(engine().forcedDrops, (std::vector<bool>{true, false}));

    harness_.advance(0.2);
    model().triggerMenuDrop(); // at 0.7 s
    // The clock is at 1.2 s, past the 1.0 s at which the first menu drop was due to end. Its
    // leftover end must not release the second one, which lasts from 0.7 s to 1.7 s.
    harness_.advance(0.5);
    EXPECT_TRUE(model().isDropHeld()) << "the first menu drop's second is over, not this one's";
    // Now 1.8 s, after the second drop's own end.
    harness_.advance(0.6);
    EXPECT_FALSE(model().isDropHeld());
    // One release from stopping the loop and one from the second menu drop running out.
    EXPECT_EQ(releases(), 2);

    // A pointer hold ends with the loop; its later release finds nothing to end.
    model().beginForcedDrop(Source::pointer);
    model().stopEngineLoop();
    EXPECT_FALSE(model().isDropHeld());
    // A copy, not a reference: the comparison after the late release needs the list as it was
    // before.
    const std::vector<bool> told = engine().forcedDrops;
    EXPECT_EQ(told.back(), false);
    model().endForcedDrop(Source::pointer);
    EXPECT_EQ(engine().forcedDrops, told);
}

} // namespace
} // namespace harlune
