// Recording costs: the audio thread's hand-off of one callback (back to back, and paced like a
// live capture), a part's append throughput, and whether the writer keeps up with 32 channels at
// 96 kHz.
//
//   build/dev/bench/bench_recording
//
// The hand-off benchmark records into /dev/shm when it exists, so that the figure is the audio
// thread's own work rather than the disk's; the two throughput benchmarks write to the temporary
// folder's disk.

#include "audio/AudioRecordingWriter.h"
#include "audio/WAVRecordingFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

// Heap allocations made by the thread that reads it, counted by the operator new below.
thread_local std::int64_t threadAllocations = 0;

} // namespace

void* operator new(std::size_t size) {
    ++threadAllocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using harlune::AudioBuffer;
using harlune::AudioBufferList;
using harlune::AudioRecordingWriter;
using harlune::WAVRecordingFile;

std::vector<float> tone(std::int64_t frames, std::int64_t channels) {
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    for (std::int64_t f = 0; f < frames; ++f) {
        for (std::int64_t c = 0; c < channels; ++c) {
            samples[static_cast<size_t>(f * channels + c)] =
                static_cast<float>(0.5 * std::sin(0.01 * static_cast<double>(f) * (c + 1)));
        }
    }
    return samples;
}

void removeParts(const QString& folder) {
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile::remove(QDir(folder).filePath(name));
    }
}

// One 512-frame stereo callback handed to a running recording, as the audio thread does it.
void BM_CaptureStereo512(benchmark::State& state) {
    const bool shm = QFileInfo(QStringLiteral("/dev/shm")).isWritable();
    QTemporaryDir folder(shm ? QStringLiteral("/dev/shm/bench_recording-XXXXXX") : QString());
    AudioRecordingWriter writer(3600);
    const QUrl url = QUrl::fromLocalFile(folder.path());
    bool failed = false;
    const auto handler = [&failed](const QString&) { failed = true; };
    if (!writer.start(url, 48000, 2, handler).ok()) {
        state.SkipWithError("could not start recording");
        return;
    }
    const std::vector<float> samples = tone(512, 2);
    const AudioBuffer buffer{2, static_cast<std::uint32_t>(samples.size() * sizeof(float)),
                             samples.data()};
    std::int64_t inFlight = 0;
    for (auto _ : state) {
        writer.capture(AudioBufferList(&buffer, 1), 512, 2);
        inFlight += 1024;
        // Far below the back-pressure limit: drain the queue and start a fresh part now and then.
        if (inFlight >= 2'000'000) {
            state.PauseTiming();
            (void)writer.stop();
            removeParts(folder.path());
            if (!writer.start(url, 48000, 2, handler).ok()) {
                state.SkipWithError("could not restart recording");
            }
            inFlight = 0;
            state.ResumeTiming();
        }
    }
    if (writer.stop() || failed) {
        state.SkipWithError("the recording failed while measuring");
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_CaptureStereo512)->Repetitions(10)->ReportAggregatesOnly(true);

// Voluntary context switches (wake-ups after a wait) of this process's threads other than the
// calling one.
std::int64_t otherThreadsWakeUps() {
    const QString self = QString::number(::gettid());
    std::int64_t total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (task == self) {
            continue;
        }
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:")) {
                total += line.mid(24).trimmed().toLongLong();
            }
        }
    }
    return total;
}

// The same hand-off at a steady pace, each call timed alone, so the writer's thread has gone
// idle between calls as in a live recording: /10667 is one callback every 10.67 ms (512 frames
// at 48 kHz), /1000 one every millisecond. The counters give the median, the 99th percentile and
// the slowest call in nanoseconds; the reported time is the mean. `allocs` is the heap
// allocations of the calls together (none is allowed), `wakeups_per_callback` the wake-ups of the
// writer's threads per call (the queue drains the ring every 20 ms, so less than one).
void BM_CaptureStereo512Paced(benchmark::State& state) {
    const bool shm = QFileInfo(QStringLiteral("/dev/shm")).isWritable();
    QTemporaryDir folder(shm ? QStringLiteral("/dev/shm/bench_recording-XXXXXX") : QString());
    AudioRecordingWriter writer(3600);
    bool failed = false;
    if (!writer
             .start(QUrl::fromLocalFile(folder.path()), 48000, 2,
                    [&failed](const QString&) { failed = true; })
             .ok()) {
        state.SkipWithError("could not start recording");
        return;
    }
    const std::vector<float> samples = tone(512, 2);
    const AudioBuffer buffer{2, static_cast<std::uint32_t>(samples.size() * sizeof(float)),
                             samples.data()};
    const std::chrono::microseconds period(state.range(0));
    std::vector<double> times;
    times.reserve(static_cast<size_t>(state.max_iterations));
    std::int64_t allocations = 0;
    const std::int64_t wakeUpsBefore = otherThreadsWakeUps();
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        next += period;
        std::this_thread::sleep_until(next);
        const std::int64_t allocationsBefore = threadAllocations;
        const auto begin = std::chrono::steady_clock::now();
        writer.capture(AudioBufferList(&buffer, 1), 512, 2);
        const auto end = std::chrono::steady_clock::now();
        allocations += threadAllocations - allocationsBefore;
        const double seconds = std::chrono::duration<double>(end - begin).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1e9);
    }
    const std::int64_t wakeUps = otherThreadsWakeUps() - wakeUpsBefore;
    if (writer.stop() || failed) {
        state.SkipWithError("the recording failed while measuring");
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double fraction) {
        return times[static_cast<size_t>(fraction * static_cast<double>(times.size() - 1))];
    };
    state.counters["p50_ns"] = at(0.5);
    state.counters["p99_ns"] = at(0.99);
    state.counters["max_ns"] = times.back();
    state.counters["allocs"] = static_cast<double>(allocations);
    state.counters["wakeups_per_callback"] =
        static_cast<double>(wakeUps) / static_cast<double>(times.size());
}
BENCHMARK(BM_CaptureStereo512Paced)
    ->Arg(10667)
    ->Iterations(1000)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureStereo512Paced)
    ->Arg(1000)
    ->Iterations(3000)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The same call while no recording runs: the lock and the check only.
void BM_CaptureWhileIdle(benchmark::State& state) {
    AudioRecordingWriter writer(3600);
    const std::vector<float> samples = tone(512, 2);
    const AudioBuffer buffer{2, static_cast<std::uint32_t>(samples.size() * sizeof(float)),
                             samples.data()};
    for (auto _ : state) {
        writer.capture(AudioBufferList(&buffer, 1), 512, 2);
    }
}
BENCHMARK(BM_CaptureWhileIdle);

// A part's append of 512-frame, 32-channel blocks: conversion, write and header, with the flush
// once a second. Items are samples; 32 × 96 kHz needs 3.072 M samples/s.
void BM_PartAppend32ch(benchmark::State& state) {
    QTemporaryDir folder;
    const std::vector<float> samples = tone(512, 32);
    int partIndex = 0;
    auto open = [&] {
        auto created = WAVRecordingFile::create(
            QUrl::fromLocalFile(
                QDir(folder.path()).filePath(QStringLiteral("REC_%1.wav").arg(partIndex++))),
            96000, 32);
        return created.ok() ? std::move(created.value()) : nullptr;
    };
    auto part = open();
    if (!part) {
        state.SkipWithError("could not create a part");
        return;
    }
    for (auto _ : state) {
        if (part->append(samples)) {
            state.SkipWithError("append failed");
            break;
        }
        if (part->frames() >= 96000 * 20) { // keep the disk use near 180 MB
            state.PauseTiming();
            (void)part->close();
            removeParts(folder.path());
            part = open();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * 512 * 32);
    state.SetBytesProcessed(state.iterations() * 512 * 32 * 3);
}
BENCHMARK(BM_PartAppend32ch)->Unit(benchmark::kMicrosecond);

// One second of 32-channel, 96 kHz audio handed over in 512-frame callbacks as fast as the loop
// runs, then the writer's stop waits for the queue to write it all. Below 1 s per iteration the
// writer keeps up; 1000 ms divided by the time is how many times faster than real time it is.
void BM_WriterSecondOf32ch96k(benchmark::State& state) {
    QTemporaryDir folder;
    const QUrl url = QUrl::fromLocalFile(folder.path());
    const std::vector<float> samples = tone(512, 32);
    const AudioBuffer buffer{32, static_cast<std::uint32_t>(samples.size() * sizeof(float)),
                             samples.data()};
    bool failed = false;
    AudioRecordingWriter writer(3600);
    for (auto _ : state) {
        state.PauseTiming();
        removeParts(folder.path());
        if (!writer.start(url, 96000, 32, [&failed](const QString&) { failed = true; }).ok()) {
            state.SkipWithError("could not start recording");
            break;
        }
        state.ResumeTiming();
        for (int callback = 0; callback < 96000 / 512; ++callback) {
            writer.capture(AudioBufferList(&buffer, 1), 512, 32);
        }
        if (writer.stop() || failed) {
            state.SkipWithError("the writer fell behind or failed");
            break;
        }
    }
}
BENCHMARK(BM_WriterSecondOf32ch96k)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
