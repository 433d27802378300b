/*
 * Runs the real program as a child process for the benchmarks and supplies what surrounds it: a
 * home with settings and a token, a sound input and a receiver for its light data. A caller checks
 * programRunProblem() first, fills a BridgeHome, and starts a ProgramRun with that home's
 * environment. PipeMicrophone and ArtDmxListener each run a thread of their own from constructor
 * to destructor and share their results with the caller under a mutex. If their setup fails they
 * start no thread and keep the reason in problem_. sampleProcess() reads the child from outside
 * through /proc, and ratesBetween() turns two such samples into rates.
 */
#include "support/ProgramRun.h"

#include "platform/JsonFilePreferencesStore.h"
#include "platform/SecretServiceCredentialStore.h"
#include "show/OfflineShowCache.h"
#include "support/FreshUser.h"
#include "support/LoopbackOnly.h"
#include "support/PulseTestDaemon.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace harlune::bench {

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kPieceFrames = 96; // 2 ms
constexpr std::uint16_t kArtNetPort = 6454;

// The files under /proc report a size of zero, so this reads to the end instead of trusting the
// size. An empty optional means the file could not be opened, as when the process has gone.
std::optional<QByteArray> readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// The number after `key` on its line of a /proc status file.
std::int64_t statusField(const QByteArray& status, const char* key) {
    // The first match counts. "voluntary_ctxt_switches:" is also the tail of the
    // "nonvoluntary_ctxt_switches:" line, and finds the right number because the kernel writes the
    // voluntary line first.
    const qsizetype at = status.indexOf(key);
    if (at < 0) {
        // A missing key reads as 0. VmRSS, for one, is absent once a process has given up its
        // memory.
        return 0;
    }
    const qsizetype end = status.indexOf('\n', at);
    QByteArray value = status
                           .mid(at + qsizetype(std::strlen(key)),
                                end < 0 ? -1 : end - at - qsizetype(std::strlen(key)))
                           .trimmed();
    // Memory fields come in kB and are returned in bytes: "2048 kB" gives 2097152. Plain counts
    // such as Threads have no unit and pass through unchanged.
    if (value.endsWith(" kB")) {
        return value.chopped(3).trimmed().toLongLong() * 1024;
    }
    return value.toLongLong();
}

void sleepUntil(SteadyClock::time_point deadline) {
    // steady_clock is CLOCK_MONOTONIC on Linux.
    const auto since = deadline.time_since_epoch();
    timespec at{};
    at.tv_sec =
        static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
    at.tv_nsec = static_cast<long>((since - std::chrono::seconds(at.tv_sec)).count());
    // The deadline is absolute, so starting again after a signal does not lengthen the sleep, and
    // a deadline already past returns at once.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// A live set at 124 BPM: a kick on every beat, an open hi-hat between them, a bass line on the
// eighths and a quiet bed of noise, so every band moves the way a dance floor's input does.
class MusicSignal {
public:
    // Time comes from the count of frames made, not from a clock, so the music is the same however
    // unevenly the writer thread runs.
    float next() {
        const double t = static_cast<double>(frame_) / kRate;
        ++frame_;
        const double beat = 60.0 / 124.0;
        const double inBeat = std::fmod(t, beat);
        const double inEighth = std::fmod(t, beat / 2);
        const int eighth = static_cast<int>(t / (beat / 2));

        // Kick: a falling sine sweep with a fast decay.
        const double kickPhase =
            2 * std::numbers::pi * (50 * inBeat + 60 * (1 - std::exp(-inBeat * 30)) / 30);
        // The phase above is the integral of 50 + 60·exp(-30t) Hz, so the pitch falls from 110 Hz
        // towards 50 Hz. It starts at zero on each beat, and the level has decayed to about 0.002
        // by the beat's end at 0.484 s, so the restart makes no audible step.
        const double kick = 0.7 * std::exp(-inBeat * 12) * std::sin(kickPhase);

        // Hi-hat on the off-beat: short bright noise.
        const double offBeat = std::fmod(t + beat / 2, beat);
        // offBeat is zero half a beat after each kick, which puts the loudest point of the hat
        // there.
        const double hat = 0.12 * std::exp(-offBeat * 60) * (noise_(random_) - highPass_);
        highPass_ += 0.6 * (noise_(random_) - highPass_);

        // Bass on the eighths, four notes round the bar.
        static constexpr double notes[] = {55.0, 55.0, 65.4, 73.4};
        // Each note lasts two eighths, that is one beat. At t = 1.0 s an eighth is 0.242 s long,
        // so eighth is 4, the index is 2 and the note is 65.4 Hz.
        const double bassHz = notes[(eighth / 2) % 4];
        const double bass = 0.18 * std::exp(-inEighth * 6) *
                            (std::sin(2 * std::numbers::pi * bassHz * t) +
                             0.3 * std::sin(4 * std::numbers::pi * bassHz * t));

        const double bed = 0.02 * noise_(random_);
        return static_cast<float>(std::clamp(kick + hat + bass + bed, -1.0, 1.0));
    }

private:
    std::int64_t frame_ = 0;
    // The fixed seed makes each instance play the same noise, so runs can be compared.
    std::mt19937 random_{124};
    std::uniform_real_distribution<double> noise_{-1.0, 1.0};
    double highPass_ = 0;
};

std::int16_t pcm16(float value) {
    return static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

} // namespace

// Returns the first thing that stands in the way, or an empty string when the program can be run.
// The network is checked first, since a run outside the namespace would broadcast to real
// interfaces.
QString programRunProblem() {
    const QStringList outside = test::outsideInterfaces();
    if (!outside.isEmpty()) {
        return QStringLiteral(
                   "the bridge broadcasts for Art-Net nodes on every interface, so run this in a "
                   "network namespace that holds only loopback: unshare --net -- sh -c 'ip link "
                   "set "
                   "lo up && exec \"$0\" \"$@\"' <benchmark>; interfaces up here: %1")
            .arg(outside.join(QStringLiteral(", ")));
    }
    const QString pulse = test::pulseTestDaemonProblem();
    if (!pulse.isEmpty()) {
        return pulse;
    }
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return QStringLiteral("the private Secret Service is not running: source "
                              "scripts/services/secret-service.sh");
    }
    if (!QFile::exists(programPath())) {
        return QStringLiteral("the program %1 is not built").arg(programPath());
    }
    return {};
}

QString programPath() {
    // The path is fixed when the benchmark is compiled, through the HARLUNE_PROGRAM macro.
    return QStringLiteral(HARLUNE_PROGRAM);
}

// Interpolates between the two nearest ranks. For {10, 20, 30, 40} and 0.5 the rank is 1.5, so the
// result lies halfway between 20 and 30: 25. The vector is taken by value, so sorting leaves the
// caller's order alone.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const double rank = std::clamp(fraction, 0.0, 1.0) * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    // At fraction 1 the rank is the last index, and the min keeps the upper neighbour inside the
    // vector.
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (rank - static_cast<double>(below));
}

std::optional<ProcessSample> sampleProcess(pid_t pid) {
    ProcessSample sample;
    sample.at = SteadyClock::now();
    const QString base = QStringLiteral("/proc/%1").arg(pid);
    const std::optional<QByteArray> stat = readWhole(base + QStringLiteral("/stat"));
    const std::optional<QByteArray> status = readWhole(base + QStringLiteral("/status"));
    if (!stat || !status) {
        return std::nullopt;
    }
    // After the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const qsizetype close = stat->lastIndexOf(')');
    // The command may itself contain spaces and parentheses, hence the search for the last one.
    // Skipping ") " makes field 3 index 0, so utime (14) is index 11 and stime (15) is index 12.
    const QList<QByteArray> fields = stat->mid(close + 2).split(' ');
    if (fields.size() < 13) {
        return std::nullopt;
    }
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    sample.cpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / tick;
    sample.residentBytes = statusField(*status, "VmRSS:");
    sample.threads = static_cast<int>(statusField(*status, "Threads:"));

    const QDir tasks(base + QStringLiteral("/task"));
    // The process's own status file counts the context switches of its main thread only, so the
    // sum goes over the tasks. A thread may end between the listing and the read; it is then left
    // out instead of failing the sample.
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::optional<QByteArray> taskStatus =
            readWhole(tasks.filePath(task) + QStringLiteral("/status"));
        if (taskStatus) {
            sample.voluntarySwitches += statusField(*taskStatus, "voluntary_ctxt_switches:");
            sample.involuntarySwitches += statusField(*taskStatus, "nonvoluntary_ctxt_switches:");
        }
    }
    // QDir::System is needed because many descriptors link to sockets, pipes and the like, which
    // QDir otherwise leaves out.
    sample.fileDescriptors =
        static_cast<int>(QDir(base + QStringLiteral("/fd"))
                             .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                             .size());
    return sample;
}

// CPU use is in percent of one core: 2 CPU seconds over 10 s give 20, and a program that keeps
// several cores busy can pass 100. Samples that are out of order or at the same instant give an
// empty result, which avoids a division by zero.
ProcessRates ratesBetween(const ProcessSample& earlier, const ProcessSample& later) {
    const double seconds = std::chrono::duration<double>(later.at - earlier.at).count();
    if (seconds <= 0) {
        return {};
    }
    return {100.0 * (later.cpuSeconds - earlier.cpuSeconds) / seconds,
            static_cast<double>(later.voluntarySwitches - earlier.voluntarySwitches) / seconds};
}

// --- BridgeHome ---

BridgeHome::BridgeHome() = default;

namespace {

// The preferences go to a file inside the home, while the token goes to the Secret Service,
// outside the folder. The program sees these settings only if it looks for its preferences at this
// same path under its home.
OfflineShowCache settingsOf(const BridgeHome& home) {
    return OfflineShowCache(std::make_shared<JsonFilePreferencesStore>(home.filePath(
                                QStringLiteral(".config/VantrelBridge/preferences.json"))),
                            std::make_shared<SecretServiceCredentialStore>(),
                            home.filePath(QStringLiteral("unused")));
}

} // namespace

QString BridgeHome::storeToken(const QUrl& server, const QString& token) {
    OfflineShowCache cache = settingsOf(*this);
    const std::optional<CredentialStoreError> failed = cache.saveAuthToken(token, server);
    return failed ? failed->description() : QString();
}

QString BridgeHome::link(const QUrl& server, const QString& token, int universes,
                         const QString& artNetHost) {
    // The token comes first: if it cannot be stored, no other setting is written. An empty string
    // means success, here as in storeToken().
    if (const QString failed = storeToken(server, token); !failed.isEmpty()) {
        return failed;
    }
    OfflineShowCache cache = settingsOf(*this);
    cache.saveArtNetConfig(true, artNetHost);
    cache.saveEnttecEnabled(false);
    std::vector<UniverseRoute> routes;
    for (int universe = 1; universe <= universes; ++universe) {
        // The show counts universes from 1 and the Art-Net route from 0, so four universes are
        // routed to 0, 1, 2 and 3.
        routes.push_back({universe, UniverseRoute::ArtNet{universe - 1}});
    }
    cache.saveRoutes(routes);
    return {};
}

QProcessEnvironment BridgeHome::environment(const QString& platform) const {
    QProcessEnvironment environment = test::freshUserEnvironment(folder_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    return environment;
}

// --- PipeMicrophone ---

PipeMicrophone::PipeMicrophone(const QString& description) {
    problem_ = test::pulseTestDaemonProblem();
    if (!problem_.isEmpty()) {
        return;
    }
    folder_ = std::make_unique<QTemporaryDir>();
    // The daemon makes the pipe itself and refuses one that exists.
    const QString pipe = folder_->filePath(QStringLiteral("input.pcm"));
    // A unique name keeps this source apart from others loaded in the same daemon.
    sourceName_ = test::uniquePulseName(QStringLiteral("harlune_bench_pipe"));
    module_ = std::make_unique<test::PulseModule>(
        QStringLiteral("module-pipe-source"),
        QStringList{QStringLiteral("source_name=") + sourceName_, QStringLiteral("file=") + pipe,
                    QStringLiteral("format=s16le"), QStringLiteral("rate=%1").arg(kRate),
                    QStringLiteral("channels=%1").arg(kChannels),
                    QStringLiteral("source_properties='device.bus=usb "
                                   "device.description=\"%1\"'")
                        .arg(description)});
    if (!module_->loaded()) {
        problem_ = QStringLiteral("the PulseAudio test daemon did not load module-pipe-source");
        return;
    }
    // The daemon holds the pipe open for reading, so this does not wait for a reader.
    fd_ = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // O_NONBLOCK also makes the open fail at once if the pipe has no reader, and that error ends
    // up in problem_. In run() it makes a full pipe refuse a piece instead of stalling the thread.
    if (fd_ < 0) {
        problem_ =
            QStringLiteral("open %1: %2").arg(pipe, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Started last, because run() uses fd_ as soon as it begins.
    thread_ = std::thread([this] { run(); });
}

PipeMicrophone::~PipeMicrophone() {
    // The order matters. The thread is joined before fd_ is closed, so it cannot write to a closed
    // or reused descriptor, and the module is unloaded last, because writing to a pipe without a
    // reader raises SIGPIPE.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    module_.reset();
}

// Asks the writer thread for a click and waits until it reports when the first piece was written.
// Returns empty if the writer has ended or does not answer within 2 s. The request and the answer
// are single slots, so only one caller may use this at a time.
std::optional<SteadyClock::time_point> PipeMicrophone::click() {
    std::unique_lock lock(mutex_);
    if (writerEnded_) {
        return std::nullopt;
    }
    // Clears the answer to an earlier click, which would otherwise end the wait below at once.
    clickedAt_.reset();
    clickWanted_ = true;
    clicked_.wait_for(lock, 2s, [&] { return clickedAt_.has_value() || writerEnded_; });
    return clickedAt_;
}

void PipeMicrophone::run() {
    MusicSignal music;
    std::vector<float> click;
    // 960 samples are 20 ms, exactly two cycles of 100 Hz, so the click starts and ends near zero.
    for (int i = 0; i < kRate / 50; ++i) {
        click.push_back(0.8f *
                        static_cast<float>(std::sin(2.0 * std::numbers::pi * 100.0 * i / kRate)));
    }
    std::size_t clickAt = click.size(); // not clicking
    std::vector<std::int16_t> piece(static_cast<std::size_t>(kPieceFrames * kChannels));
    SteadyClock::time_point due = SteadyClock::now();
    // 96 frames at 48000 Hz are 2,000,000 ns. The LL suffix matters, as the product of 96 billion
    // does not fit in 32 bits.
    const auto pieceLength = std::chrono::nanoseconds(1'000'000'000LL * kPieceFrames / kRate);

    while (!stop_) {
        bool startsClick = false;
        {
            const std::lock_guard lock(mutex_);
            if (clickWanted_) {
                clickWanted_ = false;
                // The click begins with the first frame of this piece and runs on through the next
                // nine, 960 samples in all.
                clickAt = 0;
                startsClick = true;
            }
        }
        const Sound sound = sound_.load();
        for (int frame = 0; frame < kPieceFrames; ++frame) {
            float value = 0;
            // A click replaces the music instead of mixing with it. The music does not advance
            // meanwhile and goes on where it stopped. With neither, zeros are written, so the
            // source still gets a steady stream.
            if (clickAt < click.size()) {
                value = click[clickAt++];
            } else if (sound == Sound::music) {
                value = music.next();
            }
            // Both channels carry the same value. The two writes rely on kChannels being 2; with a
            // smaller count the second would run past the end of the piece.
            piece[static_cast<std::size_t>(frame * kChannels)] = pcm16(value);
            piece[static_cast<std::size_t>(frame * kChannels + 1)] = pcm16(value);
        }
        const auto bytes = static_cast<ssize_t>(piece.size() * sizeof(std::int16_t));
        // A piece is 384 bytes, less than PIPE_BUF, so a non-blocking write takes it whole or not
        // at all and the stereo frames stay aligned.
        const ssize_t written = ::write(fd_, piece.data(), static_cast<std::size_t>(bytes));
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            const std::lock_guard lock(mutex_);
            writerEnded_ = true;
            clicked_.notify_all();
            return;
        }
        // A full pipe returns -1 with EAGAIN; the piece is counted as dropped and not sent again,
        // so the sound stays in real time.
        if (written != bytes) {
            dropped_ += 1;
        }
        if (startsClick) {
            const std::lock_guard lock(mutex_);
            clickedAt_ = SteadyClock::now();
            clicked_.notify_all();
        }
        // Adding to the last due time, not to the current time, keeps short delays from piling up.
        // Up to 50 ms behind, the sleeps return at once and the missed pieces, at most 25, are
        // made up.
        due += pieceLength;
        // After a stall (a busy machine) the writer catches up from now instead of bursting.
        if (SteadyClock::now() - due > 50ms) {
            due = SteadyClock::now();
        }
        sleepUntil(due);
    }
    // Wakes a click() that is still waiting, since no one is left to answer it.
    const std::lock_guard lock(mutex_);
    writerEnded_ = true;
    clicked_.notify_all();
}

// --- ArtDmxListener ---

ArtDmxListener::ArtDmxListener(const std::string& address) {
    // SOCK_CLOEXEC keeps the socket out of the programs that ProgramRun spawns.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        problem_ = std::string("socket: ") + std::strerror(errno);
        return;
    }
    // The bridge's discovery socket holds 0.0.0.0:6454; a socket bound to the exact address
    // takes the unicast datagrams sent to it.
    const int on = 1;
    (void)::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Asks for 4 MiB so that bursts wait in the socket while the thread is not running; the kernel
    // may grant less.
    const int buffer = 4 << 20;
    (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // The kernel stamps each datagram as it arrives, so the listener's own wake-up on a busy
    // machine never shows as a gap in what the bridge sent.
    (void)::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(kArtNetPort);
    if (::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
        problem_ = "bind " + address + ":6454: " + std::strerror(errno);
        ::close(fd_);
        // Marks the descriptor as closed, so the destructor does not close it a second time.
        fd_ = -1;
        return;
    }
    thread_ = std::thread([this] { run(); });
}

ArtDmxListener::~ArtDmxListener() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void ArtDmxListener::run() {
    // Large enough for a full ArtDmx packet: 18 bytes of header and 512 channels make 530.
    std::array<std::uint8_t, 600> datagram{};
    while (!stop_) {
        pollfd waiting{fd_, POLLIN, 0};
        // The 50 ms limit lets the thread notice stop_ even when nothing arrives.
        if (::poll(&waiting, 1, 50) <= 0) {
            continue;
        }
        // Empties the socket before polling again. The message header is built anew each time,
        // because recvmsg overwrites its control length.
        for (;;) {
            iovec piece{datagram.data(), datagram.size()};
            alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(timespec))> control{};
            msghdr message{};
            message.msg_iov = &piece;
            message.msg_iovlen = 1;
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            const ssize_t size = ::recvmsg(fd_, &message, MSG_DONTWAIT);
            if (size < 0) {
                break;
            }
            SteadyClock::time_point at = SteadyClock::now();
            for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
                 header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec stamp{};
                    std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
                    timespec now{};
                    ::clock_gettime(CLOCK_REALTIME, &now);
                    // The stamp is wall-clock time and Packet::at is steady time, so only the
                    // datagram's age is carried over. A stamp of 10.9 s read at 11.2 s gives 1 s
                    // minus 700,000,000 ns, so at moves back by 300 ms. Without a stamp, at stays
                    // the time of reading.
                    const auto age = std::chrono::seconds(now.tv_sec - stamp.tv_sec) +
                                     std::chrono::nanoseconds(now.tv_nsec - stamp.tv_nsec);
                    at -= std::chrono::duration_cast<SteadyClock::duration>(age);
                }
            }
            // "Art-Net\0", OpDmx 0x5000 little-endian, version, sequence, physical, port-address.
            if (size < 18 || std::memcmp(datagram.data(), "Art-Net", 8) != 0 ||
                datagram[8] != 0x00 || datagram[9] != 0x50) {
                // Other traffic on the port is neither counted nor kept. The size is tested first,
                // because the buffer still holds bytes of earlier datagrams.
                continue;
            }
            Packet packet;
            packet.at = at;
            packet.sequence = datagram[12];
            // The low byte comes first: bytes 2 and 1 give 258.
            packet.universe = static_cast<std::uint16_t>(datagram[14] | (datagram[15] << 8));
            const auto length = static_cast<std::size_t>(size - 18);
            std::copy_n(datagram.begin() + 18, std::min(length, packet.head.size()),
                        packet.head.begin());
            // Counts everything received since the start; take() and waitFor() remove packets but
            // leave this count alone.
            count_ += 1;
            const std::lock_guard lock(mutex_);
            packets_.push_back(packet);
            arrived_.notify_all();
        }
    }
}

std::vector<ArtDmxListener::Packet> ArtDmxListener::take() {
    const std::lock_guard lock(mutex_);
    std::vector<Packet> taken;
    // The swap keeps the lock short and hands over the packets in the order they arrived.
    taken.swap(packets_);
    return taken;
}

std::optional<ArtDmxListener::Packet>
ArtDmxListener::waitFor(const std::function<bool(const Packet&)>& matches,
                        std::chrono::milliseconds timeout) {
    // Looks through the packets oldest first and consumes what it has looked at. The predicate
    // runs with the mutex held, so it must not call take() or waitFor(), which would deadlock.
    const SteadyClock::time_point until = SteadyClock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (true) {
        for (std::size_t i = 0; i < packets_.size(); ++i) {
            if (matches(packets_[i])) {
                const Packet found = packets_[i];
                // Drops the match and everything before it. If the third of four packets matches,
                // only the fourth stays for the next call.
                packets_.erase(packets_.begin(),
                               packets_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return found;
            }
        }
        packets_.clear();
        // Packets that came in just as the time ran out are still looked at once before giving up.
        if (arrived_.wait_until(lock, until) == std::cv_status::timeout && packets_.empty()) {
            return std::nullopt;
        }
    }
}

// --- ProgramRun ---

ProgramRun::~ProgramRun() {
    // Once the child has been reaped its process id may belong to another process, so the kill
    // depends on status_ being empty. Waiting afterwards leaves no zombie behind.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        (void)reap(true);
    }
}

// Returns an empty string on success. The child must have ended before this is called again,
// because pid_ is overwritten and the earlier child could no longer be reaped.
QString ProgramRun::start(const BridgeHome& home, const QStringList& arguments,
                          const QProcessEnvironment& environment) {
    logPath_ = home.filePath(QStringLiteral("harlune.log"));
    const QByteArray program = QFile::encodeName(programPath());
    std::vector<QByteArray> argumentBytes{program};
    for (const QString& argument : arguments) {
        argumentBytes.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    // The pointers lead into argumentBytes, which must stay alive and unchanged until posix_spawn
    // returns. The same holds for envp below.
    for (QByteArray& argument : argumentBytes) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<QByteArray> environmentBytes;
    for (const QString& entry : environment.toStringList()) {
        environmentBytes.push_back(entry.toLocal8Bit());
    }
    std::vector<char*> envp;
    for (QByteArray& entry : environmentBytes) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray log = QFile::encodeName(logPath_);
    // The actions run in the order they are added, so standard error is duplicated only after
    // standard output leads to the log. O_APPEND means that a second run in the same home adds to
    // the first one's text.
    posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    status_.reset();
    // Taken before the spawn, so times measured from it include the loading of the program.
    startedAt_ = SteadyClock::now();
    const int failed =
        ::posix_spawn(&pid_, program.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of setting errno. With pid_ at -1, the
    // other methods treat the program as not running and send no signal.
    if (failed != 0) {
        pid_ = -1;
        return QStringLiteral("posix_spawn %1: %2")
            .arg(programPath(), QString::fromLocal8Bit(std::strerror(failed)));
    }
    return {};
}

// Collects the exit status once and keeps it, since a child can be waited for only once. Without
// wait it returns at once, empty while the child still runs.
std::optional<int> ProgramRun::reap(bool wait) {
    if (status_ || pid_ <= 0) {
        return status_;
    }
    int raw = 0;
    const pid_t ended = ::waitpid(pid_, &raw, wait ? 0 : WNOHANG);
    if (ended == pid_) {
        // A death by signal is reported the way a shell does it: SIGKILL (9) gives 137, SIGTERM
        // (15) gives 143.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    return status_;
}

bool ProgramRun::isRunning() {
    return pid_ > 0 && !reap(false).has_value();
}

// Returns the exit status if the program ended by itself or within the grace period. An empty
// result means it had to be killed, or was never started.
std::optional<int> ProgramRun::terminate(std::chrono::milliseconds grace) {
    if (!isRunning()) {
        return status_;
    }
    ::kill(pid_, SIGTERM);
    const SteadyClock::time_point until = SteadyClock::now() + grace;
    // Polls every 10 ms, so a quick exit does not cost the whole grace period.
    while (SteadyClock::now() < until) {
        if (reap(false)) {
            return status_;
        }
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid_, SIGKILL);
    (void)reap(true);
    return std::nullopt;
}

QString ProgramRun::log() const {
    const std::optional<QByteArray> text = readWhole(logPath_);
    // A log that cannot be opened reads as empty text.
    return text ? QString::fromLocal8Bit(*text) : QString();
}

} // namespace harlune::bench
