#pragma once
// The real `harlune` program started as a user starts it, for benchmarks that time or weigh the
// whole bridge from outside: fresh HOME and XDG folders (a runtime folder of its own too), a
// device token in the private Secret Service, Art-Net switched on to a loopback address, an
// input of the private PulseAudio daemon fed in real time, ArtDmx stamped as it arrives on a
// thread of this process, and readings of the program's CPU time, memory and thread wake-ups
// from /proc.
//
// Needs the services of the test command (`services_pids=(); source
// scripts/services/pulseaudio.sh; source scripts/services/secret-service.sh`) and a network
// namespace that holds only loopback, since the bridge broadcasts for Art-Net nodes on every
// interface: `unshare --net -- sh -c 'ip link set lo up && exec "$0" "$@"' build/dev/bench/…`.
// `programRunProblem()` says what is missing.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace harlune::test {
class PulseModule;
} // namespace harlune::test

namespace harlune::bench {

using SteadyClock = std::chrono::steady_clock;

// Empty when the program can be run here; otherwise what is missing and how to provide it.
QString programRunProblem();

// The `harlune` executable of this build.
QString programPath();

// Percentiles of `values` in place order does not matter; `fraction` 0.5 is the median. 0 for
// no values.
double percentile(std::vector<double> values, double fraction);

// One reading of a process and all its threads.
struct ProcessSample {
    SteadyClock::time_point at;
    double cpuSeconds = 0;              // user + system time of every thread, ended ones too
    std::int64_t residentBytes = 0;     // VmRSS
    std::int64_t voluntarySwitches = 0; // summed over the live threads: wake-ups after a wait
    std::int64_t involuntarySwitches = 0;
    int threads = 0;
    int fileDescriptors = 0;
};

// Nothing when the process is gone.
std::optional<ProcessSample> sampleProcess(pid_t pid);

// What happened between two readings: CPU as a percentage of one core, wake-ups per second.
struct ProcessRates {
    double cpuPercent = 0;
    double wakeUpsPerSecond = 0;
};
ProcessRates ratesBetween(const ProcessSample& earlier, const ProcessSample& later);

// A user's folders for the program, kept for the life of this object, so one home can be started
// several times (the second start then runs from the offline cache the first one left).
class BridgeHome final {
public:
    BridgeHome();
    BridgeHome(const BridgeHome&) = delete;
    BridgeHome& operator=(const BridgeHome&) = delete;

    bool isValid() const { return folder_.isValid(); }
    QString path() const { return folder_.path(); }
    QString filePath(const QString& name) const { return folder_.filePath(name); }

    // Stores `token` for `server` in the Secret Service. Empty on success, else why it failed.
    QString storeToken(const QUrl& server, const QString& token);
    // Stores the token as `storeToken` does, switches Art-Net on to `artNetHost`,
    // turns the USB widget off and routes virtual universes 1 to `universes` to Art-Net
    // universes 0 to `universes` - 1. Empty on success, else why it failed.
    QString link(const QUrl& server, const QString& token, int universes,
                 const QString& artNetHost = QStringLiteral("127.0.0.1"));

    // The program's environment: this process's own (PulseAudio and D-Bus addresses included)
    // with HOME, the XDG folders (a runtime folder of its own too) and the Qt platform replaced.
    QProcessEnvironment environment(const QString& platform = QStringLiteral("offscreen")) const;

private:
    QTemporaryDir folder_;
};

// A PulseAudio input that sounds like a live set, written in real time into a pipe source of the
// test daemon (2 ms pieces on a thread of its own), that looks like a USB interface so the
// bridge chooses it. It plays music, silence, or silence with a low click on request.
class PipeMicrophone final {
public:
    enum class Sound { silence, music };

    explicit PipeMicrophone(const QString& description = QStringLiteral("Harlune Bench Mixer"));
    ~PipeMicrophone();
    PipeMicrophone(const PipeMicrophone&) = delete;
    PipeMicrophone& operator=(const PipeMicrophone&) = delete;

    // Empty when the source is loaded and fed; otherwise why not.
    const QString& problem() const { return problem_; }
    QString sourceName() const { return sourceName_; }

    void play(Sound sound) { sound_.store(sound); }

    // Writes a low click (two cycles of 100 Hz at 0.8) next, in place of what would have played,
    // and returns when its first sample went into the pipe; nothing when the writer has stopped.
    std::optional<SteadyClock::time_point> click();

    // Pieces the pipe had no room for (the daemon fell behind), dropped instead of queued.
    std::int64_t droppedPieces() const { return dropped_.load(); }

private:
    void run();

    QString problem_;
    QString sourceName_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<test::PulseModule> module_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<Sound> sound_{Sound::music};
    std::atomic<std::int64_t> dropped_{0};
    std::mutex mutex_;
    std::condition_variable clicked_;
    bool clickWanted_ = false;
    bool writerEnded_ = false;
    std::optional<SteadyClock::time_point> clickedAt_;
};

// Every ArtDmx that reaches an address on port 6454, stamped by the kernel on arrival and read by
// a thread of its own.
class ArtDmxListener final {
public:
    struct Packet {
        SteadyClock::time_point at;
        std::uint16_t universe = 0; // the 15-bit port-address
        std::uint8_t sequence = 0;
        std::array<std::uint8_t, 16> head{}; // the first 16 channels
    };

    explicit ArtDmxListener(const std::string& address = "127.0.0.1");
    ~ArtDmxListener();
    ArtDmxListener(const ArtDmxListener&) = delete;
    ArtDmxListener& operator=(const ArtDmxListener&) = delete;

    // Empty when it listens; otherwise why not.
    const std::string& problem() const { return problem_; }

    // The packets that arrived since the last call, oldest first.
    std::vector<Packet> take();
    // Waits until a packet that `matches` arrives (dropping the ones before it) and returns it;
    // nothing after `timeout`.
    std::optional<Packet> waitFor(const std::function<bool(const Packet&)>& matches,
                                  std::chrono::milliseconds timeout);
    std::int64_t count() const { return count_.load(); }

private:
    void run();

    std::string problem_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> count_{0};
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Packet> packets_;
};

// One run of the program in a home. Its standard output and error go to "harlune.log" there.
class ProgramRun final {
public:
    ProgramRun() = default;
    ~ProgramRun(); // kills a program still running
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Starts `programPath()` with `arguments` in `home`. Empty on success, else why it failed.
    QString start(const BridgeHome& home, const QStringList& arguments,
                  const QProcessEnvironment& environment);

    pid_t pid() const { return pid_; }
    // Taken just before the program was spawned.
    SteadyClock::time_point startedAt() const { return startedAt_; }
    bool isRunning();
    // SIGTERM, then SIGKILL after `grace`; the exit status (a signal as 128 + its number), or
    // nothing when it had to be killed.
    std::optional<int> terminate(std::chrono::milliseconds grace = std::chrono::seconds(10));
    // What the program wrote so far.
    QString log() const;

private:
    std::optional<int> reap(bool wait);

    pid_t pid_ = -1;
    QString logPath_;
    SteadyClock::time_point startedAt_{};
    std::optional<int> status_;
};

} // namespace harlune::bench
