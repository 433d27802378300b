// What the whole bridge costs the computer while a show runs: the real `harlune` program, started
// as a user starts it (support/ProgramRun.h), linked to the local test cloud with its test show
// on four universes sent to a loopback receiver, hearing music-like input, in a real X window
// (Xvfb with the twm window manager, started here and stopped by process id). It is weighed
// from this process through /proc over ten seconds in three cases, each driven as a user does
// with the program's own shortcuts, typed into its window by xdotool:
//   - BM_BridgeDashboardShown: the dashboard on screen;
//   - BM_BridgeMinimised: the window minimised (Ctrl+M; the window manager takes it off screen);
//   - BM_BridgeConnectionsShown: the Connections screen shown (Ctrl+,).
// Counters:
//   cpu_percent                  CPU time of all the program's threads, in % of one core
//   wakeups_per_second           voluntary context switches of all its threads per second
//   pool_wakeups_per_second      the same, of the threads of Qt's thread pool alone
//   artdmx_per_second            ArtDmx packets received per second, all universes
//   artdmx_per_second_min        the same for the universe that received the fewest
//   {main,audio,output}_cpu_percent, {main,audio,output}_wakeups_per_second
//                                the same two readings for the main thread, the capture's
//                                "harlune-audio" and the lights' "harlune-output" alone; every
//                                thread's share is also written to standard error
// Budgets: dashboard ≤ 10 % of a core; minimised or Connections ≤ 3 %; ≤ 1,000 wake-ups a second;
// 60 ArtDmx a second on every universe throughout.
//
// Needs the services of the test command and a network namespace that holds only loopback:
//   services_pids=(); source scripts/services/pulseaudio.sh; source
//   scripts/services/secret-service.sh unshare --net -- sh -c 'ip link set lo up && exec "$0" "$@"'
//   build/dev/bench/bench_bridge_cost

#include "support/ProgramRun.h"
#include "support/TestCloud.h"
#include "support/TestEngineScript.h"
#include "support/TestShowCloud.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace harlune;
using namespace std::chrono_literals;

constexpr int kUniverses = 4;
constexpr auto kSettle = 4s;
constexpr auto kWindow = 10s;
const QString kToken = QStringLiteral("bench-device-token");

// Runs the event loop (the test cloud answers on it) for `duration`.
void pump(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds or `timeout` passes.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count()) {
            return false;
        }
        pump(50ms);
    }
    return true;
}

// A program of the X session, started with `fork`/`exec` and stopped by its process id.
class Child final {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // Starts `program` with `arguments`; `keep` is a descriptor the child keeps open.
    bool start(const QString& program, const QStringList& arguments, int keep = -1) {
        const QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty()) {
            return false;
        }
        std::vector<QByteArray> words{QFile::encodeName(path)};
        for (const QString& argument : arguments) {
            words.push_back(argument.toLocal8Bit());
        }
        std::vector<char*> argv;
        for (QByteArray& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2; ++fd) {
                dup2(null, fd);
            }
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != keep) {
                    ::close(fd);
                }
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid_ > 0;
    }
    bool isRunning() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    void stop() {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
            usleep(20000);
        }
        if (waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Xvfb with the twm window manager, for the whole run.
class XSession final {
public:
    XSession() {
        for (const char* tool : {"Xvfb", "twm", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                problem_ = QStringLiteral("%1 is not installed (scripts/setup installs it)")
                               .arg(QString::fromLatin1(tool));
                return;
            }
        }
        int pipe[2];
        if (::pipe(pipe) != 0) {
            problem_ = QStringLiteral("no pipe for the display number");
            return;
        }
        if (!server_.start(QStringLiteral("Xvfb"),
                           {QStringLiteral("-displayfd"), QString::number(pipe[1]),
                            QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")},
                           pipe[1])) {
            problem_ = QStringLiteral("Xvfb did not start");
            return;
        }
        ::close(pipe[1]);
        QByteArray number;
        char c = 0;
        while (::read(pipe[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(pipe[0]);
        if (number.isEmpty()) {
            problem_ = QStringLiteral("Xvfb did not say its display");
            return;
        }
        display_ = QStringLiteral(":") + QString::fromLatin1(number);
        qputenv("DISPLAY", display_.toLocal8Bit());
        // New windows are placed at once, not by a click, and keep the place they ask for.
        QFile rc(folder_.filePath(QStringLiteral("twmrc")));
        if (!rc.open(QIODevice::WriteOnly) ||
            rc.write("RandomPlacement\nUsePPosition \"on\"\nNoTitleFocus\n") < 0) {
            problem_ = QStringLiteral("cannot write the window manager's settings");
            return;
        }
        rc.close();
        // In the C locale: twm's fonts cover no other.
        if (!manager_.start(QStringLiteral("env"),
                            {QStringLiteral("LC_ALL=C"), QStringLiteral("twm"),
                             QStringLiteral("-f"), rc.fileName()})) {
            problem_ = QStringLiteral("twm did not start");
            return;
        }
        usleep(300000);
        if (!manager_.isRunning()) {
            problem_ = QStringLiteral("twm stopped at once");
        }
    }

    const QString& problem() const { return problem_; }
    const QString& display() const { return display_; }

private:
    QTemporaryDir folder_;
    Child server_;
    Child manager_;
    QString problem_;
    QString display_;
};

XSession* session = nullptr;

// Runs xdotool with `arguments`; its standard output, or nothing when it failed.
std::optional<QString> xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

// The program's visible top-level window, or nothing.
std::optional<QString> visibleWindow(pid_t pid) {
    const auto found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--pid"), QString::number(pid)});
    if (!found || found->isEmpty()) {
        return std::nullopt;
    }
    return found->split(u'\n').last();
}

// The name every thread of Qt's thread pool has.
const QString kPoolThreads = QStringLiteral("Thread (pooled)");

// CPU time (from schedstat, in nanoseconds rather than clock ticks) and wake-ups of each thread,
// summed by thread name.
struct ThreadReading {
    double cpuSeconds = 0;
    std::int64_t wakeUps = 0;
    int count = 0;
};

std::map<QString, ThreadReading> threadReadings(pid_t pid) {
    std::map<QString, ThreadReading> readings;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly) ||
            !status.open(QIODevice::ReadOnly)) {
            continue;
        }
        ThreadReading& reading = readings[QString::fromUtf8(comm.readAll().trimmed())];
        reading.count += 1;
        reading.cpuSeconds += schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:")) {
                reading.wakeUps += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
    }
    return readings;
}

enum class Scene { dashboard, minimised, connections };

void bridgeCost(benchmark::State& state, Scene scene) {
    if (const QString problem = bench::programRunProblem(); !problem.isEmpty()) {
        state.SkipWithError(problem.toStdString().c_str());
        return;
    }
    if (session == nullptr || !session->problem().isEmpty()) {
        state.SkipWithError(session != nullptr ? session->problem().toStdString().c_str()
                                               : "no X session");
        return;
    }
    test::TestCloud cloud;
    test::serveTestShow(cloud, test::testEngineScript(), kUniverses);
    cloud.setDeviceToken(kToken);
    if (!cloud.start()) {
        state.SkipWithError("the test cloud did not start");
        return;
    }
    bench::PipeMicrophone microphone;
    if (!microphone.problem().isEmpty()) {
        state.SkipWithError(microphone.problem().toStdString().c_str());
        return;
    }
    microphone.play(bench::PipeMicrophone::Sound::music);
    bench::ArtDmxListener listener;
    if (!listener.problem().empty()) {
        state.SkipWithError(listener.problem().c_str());
        return;
    }
    bench::BridgeHome home;
    if (const QString failed = home.link(cloud.baseUrl(), kToken, kUniverses); !failed.isEmpty()) {
        state.SkipWithError(failed.toStdString().c_str());
        return;
    }
    QProcessEnvironment environment = home.environment(QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), session->display());
    bench::ProgramRun run;
    if (const QString failed =
            run.start(home, {QStringLiteral("--server"), cloud.baseUrl().toString()}, environment);
        !failed.isEmpty()) {
        state.SkipWithError(failed.toStdString().c_str());
        return;
    }
    // Running once every universe is on the wire.
    std::map<std::uint16_t, std::int64_t> seen;
    const bool flowing = pumpUntil(
        [&] {
            for (const auto& packet : listener.take()) {
                ++seen[packet.universe];
            }
            return int(seen.size()) >= kUniverses;
        },
        30s);
    const std::optional<QString> window = visibleWindow(run.pid());
    if (!flowing || !window) {
        state.SkipWithError((QStringLiteral("the program did not come up: ") + run.log().right(600))
                                .toStdString()
                                .c_str());
        return;
    }
    pump(2s);
    if (scene != Scene::dashboard) {
        const QString keys =
            scene == Scene::minimised ? QStringLiteral("ctrl+m") : QStringLiteral("ctrl+comma");
        if (!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *window}) ||
            !xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys})) {
            state.SkipWithError("xdotool could not type into the window");
            return;
        }
    }
    pump(kSettle);
    if (scene == Scene::minimised && visibleWindow(run.pid())) {
        state.SkipWithError("Ctrl+M left the window on screen");
        return;
    }

    for (auto _ : state) {
        (void)listener.take();
        const std::optional<bench::ProcessSample> before = bench::sampleProcess(run.pid());
        const std::map<QString, ThreadReading> threadsBefore = threadReadings(run.pid());
        pump(kWindow);
        const std::map<QString, ThreadReading> threadsAfter = threadReadings(run.pid());
        const std::optional<bench::ProcessSample> after = bench::sampleProcess(run.pid());
        const std::vector<bench::ArtDmxListener::Packet> packets = listener.take();
        if (!before || !after) {
            state.SkipWithError("the program ended while it was weighed");
            return;
        }
        const bench::ProcessRates rates = bench::ratesBetween(*before, *after);
        const double seconds = std::chrono::duration<double>(after->at - before->at).count();
        state.SetIterationTime(seconds);
        std::map<std::uint16_t, std::int64_t> perUniverse;
        for (const auto& packet : packets) {
            ++perUniverse[packet.universe];
        }
        double fewest = perUniverse.size() < std::size_t(kUniverses) ? 0.0 : 1e9;
        for (const auto& [universe, count] : perUniverse) {
            fewest = std::min(fewest, double(count) / seconds);
        }
        state.counters["cpu_percent"] = rates.cpuPercent;
        state.counters["wakeups_per_second"] = rates.wakeUpsPerSecond;
        const auto poolWakeUps = [](const std::map<QString, ThreadReading>& threads) {
            const auto pool = threads.find(kPoolThreads);
            return pool != threads.end() ? pool->second.wakeUps : 0;
        };
        state.counters["pool_wakeups_per_second"] =
            double(poolWakeUps(threadsAfter) - poolWakeUps(threadsBefore)) / seconds;
        state.counters["artdmx_per_second"] = double(packets.size()) / seconds;
        state.counters["artdmx_per_second_min"] = fewest;
        state.counters["threads"] = after->threads;
        const QString program = QStringLiteral("harlune");
        for (const auto& [name, later] : threadsAfter) {
            const auto earlier = threadsBefore.find(name);
            const ThreadReading start =
                earlier != threadsBefore.end() ? earlier->second : ThreadReading{};
            const double cpu = 100.0 * (later.cpuSeconds - start.cpuSeconds) / seconds;
            const double wakeUps = double(later.wakeUps - start.wakeUps) / seconds;
            std::fprintf(stderr, "  %-20s x%-2d %6.2f %% %8.1f wake-ups/s\n",
                         name.toUtf8().constData(), later.count, cpu, wakeUps);
            const char* key = name == program                            ? "main"
                              : name == QStringLiteral("harlune-audio")  ? "audio"
                              : name == QStringLiteral("harlune-output") ? "output"
                                                                         : nullptr;
            if (key != nullptr) {
                state.counters[std::string(key) + "_cpu_percent"] = cpu;
                state.counters[std::string(key) + "_wakeups_per_second"] = wakeUps;
            }
        }
    }
    (void)run.terminate();
}

void BM_BridgeDashboardShown(benchmark::State& state) {
    bridgeCost(state, Scene::dashboard);
}
void BM_BridgeMinimised(benchmark::State& state) {
    bridgeCost(state, Scene::minimised);
}
void BM_BridgeConnectionsShown(benchmark::State& state) {
    bridgeCost(state, Scene::connections);
}

BENCHMARK(BM_BridgeDashboardShown)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_BridgeMinimised)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_BridgeConnectionsShown)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    XSession x;
    session = &x;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    session = nullptr;
    return 0;
}
