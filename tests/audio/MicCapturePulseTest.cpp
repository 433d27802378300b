// The live capture against the private PulseAudio daemon of scripts/services/pulseaudio.sh: a
// generated tone played into a USB-looking microphone's sink, the microphone going away during a
// capture, and an unknown device.

#include "audio/MicCapture.h"
#include "audio/RecordingTestSupport.h"
#include "support/EventLoop.h"
#include "support/PulseHardwareFixture.h"
#include "support/PulseTestDaemon.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace harlune {
namespace {

class MicCapturePulseTest : public test::PulseHardwareFixture {
protected:
    void SetUp() override {
        PulseHardwareFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(folder.isValid());
        capture = makeCapture();
    }

    // A capture as the application makes it, over the daemon and the real clock and run loop.
    std::unique_ptr<MicCapture> makeCapture() {
        return std::make_unique<MicCapture>(
            AudioInputDeviceConfigurator::Environment{*hardware, SteadyClock::shared(),
                                                      QtRunLoop::shared()},
            std::nullopt, 44100);
    }

    void TearDown() override {
        if (capture) {
            capture->stop();
        }
    }

    void startRecording() {
        capture->recording().start(static_cast<std::int64_t>(capture->sampleRate()),
                                   capture->recordingChannels(),
                                   QUrl::fromLocalFile(folder.path()));
        ASSERT_TRUE(capture->recording().isRecording())
            << capture->recording().message().value_or(QString()).toStdString();
    }

    QTemporaryDir folder;
    std::unique_ptr<MicCapture> capture;
};

TEST_F(MicCapturePulseTest, ATonePlayedIntoTheMicrophoneShowsInItsBand) {
    enum class Band { low, mid, high };
    struct Case {
        const char* name;
        double hz;
        Band band;
    };
    const Case cases[] = {
        {"100 Hz lies in the low band", 100, Band::low},
        {"1 kHz lies in the mid band", 1000, Band::mid},
        {"8 kHz lies in the high band", 8000, Band::high},
    };
    // The first audio takes about 2 s to arrive, so every case captures its own microphone at
    // the same time.
    struct Run {
        const Case& c;
        std::unique_ptr<test::PulseTestMicrophone> mic;
        std::unique_ptr<MicCapture> capture;
        std::unique_ptr<test::PulseTonePlayer> tone;
        std::vector<MicHop> hops;
        std::optional<size_t> heard; // the first hop that carries the tone
    };
    std::vector<Run> runs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run& run = runs.emplace_back(Run{c, nullptr, nullptr, nullptr, {}, std::nullopt});
        // The sink runs at 48 kHz; the microphone hands its audio on at 44.1 kHz.
        run.mic = std::make_unique<test::PulseTestMicrophone>(
            QStringLiteral("Harlune USB Microphone"), 44100);
        ASSERT_TRUE(run.mic->loaded());
        run.capture = makeCapture();
        ASSERT_EQ(run.capture->start(run.mic->sourceName), std::nullopt);
        EXPECT_EQ(run.capture->sampleRate(), 44100.0);
        EXPECT_EQ(run.capture->recordingChannels(), 2);
    }
    for (Run& run : runs) {
        run.tone = std::make_unique<test::PulseTonePlayer>(run.mic->sinkName, run.c.hz, 3.0);
        ASSERT_TRUE(run.tone->started()) << run.c.name;
    }

    // The smoothed spectrum needs a few hops to settle once the tone is there.
    constexpr size_t kSettleHops = 24;
    const auto settled = [&](Run& run) {
        for (MicHop& hop : run.capture->drainPendingHops()) {
            const bool loud = std::any_of(hop.samples.begin(), hop.samples.end(),
                                          [](float s) { return std::fabs(s) > 0.1f; });
            if (!run.heard && loud) {
                run.heard = run.hops.size();
            }
            run.hops.push_back(std::move(hop));
        }
        return run.heard && run.hops.size() >= *run.heard + kSettleHops;
    };
    test::processEventsUntil(
        [&] {
            bool all = true;
            for (Run& run : runs) {
                all = settled(run) && all;
            }
            return all;
        },
        8000);

    for (Run& run : runs) {
        SCOPED_TRACE(run.c.name);
        ASSERT_TRUE(run.heard && run.hops.size() >= *run.heard + kSettleHops)
            << "the tone did not arrive from the microphone (" << run.hops.size() << " hops)";
        for (const MicHop& hop : run.hops) {
            EXPECT_EQ(hop.dt, 512.0 / 44100.0);
            EXPECT_EQ(hop.sampleRate, 44100.0);
            EXPECT_EQ(hop.samples.size(), 512u);
        }
        // Levels are means of per-bin dB over wide bands, so a pure tone lifts its band by a few
        // dB only; the bands it misses stay at the silent floor of -120 dB.
        const BandDecibelLevels& levels = run.hops.back().levels;
        EXPECT_EQ(run.capture->bandLevels(), levels);
        const double toneBand = run.c.band == Band::low   ? levels.low
                                : run.c.band == Band::mid ? levels.mid
                                                          : levels.high;
        for (double band : {levels.low, levels.mid, levels.high}) {
            if (band != toneBand) {
                EXPECT_LT(band, -118.0);
                EXPECT_GT(toneBand, band + 1.0);
            }
        }
        run.capture->stop();
    }
}

TEST_F(MicCapturePulseTest, UnloadingTheMicrophoneStopsTheCaptureAndItsRecording) {
    test::PulseTestMicrophone mic(QStringLiteral("Unplugged Mic"));
    ASSERT_TRUE(mic.loaded());
    ASSERT_EQ(capture->start(mic.sourceName), std::nullopt);
    ASSERT_TRUE(capture->isCapturing());
    startRecording();

    ASSERT_TRUE(mic.source->unload());
    EXPECT_TRUE(test::processEventsUntil([&] { return !capture->isCapturing(); }))
        << "the capture kept running after its source went away";
    EXPECT_EQ(capture->activeDeviceUID(), std::nullopt);
    EXPECT_TRUE(capture->pendingHops().empty());
    EXPECT_EQ(capture->bandLevels(), BandDecibelLevels{});
    EXPECT_FALSE(capture->recording().isRecording());
    EXPECT_EQ(capture->recording().message(), MicCapture::inputStoppedReason);
    EXPECT_EQ(capture->recording().errorMessage(), MicCapture::inputStoppedReason);
}

TEST_F(MicCapturePulseTest, AnUnknownDeviceIsNotFoundAndStopsTheRunningCapture) {
    test::PulseTestMicrophone mic(QStringLiteral("Running Mic"));
    ASSERT_TRUE(mic.loaded());
    ASSERT_EQ(capture->start(mic.sourceName), std::nullopt);
    startRecording();

    const QString unknown = test::uniquePulseName(QStringLiteral("harlune_missing_mic"));
    const auto error = capture->start(unknown);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              QStringLiteral("Audio input device not found (") + unknown + QStringLiteral(")"));
    EXPECT_FALSE(capture->isCapturing());
    EXPECT_EQ(capture->recording().message(), MicCapture::inputStoppedReason);
}

} // namespace
} // namespace harlune
