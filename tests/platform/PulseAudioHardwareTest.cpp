// Against the private PulseAudio daemon of scripts/services/pulseaudio.sh.

#include "platform/PulseAudioHardware.h"
#include "support/EventLoop.h"
#include "support/PulseHardwareFixture.h"
#include "support/PulseTestDaemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace harlune {
namespace {

// Asks the hardware for its present list on each call, so a test can use it before and after a
// device appears or goes. The record is returned as a copy and stays usable when the device is
// gone.
std::optional<AudioSourceRecord> findSource(AudioHardware& hardware, const QString& name) {
    for (const AudioSourceRecord& source : hardware.sources()) {
        if (source.name == name) {
            return source;
        }
    }
    return std::nullopt;
}

using PulseAudioHardwareTest = test::PulseHardwareFixture;

TEST_F(PulseAudioHardwareTest, DescribesSourcesWithTheirPropertiesAndTheDefaults) {
    test::PulseTestMicrophone mic(QStringLiteral("Harlune Test USB Mic"), 44100);
    ASSERT_TRUE(mic.loaded());

    const auto source = findSource(*hardware, mic.sourceName);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->description, QStringLiteral("Harlune Test USB Mic"));
    EXPECT_EQ(source->properties.value(QStringLiteral("device.bus")), QStringLiteral("usb"));
    EXPECT_EQ(source->channelCount, 2u);
    EXPECT_EQ(source->sampleRate, 44100.0);
    EXPECT_FALSE(source->isMonitor);
    // Looking the source up by its id must give a record equal to the one from the list.
    EXPECT_EQ(hardware->source(source->id), source);

    // PulseAudio gives every sink a monitor source named after it, so the test microphone's sink
    // adds a second source, which must be marked as a monitor.
    const auto monitor = findSource(*hardware, mic.sinkName + QStringLiteral(".monitor"));
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(monitor->isMonitor);

    const QString defaultSink = qEnvironmentVariable("HARLUNE_TEST_PULSE_SINK");
    EXPECT_EQ(hardware->defaultOutputDevice(), (AudioOutputRecord{defaultSink, 48000}));
    const auto defaultInput = hardware->defaultInputDevice();
    ASSERT_TRUE(defaultInput);
    // The default input here is the monitor of the default sink, so the two defaults are checked
    // against the same name.
    EXPECT_EQ(hardware->source(*defaultInput)->name, defaultSink + QStringLiteral(".monitor"));
    EXPECT_TRUE(hardware->serverResamples());
}

TEST_F(PulseAudioHardwareTest, TellsListenersOnTheMainThreadWhenSourcesComeAndGo) {
    QObject context;
    // These are atomic because a notification on the wrong thread is just what the test looks for,
    // and it must be countable without a data race.
    std::atomic<int> notifications{0};
    std::atomic<bool> offMainThread{false};
    const auto listener = hardware->addDeviceListListener(&context, [&] {
        if (QThread::currentThread() != context.thread()) {
            offMainThread = true;
        }
        ++notifications;
    });
    ASSERT_TRUE(listener);

    auto mic = std::make_unique<test::PulseTestMicrophone>(QStringLiteral("Come And Go"));
    ASSERT_TRUE(mic->loaded());
    const QString name = mic->sourceName;
    // Notifications arrive through the event loop, so the test has to pump it before it looks for
    // the new source.
    EXPECT_TRUE(test::processEventsUntil([&] { return notifications > 0; }));
    EXPECT_TRUE(findSource(*hardware, name));

    // Loading the microphone may have raised more than one notification, so the wait after the
    // removal is for a count above this one rather than for a fixed number.
    const int before = notifications;
    mic.reset();
    EXPECT_TRUE(test::processEventsUntil([&] { return notifications > before; }));
    EXPECT_FALSE(findSource(*hardware, name));
    EXPECT_FALSE(offMainThread);
    // The callback refers to local variables, so it is removed before they go out of scope.
    hardware->removeDeviceListListener(*listener);
}

// Every fragment as it comes (0), or whole hops gathered by the stream (512): the same frames,
// none lost, none repeated, in order.
class PulseRecordStreamDeliveryTest : public test::PulseHardwareFixture,
                                      public ::testing::WithParamInterface<std::uint32_t> {};

INSTANTIATE_TEST_SUITE_P(DeliveryBlocks, PulseRecordStreamDeliveryTest, ::testing::Values(0U, 512U),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                             // googletest accepts only letters, digits and underscores in these
                             // suffixes, and each must be unique.
                             return info.param == 0 ? std::string("EveryFragment")
                                                    : std::string("WholeHops");
                         });

TEST_P(PulseRecordStreamDeliveryTest, ARecordStreamDeliversFloatFramesAtTheSourcesRate) {
    test::PulseTestMicrophone mic(QStringLiteral("Tone Mic"), 44100);
    ASSERT_TRUE(mic.loaded());
    const auto source = findSource(*hardware, mic.sourceName);
    ASSERT_TRUE(source);

    auto stream = hardware->createRecordStream();
    ASSERT_TRUE(stream->hasInputUnit());
    ASSERT_EQ(stream->setCurrentDevice(source->id), 0);
    const auto format = stream->inputFormat();
    // The stream reports the source's own 44.1 kHz and two channels, although the tone is played
    // at 48 kHz.
    ASSERT_EQ(format, (AudioStreamFormat{44100, 2}));

    // The receiver fills the sample list while the test thread searches it, so both take this
    // lock.
    std::mutex mutex;
    std::vector<float> left; // channel 0 of every frame, holes as silence
    std::atomic<bool> stopped{false};
    std::atomic<int> lateCalls{0};
    std::atomic<bool> wrongChannels{false};
    stream->setReceiver(*format, [&](const AudioInputFragment& fragment) {
        if (stopped) {
            ++lateCalls;
        }
        // The loop below steps through the samples two at a time, so a fragment with another
        // channel count is noted and left unread.
        if (fragment.channelCount != 2) {
            wrongChannels = true;
            return;
        }
        std::lock_guard lock(mutex);
        for (std::uint32_t f = 0; f < fragment.frameCount; ++f) {
            // Samples are interleaved, so index f * 2 is the first channel. A fragment without
            // samples is a hole; it is filled with silence because leaving it out would pull later
            // samples forward and distort the pitch measured below.
            left.push_back(fragment.samples != nullptr ? fragment.samples[f * 2] : 0.0f);
        }
    });
    stream->setDeliveryBlock(GetParam());
    ASSERT_EQ(stream->start(), std::nullopt);
    EXPECT_TRUE(stream->isRunning());

    // A 1 kHz tone played at 48 kHz into the sink; the source hands it on at 44.1 kHz.
    test::PulseTonePlayer tone(mic.sinkName, 1000.0, 3.0);
    ASSERT_TRUE(tone.started());

    constexpr size_t kSettle = 4096;  // frames skipped after the tone starts
    constexpr size_t kWindow = 22050; // half a second at 44.1 kHz
    // Returns the first frame louder than 0.05, which skips the silence before the tone. It reads
    // the list without locking, so the caller must hold the mutex.
    auto toneStart = [&]() -> std::optional<size_t> {
        for (size_t i = 0; i < left.size(); ++i) {
            if (std::fabs(left[i]) > 0.05f) {
                return i;
            }
        }
        return std::nullopt;
    };
    // The first audio can take up to about 2 s to arrive.
    const bool captured = test::processEventsUntil(
        [&] {
            std::lock_guard lock(mutex);
            const auto start = toneStart();
            // Waits for 4096 + 22050 = 26146 frames from the start of the tone, about 0.59 s at
            // 44.1 kHz, so the whole window lies inside the recording.
            return start && left.size() >= *start + kSettle + kWindow;
        },
        8000);
    stream->stop();
    // Set directly after stop returns, so a receiver call from here on counts as late.
    stopped = true;
    EXPECT_FALSE(stream->isRunning());
    ASSERT_TRUE(captured) << "no tone arrived from the source";
    EXPECT_FALSE(wrongChannels);

    std::lock_guard lock(mutex);
    // The start can be read without a check, because the assertion above ensured that a tone was
    // found.
    const size_t from = *toneStart() + kSettle;
    int crossings = 0;
    for (size_t i = from + 1; i < from + kWindow; ++i) {
        // A change of sign between neighbouring samples is one crossing. Over half a second the
        // formula below gives a frequency equal to the number of crossings, so its tolerance of 10
        // Hz allows ten too many or too few.
        if ((left[i - 1] < 0.0f) != (left[i] < 0.0f)) {
            ++crossings;
        }
    }
    // Two crossings per period: 1000 Hz over half a second at the source's own rate. At any
    // other rate the tone would read as another pitch (48 kHz frames: about 919 Hz).
    EXPECT_NEAR(crossings / 2.0 / 0.5, 1000.0, 10.0);

    // The condition never holds, so this runs the event loop for the full 100 ms and gives a late
    // delivery time to show itself.
    test::processEventsUntil([] { return false; }, 100);
    EXPECT_EQ(lateCalls, 0);
}

TEST_F(PulseAudioHardwareTest, UnloadingTheSourceEndsTheStreamAsAConfigurationChange) {
    auto mic = std::make_unique<test::PulseTestMicrophone>(QStringLiteral("Unplugged Mic"));
    ASSERT_TRUE(mic->loaded());
    const auto source = findSource(*hardware, mic->sourceName);
    ASSERT_TRUE(source);

    auto stream = hardware->createRecordStream();
    ASSERT_EQ(stream->setCurrentDevice(source->id), 0);
    int changes = 0;
    // Starts as true so that the check below passes only if the handler ran and found the stream
    // already stopped.
    bool runningAtChange = true;
    stream->setConfigurationChangeHandler([&] {
        ++changes;
        runningAtChange = stream->isRunning();
    });
    // The receiver ignores its input: the test needs a running stream, not its audio.
    stream->setReceiver(*stream->inputFormat(), [](const AudioInputFragment&) {});
    ASSERT_EQ(stream->start(), std::nullopt);

    // Only the source is unloaded while the microphone object stays, so the stream loses its
    // device in the middle of recording.
    ASSERT_TRUE(mic->source->unload());
    ASSERT_TRUE(test::processEventsUntil([&] { return changes > 0; }));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(runningAtChange);
    EXPECT_FALSE(stream->isRunning());

    // A stop afterwards, and the stream's end, raise no further change.
    stream->stop();
    test::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(changes, 1);
}

TEST_F(PulseAudioHardwareTest, StopRaisesNoConfigurationChange) {
    test::PulseTestMicrophone mic(QStringLiteral("Stopped Mic"));
    ASSERT_TRUE(mic.loaded());
    const auto source = findSource(*hardware, mic.sourceName);
    ASSERT_TRUE(source);
    auto stream = hardware->createRecordStream();
    ASSERT_EQ(stream->setCurrentDevice(source->id), 0);
    int changes = 0;
    stream->setConfigurationChangeHandler([&] { ++changes; });
    stream->setReceiver(*stream->inputFormat(), [](const AudioInputFragment&) {});
    ASSERT_EQ(stream->start(), std::nullopt);
    stream->stop();
    // The stream is destroyed before the wait, so a change raised by its end, and not only by the
    // stop, would be counted as well.
    stream.reset();
    test::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(changes, 0);
}

TEST_F(PulseAudioHardwareTest, AStreamWhoseSourceIsGoneDoesNotStart) {
    auto mic = std::make_unique<test::PulseTestMicrophone>(QStringLiteral("Gone Mic"));
    ASSERT_TRUE(mic->loaded());
    const auto source = findSource(*hardware, mic->sourceName);
    ASSERT_TRUE(source);

    auto stream = hardware->createRecordStream();
    ASSERT_EQ(stream->setCurrentDevice(source->id), 0);
    stream->setReceiver(*stream->inputFormat(), [](const AudioInputFragment&) {});
    // The source goes away after the stream has chosen it but before the start, so the failure has
    // to come from start itself.
    mic.reset();

    const auto error = stream->start();
    ASSERT_TRUE(error);
    EXPECT_NE(error->code, 0);
    EXPECT_TRUE(error->description.startsWith(QStringLiteral("Audio input could not start: ")))
        << error->description.toStdString();
    EXPECT_FALSE(stream->isRunning());

    auto other = hardware->createRecordStream();
    // A new stream refuses the old id as soon as it is chosen, and a lookup by that id finds
    // nothing.
    EXPECT_NE(other->setCurrentDevice(source->id), 0);
    EXPECT_FALSE(hardware->source(source->id));
}

} // namespace
} // namespace harlune
