#include "audio/AudioRecordingWriter.h"
#include "audio/RecordingTestSupport.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using namespace std::chrono;
using test::le32;
using test::readBytes;

// 2024-03-05 07:08:09.250000 UTC
const system_clock::time_point baseTime{microseconds(1709622489250000)};

// A wall clock that moves one second per reading, so every part gets its own predictable name.
struct SteppingClock {
    std::shared_ptr<std::atomic<int>> readings = std::make_shared<std::atomic<int>>(0);
    AudioRecordingWriter::WallClock function() const {
        auto counter = readings;
        return [counter] { return baseTime + seconds(counter->fetch_add(1)); };
    }
    static QString name(int reading) {
        return WAVRecordingFile::partFileName(baseTime + seconds(reading), false);
    }
};

// Collects the failure reports the writer makes on its queue.
struct FailureLog {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<QStringList> reports = std::make_shared<QStringList>();
    AudioRecordingWriter::FailureHandler handler() const {
        return [m = mutex, r = reports](const QString& text) {
            std::lock_guard guard(*m);
            r->append(text);
        };
    }
    QStringList get() const {
        std::lock_guard guard(*mutex);
        return *reports;
    }
};

// Whether a part's data holds `frames` frames of the test tone from `firstFrame` on.
::testing::AssertionResult holdsTone(const QByteArray& bytes, std::int64_t frames,
                                     std::int64_t channels, std::int64_t firstFrame = 0) {
    for (std::int64_t f = 0; f < frames; ++f) {
        for (std::int64_t ch = 0; ch < channels; ++ch) {
            const std::int32_t expected =
                WAVRecordingFile::convertSample(test::toneSample(firstFrame + f, ch));
            const std::int32_t found = test::sample24(bytes, f * channels + ch);
            if (found != expected) {
                return ::testing::AssertionFailure() << "frame " << f << " channel " << ch << ": "
                                                     << found << " instead of " << expected;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class AudioRecordingWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    QUrl folderUrl() const { return QUrl::fromLocalFile(folder_.path()); }
    QString path(const QString& name) const { return QDir(folder_.path()).filePath(name); }

    // Captures `frames` frames of the test tone from one interleaved buffer.
    void captureTone(AudioRecordingWriter& writer, std::int64_t frames, std::int64_t channels) {
        std::vector<float> samples(static_cast<size_t>(frames * channels));
        for (std::int64_t f = 0; f < frames; ++f) {
            for (std::int64_t c = 0; c < channels; ++c) {
                samples[static_cast<size_t>(f * channels + c)] =
                    test::toneSample(toneFrame_ + f, c);
            }
        }
        toneFrame_ += frames;
        const AudioBuffer buffer{static_cast<std::uint32_t>(channels),
                                 static_cast<std::uint32_t>(samples.size() * sizeof(float)),
                                 samples.data()};
        writer.capture(AudioBufferList(&buffer, 1), frames, channels);
    }

    test::TimeZoneGuard zone_{"UTC"};
    QTemporaryDir folder_;
    std::int64_t toneFrame_ = 0;
};

TEST_F(AudioRecordingWriterTest, PartsRollOverWithoutAnEmptyTrailingPart) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> callbacks; // frames per callback
        std::vector<std::uint32_t> partFrames;
    };
    const Case cases[] = {
        {"two and a half parts", {60, 60, 60, 70}, {100, 100, 50}},
        {"one callback across three parts", {250}, {100, 100, 50}},
        {"stop exactly at a boundary", {100, 50, 50}, {100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        toneFrame_ = 0;
        SteppingClock clock;
        // 1000 Hz × 0.1 s: 100 frames per part.
        AudioRecordingWriter writer(0.1, clock.function());
        FailureLog failures;
        auto first = writer.start(QUrl::fromLocalFile(folder.path()), 1000, 2, failures.handler());
        ASSERT_TRUE(first.ok());
        EXPECT_EQ(first.value(),
                  QUrl::fromLocalFile(QDir(folder.path()).filePath(SteppingClock::name(0))));
        for (const std::int64_t frames : c.callbacks) {
            captureTone(writer, frames, 2);
        }
        ASSERT_FALSE(writer.stop());
        EXPECT_TRUE(failures.get().isEmpty());

        QStringList expectedNames;
        for (size_t i = 0; i < c.partFrames.size(); ++i) {
            expectedNames.append(SteppingClock::name(static_cast<int>(i)));
        }
        EXPECT_EQ(test::folderEntries(folder.path()), expectedNames); // no records left
        std::int64_t frame = 0;
        for (size_t i = 0; i < c.partFrames.size(); ++i) {
            const QByteArray bytes =
                readBytes(QDir(folder.path()).filePath(expectedNames[static_cast<int>(i)]));
            ASSERT_EQ(le32(bytes, 40), c.partFrames[i] * 6);
            ASSERT_EQ(bytes.size(), static_cast<int>(44 + c.partFrames[i] * 6));
            // The tone runs on across parts without a lost or repeated frame.
            EXPECT_TRUE(holdsTone(bytes, c.partFrames[i], 2, frame));
            frame += c.partFrames[i];
        }
    }
}

TEST_F(AudioRecordingWriterTest, BuffersMapOntoTheRecordedChannels) {
    // Sample value of buffer b, channel j, frame f.
    const auto value = [](int b, int j, int f) {
        return static_cast<float>((b * 10 + j + 1) / 100.0 + f / 1000.0);
    };
    struct Source {
        int channelCount;
        bool hasData;
        int framesHeld;
    };
    struct Case {
        const char* name;
        std::int64_t channels;
        std::vector<Source> buffers;
        std::vector<std::pair<int, int>> sources; // per channel: {buffer, channel}, {-1,-1} silent
    };
    const Case cases[] = {
        {"first two of an eight-channel buffer", 2, {{8, true, 4}}, {{0, 0}, {0, 1}}},
        {"two mono buffers", 2, {{1, true, 4}, {1, true, 4}}, {{0, 0}, {1, 0}}},
        {"stereo buffer into four channels",
         4,
         {{2, true, 4}},
         {{0, 0}, {0, 1}, {-1, -1}, {-1, -1}}},
        {"buffer without samples keeps its channels silent",
         3,
         {{2, false, 4}, {1, true, 4}},
         {{-1, -1}, {-1, -1}, {1, 0}}},
        {"wider buffer after the last channel is ignored",
         2,
         {{1, true, 4}, {4, true, 4}},
         {{0, 0}, {1, 0}}},
    };
    constexpr int frames = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        SteppingClock clock;
        AudioRecordingWriter writer(3600, clock.function());
        auto first = writer.start(QUrl::fromLocalFile(folder.path()), 48000, c.channels, {});
        ASSERT_TRUE(first.ok());

        std::vector<std::vector<float>> storage;
        std::vector<AudioBuffer> list;
        for (size_t b = 0; b < c.buffers.size(); ++b) {
            const Source& source = c.buffers[b];
            std::vector<float> samples;
            for (int f = 0; f < frames; ++f) {
                for (int j = 0; j < source.channelCount; ++j) {
                    samples.push_back(value(static_cast<int>(b), j, f));
                }
            }
            storage.push_back(std::move(samples));
            list.push_back(
                {static_cast<std::uint32_t>(source.channelCount),
                 static_cast<std::uint32_t>(
                     static_cast<size_t>(source.framesHeld * source.channelCount) * sizeof(float)),
                 source.hasData ? storage.back().data() : nullptr});
        }
        writer.capture(list, frames, c.channels);
        ASSERT_FALSE(writer.stop());

        const QByteArray bytes = readBytes(first.value().toLocalFile());
        ASSERT_EQ(le32(bytes, 40), static_cast<std::uint32_t>(frames * c.channels * 3));
        for (int f = 0; f < frames; ++f) {
            for (int ch = 0; ch < c.channels; ++ch) {
                const auto [b, j] = c.sources[static_cast<size_t>(ch)];
                const std::int32_t expected =
                    b < 0 ? 0 : WAVRecordingFile::convertSample(value(b, j, f));
                EXPECT_EQ(test::sample24(bytes, f * c.channels + ch), expected)
                    << "frame " << f << " channel " << ch;
            }
        }
    }
}

TEST_F(AudioRecordingWriterTest, ShortBufferIsReadOnlyAsFarAsItsByteSize) {
    SteppingClock clock;
    AudioRecordingWriter writer(3600, clock.function());
    auto first = writer.start(folderUrl(), 48000, 2, {});
    ASSERT_TRUE(first.ok());
    // Claims 8 frames but holds 3; the samples after it are poison that must not be read.
    std::vector<float> samples(16, 0.75F);
    for (int i = 6; i < 16; ++i) {
        samples[static_cast<size_t>(i)] = -0.75F;
    }
    const AudioBuffer buffer{2, 6 * sizeof(float), samples.data()};
    writer.capture(AudioBufferList(&buffer, 1), 8, 2);
    ASSERT_FALSE(writer.stop());
    const QByteArray bytes = readBytes(first.value().toLocalFile());
    ASSERT_EQ(le32(bytes, 40), 8U * 6U);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(test::sample24(bytes, i), i < 6 ? WAVRecordingFile::convertSample(0.75F) : 0);
    }
}

TEST_F(AudioRecordingWriterTest, CaptureOutsideARecordingKeepsNothing) {
    SteppingClock clock;
    AudioRecordingWriter writer(3600, clock.function());
    captureTone(writer, 10, 2);
    auto first = writer.start(folderUrl(), 48000, 2, {});
    ASSERT_TRUE(first.ok());
    captureTone(writer, 5, 2);
    ASSERT_FALSE(writer.stop());
    captureTone(writer, 7, 2);
    EXPECT_EQ(le32(readBytes(first.value().toLocalFile()), 40), 5U * 6U);
    EXPECT_EQ(test::folderEntries(folder_.path()), QStringList{SteppingClock::name(0)});
}

TEST_F(AudioRecordingWriterTest, TakenNameGetsMicrosecondsOnceThenFailsWithEEXIST) {
    const auto fixed = [] { return baseTime; };
    const QString plain = WAVRecordingFile::partFileName(baseTime, false);
    const QString micro = WAVRecordingFile::partFileName(baseTime, true);
    ASSERT_EQ(micro, QStringLiteral("REC_2024-03-05_07-08-09.250000.wav"));
    ASSERT_TRUE(test::writeBytes(path(plain), "older part"));
    {
        AudioRecordingWriter writer(3600, fixed);
        auto first = writer.start(folderUrl(), 48000, 2, {});
        ASSERT_TRUE(first.ok());
        EXPECT_EQ(first.value(), QUrl::fromLocalFile(path(micro)));
        ASSERT_FALSE(writer.stop());
    }
    AudioRecordingWriter writer(3600, fixed);
    auto second = writer.start(folderUrl(), 48000, 2, {});
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.failure().platformCode(), EEXIST);
    EXPECT_EQ(readBytes(path(plain)), QByteArray("older part"));
    EXPECT_EQ(test::folderEntries(folder_.path()), (QStringList{micro, plain}));
    // Not recording after a failed start.
    captureTone(writer, 10, 2);
    EXPECT_FALSE(writer.stop());
    EXPECT_EQ(le32(readBytes(path(micro)), 40), 0U);
}

TEST_F(AudioRecordingWriterTest, UnrecordableFormatFailsTheStart) {
    AudioRecordingWriter writer(3600);
    auto first = writer.start(folderUrl(), 48000, 40, {});
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.failure(), RecordingFailure(RecordingError::invalidFormat));
    EXPECT_TRUE(test::folderEntries(folder_.path()).isEmpty());
}

// The data size a part's header gives, read without loading the whole part.
std::uint32_t headerDataBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray header = file.read(44);
    return header.size() == 44 ? le32(header, 40) : 0;
}

// Three channels, so the ring (a whole number of frames, at least 4,000,000 samples) is not a
// whole number of 1000-frame callbacks, and one callback runs round its end.
TEST_F(AudioRecordingWriterTest, SamplesKeepTheirOrderRoundTheRingsEnd) {
    struct Case {
        const char* name;
        bool stereoAndMonoBuffers; // else one buffer of all three channels
    };
    const Case cases[] = {{"one buffer of all channels", false},
                          {"a stereo and a mono buffer", true}};
    constexpr std::int64_t channels = 3;
    constexpr std::int64_t callbackFrames = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        SteppingClock clock;
        AudioRecordingWriter writer(3600, clock.function());
        FailureLog failures;
        auto first =
            writer.start(QUrl::fromLocalFile(folder.path()), 48000, channels, failures.handler());
        ASSERT_TRUE(first.ok());

        std::int64_t frame = 0;
        const auto captureCallbacks = [&](int count) {
            std::vector<float> all(static_cast<size_t>(callbackFrames * channels));
            std::vector<float> stereo(static_cast<size_t>(callbackFrames * 2));
            std::vector<float> mono(static_cast<size_t>(callbackFrames));
            for (int callback = 0; callback < count; ++callback) {
                for (std::int64_t f = 0; f < callbackFrames; ++f) {
                    for (std::int64_t ch = 0; ch < channels; ++ch) {
                        const float value = test::toneSample(frame + f, ch);
                        all[static_cast<size_t>(f * channels + ch)] = value;
                        (ch < 2 ? stereo[static_cast<size_t>(f * 2 + ch)]
                                : mono[static_cast<size_t>(f)]) = value;
                    }
                }
                frame += callbackFrames;
                const std::vector<AudioBuffer> buffers =
                    c.stereoAndMonoBuffers
                        ? std::vector<AudioBuffer>{{2,
                                                    static_cast<std::uint32_t>(stereo.size() *
                                                                               sizeof(float)),
                                                    stereo.data()},
                                                   {1,
                                                    static_cast<std::uint32_t>(mono.size() *
                                                                               sizeof(float)),
                                                    mono.data()}}
                        : std::vector<AudioBuffer>{
                              {3, static_cast<std::uint32_t>(all.size() * sizeof(float)),
                               all.data()}};
                writer.capture(buffers, callbackFrames, channels);
            }
        };
        // 3,900,000 samples; then wait until they are written, so the next ones fit in the ring.
        captureCallbacks(1300);
        const QString part = first.value().toLocalFile();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (headerDataBytes(part) < 1300 * callbackFrames * channels * 3 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(headerDataBytes(part), 1300 * callbackFrames * channels * 3);
        captureCallbacks(500); // the 35th of these runs round the ring's end
        ASSERT_FALSE(writer.stop());
        EXPECT_TRUE(failures.get().isEmpty());

        const QByteArray bytes = readBytes(part);
        ASSERT_EQ(le32(bytes, 40), static_cast<std::uint32_t>(frame * channels * 3));
        EXPECT_TRUE(holdsTone(bytes, frame, channels));
    }
}

// More callbacks than the ring tells apart are written all the same, in order.
TEST_F(AudioRecordingWriterTest, AFloodOfOneFrameCallbacksIsWrittenInOrder) {
    SteppingClock clock;
    AudioRecordingWriter writer(3600, clock.function());
    auto first = writer.start(folderUrl(), 48000, 2, {});
    ASSERT_TRUE(first.ok());
    const auto callbacks =
        static_cast<std::int64_t>(AudioRecordingWriter::maximumPendingCallbacks) + 4000;
    for (std::int64_t i = 0; i < callbacks; ++i) {
        captureTone(writer, 1, 2);
    }
    ASSERT_FALSE(writer.stop());
    const QByteArray bytes = readBytes(first.value().toLocalFile());
    ASSERT_EQ(le32(bytes, 40), static_cast<std::uint32_t>(callbacks * 6));
    EXPECT_TRUE(holdsTone(bytes, callbacks, 2));
}

TEST_F(AudioRecordingWriterTest, ACallbackOfAnotherChannelCountStopsTheRecording) {
    SteppingClock clock;
    AudioRecordingWriter writer(3600, clock.function());
    FailureLog failures;
    auto first = writer.start(folderUrl(), 48000, 2, failures.handler());
    ASSERT_TRUE(first.ok());
    captureTone(writer, 10, 2);
    captureTone(writer, 10, 1);
    captureTone(writer, 10, 2); // nothing is taken once stopped
    const RecordingStatus stopped = writer.stop();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, RecordingFailure(RecordingError::invalidFormat));
    EXPECT_EQ(failures.get(),
              QStringList{QStringLiteral("The audio input format cannot be recorded.")});
    // What came before stays, in a closed part without its record.
    EXPECT_EQ(le32(readBytes(first.value().toLocalFile()), 40), 10U * 6U);
    EXPECT_EQ(test::folderEntries(folder_.path()), QStringList{SteppingClock::name(0)});
}

// The writer's queue is held inside the clock reading of the first roll-over, so the samples
// captured meanwhile pile up exactly as behind a disk that has stalled.
TEST_F(AudioRecordingWriterTest, BackPressureStopsTheRecordingPastTheLimit) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> beforeStall;  // samples per callback (mono); the last one stalls
        std::vector<std::int64_t> whileStalled; // samples per callback (mono)
        bool overloaded;
    };
    const Case cases[] = {
        // The first part is full, so 1 sample is in flight in the stalled callback.
        {"reaching exactly 4,000,000 is accepted", {2'000'000, 1}, {3'999'999}, false},
        {"3,999,000 to 4,000,500 stops the recording", {2'000'000, 1}, {3'998'999, 1'500}, true},
        // The stalled callback has written half of itself into the first part; all of it is in
        // flight until the whole callback is written.
        {"a callback split by the roll-over counts whole",
         {1'999'000, 2'000},
         {3'997'000, 1'500},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        auto entered = std::make_shared<std::promise<void>>();
        auto release = std::make_shared<std::promise<void>>();
        auto releasedFuture = std::make_shared<std::shared_future<void>>(release->get_future());
        auto readings = std::make_shared<std::atomic<int>>(0);
        const auto clock = [=] {
            const int reading = readings->fetch_add(1);
            if (reading == 1) {
                entered->set_value();
                releasedFuture->wait();
            }
            return baseTime + seconds(reading);
        };
        // Mono at 1000 Hz, 2000 s: 2,000,000 samples per part.
        AudioRecordingWriter writer(2000, clock);
        FailureLog failures;
        ASSERT_TRUE(
            writer.start(QUrl::fromLocalFile(folder.path()), 1000, 1, failures.handler()).ok());
        std::int64_t accepted = 0;
        for (const std::int64_t n : c.beforeStall) {
            captureTone(writer, n, 1); // the last one's task stalls opening the second part
            accepted += n;
        }
        entered->get_future().wait(); // every earlier task has given its count back

        for (const std::int64_t n : c.whileStalled) {
            captureTone(writer, n, 1);
            accepted += n;
        }
        if (c.overloaded) {
            accepted -= c.whileStalled.back();
            captureTone(writer, 10, 1); // nothing is taken once stopped
        }
        release->set_value();
        const RecordingStatus stopped = writer.stop();

        const QString overloadText = QStringLiteral(
            "The disk could not keep up. Recording stopped; earlier audio was saved.");
        if (c.overloaded) {
            ASSERT_TRUE(stopped);
            EXPECT_EQ(*stopped, RecordingFailure(RecordingError::writerOverloaded));
            EXPECT_EQ(failures.get(), QStringList{overloadText});
        } else {
            EXPECT_FALSE(stopped);
            EXPECT_TRUE(failures.get().isEmpty());
        }
        // Everything taken before the stop was written, in closed parts without records.
        std::int64_t written = 0;
        const QStringList entries = test::folderEntries(folder.path());
        EXPECT_EQ(entries.size(), 3);
        for (const QString& entry : entries) {
            ASSERT_TRUE(entry.startsWith(QStringLiteral("REC_"))) << qPrintable(entry);
            const QByteArray bytes = readBytes(QDir(folder.path()).filePath(entry));
            EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), 44 + le32(bytes, 40));
            written += le32(bytes, 40) / 3;
        }
        EXPECT_EQ(written, accepted);
    }
}

// This process's resident memory in bytes, counted from its page tables: the figure in
// /proc/self/statm comes from per-CPU counters read without summing them, and can be megabytes
// off on a machine with many cores.
std::int64_t residentBytes() {
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith("Rss:")) {
            return line.mid(4).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

// The ring (at least 4,000,000 samples, about 15 MiB) is held only while a recording runs. A
// recording has run and ended before each case, as in a bridge that recorded earlier in the
// show: a block that malloc gave back once makes it keep the next one.
TEST_F(AudioRecordingWriterTest, TheRingGoesBackToTheSystemWhenTheRecordingEnds) {
    struct Case {
        const char* name;
        bool fails; // else stopped
    };
    const Case cases[] = {{"stopped", false}, {"ended by a failure, with no stop after it", true}};
    constexpr std::int64_t ringBytes = AudioRecordingWriter::maximumPendingSamples * 4;
    SteppingClock clock;
    AudioRecordingWriter writer(3600, clock.function());
    ASSERT_TRUE(writer.start(folderUrl(), 48000, 2, {}).ok());
    captureTone(writer, 512, 2);
    ASSERT_FALSE(writer.stop());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t before = residentBytes();
        ASSERT_GT(before, 0);
        FailureLog failures;
        ASSERT_TRUE(writer.start(folderUrl(), 48000, 2, failures.handler()).ok());
        captureTone(writer, 512, 2);
        EXPECT_GT(residentBytes() - before, ringBytes * 3 / 4)
            << "the ring is held while recording";
        if (c.fails) {
            captureTone(writer, 512, 1); // another channel count ends the recording
            const auto deadline = steady_clock::now() + seconds(10);
            while (failures.get().isEmpty() && steady_clock::now() < deadline) {
                std::this_thread::sleep_for(milliseconds(5));
            }
            ASSERT_EQ(failures.get().size(), 1);
        } else {
            ASSERT_FALSE(writer.stop());
        }
        EXPECT_LT(residentBytes() - before, ringBytes / 4) << "the ring is kept after the end";
        if (c.fails) {
            EXPECT_TRUE(writer.stop()); // reports the failure; nothing was left to give back
        }
    }
}

TEST_F(AudioRecordingWriterTest, WriteFailureEndsTheRecordingWithAValidPart) {
    SteppingClock clock;
    AudioRecordingWriter writer(3600, clock.function());
    FailureLog failures;
    auto first = writer.start(folderUrl(), 48000, 2, failures.handler());
    ASSERT_TRUE(first.ok());
    RecordingStatus stopped;
    {
        test::FileSizeLimit limit(44 + 6 * 1000 + 3); // room for 1000 frames and half of one more
        ASSERT_TRUE(limit.active());
        for (int i = 0; i < 10; ++i) {
            captureTone(writer, 256, 2);
        }
        stopped = writer.stop();
    }
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->platformCode(), EFBIG);
    ASSERT_EQ(failures.get().size(), 1);
    EXPECT_EQ(failures.get().front(), stopped->description());
    EXPECT_TRUE(stopped->description().contains(first.value().toLocalFile()));

    // The part stays a valid WAV file holding the callbacks written before the failure, and
    // its record is gone because the close after the failure worked.
    const QByteArray bytes = readBytes(first.value().toLocalFile());
    EXPECT_EQ(le32(bytes, 40), 3U * 256U * 6U);
    EXPECT_EQ(le32(bytes, 4), le32(bytes, 40) + 36);
    EXPECT_EQ(bytes.size(), static_cast<int>(44 + le32(bytes, 40))); // no torn tail
    EXPECT_EQ(test::folderEntries(folder_.path()), QStringList{SteppingClock::name(0)});
}

} // namespace
} // namespace harlune
