// The live capture over the fake hardware: what a start binds and records in, the hand-off of
// hops to the main thread, the stop and restart rules, the queue's cap, errors and configuration
// changes.

#include "audio/MicCapture.h"
#include "audio/RecordingTestSupport.h"
#include "audio/Signals.h"
#include "support/FakeAudioHardware.h"
#include "support/ManualClock.h"
#include "support/ManualRunLoop.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace harlune {
namespace {

using test::FakeRecordStream;

// Drives a MicCapture over fake hardware, a manual clock and a manual run loop, so the tests need
// no sound server and no real waiting. A typical test starts the capture, pushes interleaved
// frames into the newest fake stream with deliver(), and then calls runPostedTasks() so that hops
// and configuration changes reach the main thread. Checks made before that call show what must
// still be waiting, checks after it show the result. The fixture's source runs at 48 kHz while the
// capture is built with 44100, so a rate not taken over from the device is noticed.
constexpr AudioDeviceID kMicID = 7;
const QString kMicUID = QStringLiteral("alsa_input.usb-mic");

// Runs every task posted to the main thread so far, and the tasks those post.
void runPostedTasks() {
    // Needs no running event loop, since sendPostedEvents() hands out this thread's queued events
    // directly. The later rounds pick up whatever an earlier round left queued.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
    }
}

// `frames` interleaved frames whose channel c holds `values[c]` on every frame.
std::vector<float> constantFrames(const std::vector<float>& values, int frames) {
    // The result holds values.size() * frames samples: {0.5, -0.5} over 300 frames gives 600
    // floats, alternating left and right.
    std::vector<float> samples;
    samples.reserve(values.size() * static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        samples.insert(samples.end(), values.begin(), values.end());
    }
    return samples;
}

// A hop told apart from others by its onset.
MicHop numberedHop(int number) {
    // The samples stay unset, so such a hop suits tests that hand batches straight to publish()
    // and look at order and levels only.
    MicHop hop;
    hop.levels.onset = number;
    hop.dt = 512.0 / 44100.0;
    return hop;
}

class MicCaptureTest : public ::testing::Test {
protected:
    // The default input is what a start without a UID binds. The counter is connected without a
    // context object, so it runs at once inside the emitting call and needs no posted task.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        hardware.addSource(test::fakeSource(kMicID, kMicUID, QStringLiteral("USB Mic"),
                                            QStringLiteral("usb"), 2, 48000));
        hardware.setDefaultInput(kMicID);
        hardware.setServerResamples(true);
        QObject::connect(&capture, &MicCapture::bandLevelsChanged, [this] { ++levelChanges; });
    }

    // Streams are numbered in the order they were made. A restart adds one, so stream(0) still
    // reaches the stream that was replaced.
    FakeRecordStream& stream(size_t index) const { return *hardware.streams().at(index); }
    // Valid only once a start has created a stream, because back() on an empty list is undefined.
    FakeRecordStream& latestStream() const { return *hardware.streams().back(); }

    // Call it after a successful start: the file takes the rate and channel count the capture has
    // at that moment. A failed ASSERT here leaves only this helper, not the calling test.
    void startRecording() {
        capture.recording().start(static_cast<std::int64_t>(capture.sampleRate()),
                                  capture.recordingChannels(), QUrl::fromLocalFile(folder.path()));
        ASSERT_TRUE(capture.recording().isRecording());
    }

    // Delivers `hops` hops of a 1 kHz-ish tone on the latest stream, one callback per hop.
    void deliverHops(int hops, int channels = 2) {
        // The mono tone is copied to every channel, so mixing the channels down gives the tone
        // back. For two stereo hops that is 1024 mono samples, 2048 floats, and the second
        // callback starts at float 512 * 2 = 1024. Whole multiples of 512 leave no remainder in
        // the chunker, and `channels` has to match the format the stream was asked for.
        const std::vector<float> mono = test::binSine(43, 0.5, 512 * hops);
        std::vector<float> frames;
        for (float sample : mono) {
            frames.insert(frames.end(), static_cast<size_t>(channels), sample);
        }
        for (int h = 0; h < hops; ++h) {
            latestStream().deliver(frames.data() + static_cast<size_t>(h) * 512 * channels, 512,
                                   static_cast<std::uint32_t>(channels));
        }
    }

    // Leaves the recording out, since some tests stop a capture that never recorded. Those that
    // did record add expectRecordingEndedWithTheReason().
    void expectStopped() const {
        EXPECT_FALSE(capture.isCapturing());
        EXPECT_TRUE(capture.pendingHops().empty());
        EXPECT_EQ(capture.bandLevels(), BandDecibelLevels{});
        EXPECT_EQ(capture.activeDeviceUID(), std::nullopt);
    }

    // The reason has to appear as the error as well as the message, so a lost input is reported as
    // a failure of the recording.
    void expectRecordingEndedWithTheReason() {
        EXPECT_FALSE(capture.recording().isRecording());
        EXPECT_EQ(capture.recording().message(), MicCapture::inputStoppedReason);
        EXPECT_EQ(capture.recording().errorMessage(), MicCapture::inputStoppedReason);
    }

    // The order of these members matters: the run loop and the hardware are built from the clock,
    // and the capture from all three. Destruction runs in reverse, so the capture goes while they
    // still exist.
    QTemporaryDir folder;
    test::ManualClock clock;
    test::ManualRunLoop runLoop{clock};
    test::FakeAudioHardware hardware{&clock};
    MicCapture capture{{hardware, clock, runLoop}, std::nullopt, 44100};
    int levelChanges = 0;
};

// Construction alone opens no stream. Until a start reads a device, the rate is the constructor's
// argument and the channel count is 1.
TEST_F(MicCaptureTest, StartsStoppedWithTheConstructorsRate) {
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_EQ(capture.sampleRate(), 44100.0);
    EXPECT_EQ(capture.recordingChannels(), 1);
    EXPECT_EQ(capture.bandLevels(), BandDecibelLevels{});
    EXPECT_TRUE(capture.pendingHops().empty());
    EXPECT_TRUE(hardware.streams().empty());
}

TEST_F(MicCaptureTest, StartBindsTheDeviceAndCapturesInItsFormat) {
    ASSERT_EQ(capture.start(kMicUID), std::nullopt);

    EXPECT_TRUE(capture.isCapturing());
    EXPECT_EQ(capture.activeDeviceUID(), kMicUID);
    EXPECT_EQ(capture.sampleRate(), 48000.0);
    EXPECT_EQ(capture.recordingChannels(), 2);
    ASSERT_EQ(hardware.streams().size(), 1u);
    EXPECT_EQ(stream(0).boundDevice(), kMicID);
    EXPECT_EQ(stream(0).receiverFormat(), (AudioStreamFormat{48000, 2}));
    EXPECT_TRUE(stream(0).isRunning());

    // Without a UID the system default input is bound, and the active UID stays absent.
    ASSERT_EQ(capture.start(), std::nullopt);
    EXPECT_TRUE(capture.isCapturing());
    EXPECT_EQ(capture.activeDeviceUID(), std::nullopt);
    // The restart made a second stream. With no UID given, kMicID here comes from the default
    // input chosen in SetUp().
    EXPECT_EQ(stream(1).boundDevice(), kMicID);
}

TEST_F(MicCaptureTest, HopsReachTheQueueOnTheMainThreadInOrder) {
    ASSERT_EQ(capture.start(kMicUID), std::nullopt);
    // Counts from here on, so that changes the start itself may signal do not blur the checks
    // below.
    levelChanges = 0;

    // One callback that completes three hops posts one batch: one change of the levels, which
    // are the third hop's.
    const std::vector<float> mono = test::binSine(43, 0.5, 3 * 512 + 100);
    // 3 * 512 + 100 = 1636 frames: three full hops, with 100 frames left over in the chunker for
    // the next callback.
    std::vector<float> frames;
    for (float sample : mono) {
        frames.insert(frames.end(), {sample, sample});
    }
    latestStream().deliver(frames.data(), static_cast<std::uint32_t>(mono.size()), 2);
    EXPECT_TRUE(capture.pendingHops().empty()) << "hops must wait for the main thread";
    runPostedTasks();

    ASSERT_EQ(capture.pendingHops().size(), 3u);
    EXPECT_EQ(levelChanges, 1);
    EXPECT_EQ(capture.bandLevels(), capture.pendingHops()[2].levels);
    for (size_t h = 0; h < 3; ++h) {
        const MicHop& hop = capture.pendingHops()[h];
        // The duration follows the device's rate: 512 / 48000 is about 10.7 ms, where the
        // constructor's 44100 would give about 11.6 ms.
        EXPECT_EQ(hop.dt, 512.0 / 48000.0);
        EXPECT_EQ(hop.sampleRate, 48000.0);
        // Both channels carry the same sample, so their mean is that sample and the comparison can
        // be exact.
        EXPECT_EQ(hop.samples,
                  std::vector<float>(mono.begin() + 512 * h, mono.begin() + 512 * (h + 1)));
    }

    // A callback that completes no hop posts nothing; the 100 carried frames and 412 more make
    // the fourth hop.
    latestStream().deliver(frames.data(), 400, 2);
    runPostedTasks();
    EXPECT_EQ(levelChanges, 1);
    // 100 + 400 = 500 frames were waiting, and these 12 bring the count to 512.
    latestStream().deliver(frames.data(), 12, 2);
    runPostedTasks();
    EXPECT_EQ(levelChanges, 2);

    const std::vector<MicHop> drained = capture.drainPendingHops();
    EXPECT_EQ(drained.size(), 4u);
    EXPECT_TRUE(capture.pendingHops().empty());
    EXPECT_TRUE(capture.drainPendingHops().empty());
    EXPECT_TRUE(capture.isCapturing());
}

TEST_F(MicCaptureTest, WithAHopQueueHopsSkipTheMainThreadAndAStopLetsThemGo) {
    auto queue = std::make_shared<HopQueue>();
    // Set before the start, so the start marks this queue as capturing and the stream's hops go to
    // it instead of pendingHops().
    capture.setHopQueue(queue);
    ASSERT_EQ(capture.start(kMicUID), std::nullopt);
    EXPECT_TRUE(queue->isCapturing());
    deliverHops(2);
    // Nothing waits for the main thread: the hops are in the queue before it turns.
    std::vector<MicHop> drained;
    queue->drain(drained);
    ASSERT_EQ(drained.size(), 2u);
    EXPECT_EQ(drained[0].dt, 512.0 / 48000.0);
    runPostedTasks();
    EXPECT_TRUE(capture.pendingHops().empty());

    // A hop still queued when the input changes is of the input before: the next start's
    // consumer never sees it.
    deliverHops(1);
    ASSERT_EQ(capture.start(kMicUID), std::nullopt);
    deliverHops(1);
    drained.clear();
    queue->drain(drained);
    // Two hops were delivered since the last drain, one on each side of the restart, and only the
    // later one may remain.
    EXPECT_EQ(drained.size(), 1u);
    capture.stop();
    EXPECT_FALSE(queue->isCapturing());
}

TEST_F(MicCaptureTest, TheChannelCountChoosesTheMixedAndRecordedChannels) {
    constexpr AudioDeviceID kInterfaceID = 9;
    const QString interfaceUID = QStringLiteral("alsa_input.usb-eight");
    hardware.addSource(test::fakeSource(kInterfaceID, interfaceUID, QStringLiteral("Eight"),
                                        QStringLiteral("usb"), 8, 48000));
    // Channels 0 and 1 differ from the six others, so each mix has its own value.
    const std::vector<float> frames =
        constantFrames({0.5f, 0.25f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f}, 512);

    // The expected mixes are plain means: (0.5 + 0.25) / 2 = 0.375 for two channels and (0.5 +
    // 0.25 + 6 * 0.125) / 8 = 0.1875 for eight. All these values are exact in binary, so the
    // floats can be compared for equality.
    struct Case {
        const char* name;
        std::optional<std::int64_t> channelCount;
        std::int64_t recordingChannels;
        float mono;
    };
    const Case cases[] = {
        {"two leading channels", 2, 2, 0.375f},
        {"absent: all eight", std::nullopt, 8, 0.1875f},
        {"below one counts as absent", 0, 8, 0.1875f},
        {"more than the device has: all of them", 12, 8, 0.1875f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(capture.start(interfaceUID, c.channelCount), std::nullopt);
        EXPECT_EQ(capture.recordingChannels(), c.recordingChannels);
        // The stream delivers all eight channels whatever count was asked for; the count narrows
        // only the mix and the recording.
        EXPECT_EQ(latestStream().receiverFormat(), (AudioStreamFormat{48000, 8}));
        latestStream().deliver(frames.data(), 512, 8);
        runPostedTasks();
        // Each case restarts the running capture, which empties the queue, so exactly one hop is
        // there.
        ASSERT_EQ(capture.pendingHops().size(), 1u);
        EXPECT_EQ(capture.pendingHops()[0].samples, std::vector<float>(512, c.mono));
    }
}

TEST_F(MicCaptureTest, AFormatWithoutARateFallsBackTo44100) {
    // The source's rate cannot be read, so the stream's own format counts, and it has no rate.
    hardware.removeSource(kMicID);
    hardware.addSource(
        test::fakeSource(kMicID, kMicUID, QStringLiteral("USB Mic"), QStringLiteral("usb"), 2, 0));
    // The next stream the hardware creates is this one, which lets a test set its behaviour before
    // the start.
    hardware.nextStream = std::make_shared<FakeRecordStream>();
    hardware.nextStream->reportedInputFormat = AudioStreamFormat{0, 2};

    ASSERT_EQ(capture.start(kMicUID), std::nullopt);
    EXPECT_EQ(capture.sampleRate(), 44100.0);
    // The stream is asked for the rate the hops are measured in.
    EXPECT_EQ(latestStream().receiverFormat(), (AudioStreamFormat{44100, 2}));
    deliverHops(1);
    runPostedTasks();
    ASSERT_EQ(capture.pendingHops().size(), 1u);
    EXPECT_EQ(capture.pendingHops()[0].dt, 512.0 / 44100.0);
}

TEST_F(MicCaptureTest, EveryCallbackReachesARunningRecordingHolesAsSilence) {
    ASSERT_EQ(capture.start(kMicUID), std::nullopt);
    startRecording();
    // The URL is copied while the recording runs, so the file can still be found after the stop.
    const QUrl part = *capture.recording().firstFile();

    const std::vector<float> frames = constantFrames({0.5f, -0.5f}, 300);
    latestStream().deliver(frames.data(), 300, 2);
    // Null data with a frame count stands for a hole of 100 frames. It has to take up its time in
    // the file, or everything after it would shift.
    latestStream().deliver(nullptr, 100, 2);
    capture.recording().stop();

    const QByteArray bytes = test::readBytes(part.toLocalFile());
    // Bytes 40 to 43 of the 44-byte WAV header hold the size of the audio data: 300 sounding and
    // 100 silent frames, 2 channels, 3 bytes each, 2400 in all.
    ASSERT_EQ(test::le32(bytes, 40), 400u * 2u * 3u); // 24-bit samples
    // Half of full scale in 24 bits is about 0x400000, and the tolerance of 1 allows for rounding.
    // The index counts samples, not frames, so 2 * 300 is the first sample of the hole and 2 * 399
    // + 1 the last of the file.
    EXPECT_NEAR(test::sample24(bytes, 0), 0x3FFFFF, 1);
    EXPECT_NEAR(test::sample24(bytes, 1), -0x400000, 1);
    EXPECT_EQ(test::sample24(bytes, 2 * 300), 0);
    EXPECT_EQ(test::sample24(bytes, 2 * 399 + 1), 0);
}

TEST_F(MicCaptureTest, StopEndsEverythingEvenWithHopsWaiting) {
    ASSERT_EQ(capture.start(kMicUID), std::nullopt);
    startRecording();
    deliverHops(2);
    runPostedTasks();
    ASSERT_EQ(capture.pendingHops().size(), 2u);
    deliverHops(1); // posted, not yet run

    levelChanges = 0;
    capture.stop();
    expectStopped();
    EXPECT_EQ(levelChanges, 1);
    EXPECT_FALSE(stream(0).isRunning());
    expectRecordingEndedWithTheReason();

    // The hop posted before the stop runs only now. It must be dropped, because publishing it
    // would mark the capture as running again.
    runPostedTasks();
    expectStopped();

    // A second stop is harmless.
    capture.stop();
    expectStopped();
}

TEST_F(MicCaptureTest, ARestartNeverQueuesHopsOfThePreviousStart) {
    ASSERT_EQ(capture.start(kMicUID), std::nullopt);
    startRecording();
    deliverHops(3); // posted by the first stream, still waiting

    // The same device again: a full stop first, so the recording ends too.
    ASSERT_EQ(capture.start(kMicUID), std::nullopt);
    expectRecordingEndedWithTheReason();
    EXPECT_FALSE(stream(0).isRunning());
    // Lets the first stream's three hops run after the restart. Had they been accepted, the queue
    // and the levels below would show them.
    runPostedTasks();
    EXPECT_TRUE(capture.pendingHops().empty());
    EXPECT_EQ(capture.bandLevels(), BandDecibelLevels{});

    // The new stream's chunker starts afresh: one hop from its first 512 frames.
    deliverHops(1);
    runPostedTasks();
    EXPECT_EQ(capture.pendingHops().size(), 1u);
}

TEST_F(MicCaptureTest, TheQueueKeepsTheNewest256Hops) {
    std::vector<MicHop> batch;
    for (int n = 0; n < 300; ++n) {
        batch.push_back(numberedHop(n));
    }
    capture.publish(batch);
    ASSERT_EQ(capture.pendingHops().size(), MicCapture::maximumPendingHops);
    // 300 - 256 = 44 hops were dropped from the front, so numbers 44 to 299 remain.
    EXPECT_EQ(capture.pendingHops().front().levels.onset, 44);
    EXPECT_EQ(capture.pendingHops().back().levels.onset, 299);
    EXPECT_EQ(capture.bandLevels().onset, 299);

    capture.publish({numberedHop(300), numberedHop(301)});
    ASSERT_EQ(capture.pendingHops().size(), MicCapture::maximumPendingHops);
    // Two more hops push out two more, 44 and 45.
    EXPECT_EQ(capture.pendingHops().front().levels.onset, 46);
    EXPECT_EQ(capture.pendingHops().back().levels.onset, 301);

    // Hops that arrive one by one from the stream are capped the same way, oldest first.
    capture.drainPendingHops();
    ASSERT_EQ(capture.start(kMicUID), std::nullopt);
    // Four more than the cap, each in its own callback and not in one large batch.
    deliverHops(260);
    runPostedTasks();
    EXPECT_EQ(capture.pendingHops().size(), MicCapture::maximumPendingHops);
}

TEST_F(MicCaptureTest, PublishAcceptsBatchesAndIgnoresEmptyOnes) {
    capture.publish({});
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_EQ(levelChanges, 0);

    capture.publish({numberedHop(1), numberedHop(2), numberedHop(3)});
    // A published batch marks the capture as running even though no stream was started.
    EXPECT_TRUE(capture.isCapturing());
    EXPECT_EQ(capture.pendingHops().size(), 3u);
    EXPECT_EQ(capture.bandLevels(), numberedHop(3).levels);
    EXPECT_EQ(levelChanges, 1);
}

TEST_F(MicCaptureTest, AFailedStartLeavesTheCaptureStoppedWithTheReason) {
    // `prepare` spoils the stream handed to the second start, so each case fails at a different
    // step: lookup, input unit, binding, starting.
    struct Case {
        const char* name;
        std::optional<QString> uid;
        std::function<void(FakeRecordStream&)> prepare;
        QString description;
    };
    const Case cases[] = {
        {"unknown device", QStringLiteral("no_such_source"), [](FakeRecordStream&) {},
         QStringLiteral("Audio input device not found (no_such_source)")},
        {"no input unit", kMicUID, [](FakeRecordStream& s) { s.inputUnit = false; },
         QStringLiteral("Audio input unit unavailable")},
        {"binding refused", kMicUID, [](FakeRecordStream& s) { s.setDeviceStatus = -3; },
         QStringLiteral("Failed to select audio input device (status -3)")},
        {"stream does not start", kMicUID,
         [](FakeRecordStream& s) {
             s.startError = AudioStreamError{-7, QStringLiteral("Audio input could not start.")};
         },
         QStringLiteral("Audio input could not start.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(capture.start(kMicUID), std::nullopt);
        startRecording();
        deliverHops(1);
        runPostedTasks();
        ASSERT_FALSE(capture.pendingHops().empty());
        FakeRecordStream& running = latestStream();

        // Set only after the good start above, which would otherwise have used up the prepared
        // stream.
        hardware.nextStream = std::make_shared<FakeRecordStream>();
        c.prepare(*hardware.nextStream);
        const auto error = capture.start(c.uid);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), c.description);
        expectStopped();
        EXPECT_FALSE(running.isRunning());
        // Holds whether or not the failed start got as far as creating a stream: the latest is
        // then either the new one or the old one.
        EXPECT_FALSE(latestStream().isRunning());
        expectRecordingEndedWithTheReason();
    }
}

TEST_F(MicCaptureTest, AStreamThatFailsToStartStillSetsTheNewFormat) {
    hardware.addSource(test::fakeSource(9, QStringLiteral("mono_mic"), QStringLiteral("Mono"),
                                        QStringLiteral("pci"), 1, 32000));
    hardware.nextStream = std::make_shared<FakeRecordStream>();
    hardware.nextStream->startError = AudioStreamError{-1, QStringLiteral("No.")};
    // A returned value is the error, so true here means the start failed.
    ASSERT_TRUE(capture.start(QStringLiteral("mono_mic")));
    EXPECT_EQ(capture.sampleRate(), 32000.0);
    EXPECT_EQ(capture.recordingChannels(), 1);
    EXPECT_FALSE(capture.isCapturing());
}

TEST_F(MicCaptureTest, AConfigurationChangeStopsACaptureWhoseStreamStopped) {
    ASSERT_EQ(capture.start(kMicUID), std::nullopt);
    startRecording();

    // The stream keeps running: nothing changes.
    latestStream().postConfigurationChange();
    runPostedTasks();
    EXPECT_TRUE(capture.isCapturing());
    EXPECT_TRUE(capture.recording().isRecording());

    deliverHops(1);
    runPostedTasks();
    ASSERT_FALSE(capture.pendingHops().empty());

    latestStream().endFromServer();
    EXPECT_TRUE(capture.isCapturing()) << "the change is handled on the main thread";
    runPostedTasks();
    expectStopped();
    expectRecordingEndedWithTheReason();

    // The capture never restarts itself.
    EXPECT_EQ(hardware.streams().size(), 1u);
}

TEST_F(MicCaptureTest, AConfigurationChangeOfAReplacedStreamChangesNothing) {
    ASSERT_EQ(capture.start(kMicUID), std::nullopt);
    // The reference outlives the restart because the hardware keeps its earlier streams.
    FakeRecordStream& first = latestStream();
    ASSERT_EQ(capture.start(kMicUID), std::nullopt);
    startRecording();

    first.endFromServer();
    runPostedTasks();
    EXPECT_TRUE(capture.isCapturing());
    EXPECT_TRUE(capture.recording().isRecording());
    capture.stop();
}

TEST_F(MicCaptureTest, HopsAndChangesAfterTheCaptureIsGoneAreDropped) {
    // Held by pointer so it can be destroyed mid-test, while the hardware and its stream live on.
    auto doomed = std::make_unique<MicCapture>(
        AudioInputDeviceConfigurator::Environment{hardware, clock, runLoop}, std::nullopt, 44100);
    ASSERT_EQ(doomed->start(kMicUID), std::nullopt);
    FakeRecordStream& orphan = latestStream();
    deliverHops(1);
    orphan.postConfigurationChange();
    doomed.reset();

    // Teardown silences the stream, so its receiver never runs against the freed capture.
    EXPECT_FALSE(orphan.isRunning());
    // The hop and the change posted before the destruction run here. There is no value to check:
    // the test passes if neither touches the freed capture.
    runPostedTasks();
}

} // namespace
} // namespace harlune
