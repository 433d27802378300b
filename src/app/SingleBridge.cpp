/*
 * Keeps one bridge running per folder and lets a later start bring the running one's window
 * forward. A lock file decides who is the bridge; a local socket beside it carries the request. A
 * start calls claimOrHandOver: it either takes the lock or sends "raise" and waits for "raised"
 * with a process id. The winner then calls listen, which needs the lock, and answer serves each
 * client from the event loop, while the asking side works with blocking calls and needs no loop.
 */
#include "app/SingleBridge.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace harlune {

namespace {

using Clock = std::chrono::steady_clock;

const QString kLockName = QStringLiteral("harlune-bridge.lock");
const QString kSocketName = QStringLiteral("harlune-bridge.socket");
constexpr char kRequest[] = "raise\n";
constexpr char kAnswerPrefix[] = "raised ";
// A request or an answer is one short line; anything longer is not ours.
constexpr qsizetype kLongestLine = 64;
// How long the bridge gives a client to send its line, and how often a waiting start retries.
constexpr int kClientSeconds = 2;
constexpr std::chrono::milliseconds kRetry{50};

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A file descriptor closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// "raised 1234" → 1234; 0 for anything else.
qint64 answeredProcessId(const QByteArray& line) {
    if (!line.startsWith(kAnswerPrefix)) {
        return 0;
    }
    bool ok = false;
    // sizeof counts the closing zero, hence the minus one: the prefix has 7 characters, so the
    // number is read from index 7.
    const qint64 id = line.mid(qsizetype(sizeof kAnswerPrefix) - 1).trimmed().toLongLong(&ok);
    return ok && id > 0 ? id : 0;
}

// One request to the socket at `path`: the running bridge's process id once it answered, or
// nothing (no socket, nobody listening, no answer before `deadline`).
std::optional<qint64> askToRaise(const QByteArray& path, Clock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for a closing zero, which the zeroed address supplies; a longer one
    // is refused, not cut.
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0 ||
        ::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return std::nullopt;
    }
    // MSG_NOSIGNAL: a bridge that closes the connection must not end this process by SIGPIPE.
    const std::size_t length = sizeof kRequest - 1;
    if (::send(socket.fd, kRequest, length, MSG_NOSIGNAL) != ssize_t(length)) {
        return std::nullopt;
    }
    QByteArray answer;
    // The answer may come in pieces. The time left is worked out anew each round, so the deadline
    // holds for the whole wait and an interrupted poll does not extend it.
    while (!answer.contains('\n') && answer.size() < kLongestLine) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd readable{socket.fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char buffer[kLongestLine];
        const ssize_t got = ::recv(socket.fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        answer.append(buffer, qsizetype(got));
    }
    const qint64 id = answeredProcessId(answer.left(answer.indexOf('\n')));
    if (id == 0) {
        return std::nullopt;
    }
    return id;
}

} // namespace

QString SingleBridge::userFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleBridge::SingleBridge(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

// Listening ends before the lock is released: once the lock is free, another start may put its own
// socket at the same path, and closing the server late could remove that one.
SingleBridge::~SingleBridge() {
    stopListening();
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

QString SingleBridge::lockPath() const {
    return folder_.isEmpty() ? QString() : QDir(folder_).filePath(kLockName);
}

QString SingleBridge::socketPath() const {
    return folder_.isEmpty() ? QString() : QDir(folder_).filePath(kSocketName);
}

// The lock belongs to the open descriptor, so the system drops it when the process ends, even by a
// crash, and a lock file left behind blocks nobody. Calling again while holding it just returns
// bridge, and handOver relies on being able to call this repeatedly.
SingleBridge::Claim SingleBridge::claim() {
    if (lockFd_ >= 0) {
        return Claim::bridge;
    }
    if (folder_.isEmpty()) {
        problem_ = QStringLiteral("there is no private runtime folder (XDG_RUNTIME_DIR)");
        return Claim::unchecked;
    }
    const QByteArray path = QFile::encodeName(lockPath());
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor and holding the
    // lock after this process has ended. O_NOFOLLOW refuses a symbolic link in the lock file's
    // place.
    Descriptor file{::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (file.fd < 0) {
        problem_ = QStringLiteral("%1 cannot be opened: %2").arg(lockPath(), errnoText());
        return Claim::unchecked;
    }
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return Claim::another;
        }
        problem_ = QStringLiteral("%1 cannot be locked: %2").arg(lockPath(), errnoText());
        return Claim::unchecked;
    }
    // The holder's process id, for the message of a start that gets no answer. Best effort:
    // the lock itself is what counts.
    const QByteArray id = QByteArray::number(qint64(::getpid())) + '\n';
    // Emptied first, since a shorter id would leave old digits behind: "678" written over "12345"
    // would leave a stray 5 on a second line.
    if (::ftruncate(file.fd, 0) == 0) {
        (void)!::pwrite(file.fd, id.constData(), std::size_t(id.size()), 0);
    }
    // The lock passes to the object; without the -1, the local Descriptor would close the file on
    // return and give the lock up.
    lockFd_ = file.fd;
    file.fd = -1;
    problem_.clear();
    return Claim::bridge;
}

// Gives 0 when the file cannot be read or holds no positive number, as in the moment between the
// holder's truncation and its write.
qint64 SingleBridge::holderProcessId() const {
    QFile file(lockPath());
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    bool ok = false;
    const qint64 id = file.read(kLongestLine).trimmed().toLongLong(&ok);
    return ok && id > 0 ? id : 0;
}

// Each round tries the lock before the socket, so a start that meets an ending bridge can take its
// place. With a patience of 120 ms and nobody listening, rounds run at about 0, 50 and 100 ms; the
// third gives up, because another wait would pass the deadline.
SingleBridge::HandOver SingleBridge::handOver(std::chrono::milliseconds patience) {
    const Clock::time_point deadline = Clock::now() + patience;
    const QByteArray socket = QFile::encodeName(socketPath());
    while (true) {
        if (claim() == Claim::bridge) {
            return {HandOver::Outcome::becameBridge, qint64(::getpid())};
        }
        if (const std::optional<qint64> id = askToRaise(socket, deadline)) {
            return {HandOver::Outcome::raised, *id};
        }
        // Not listening yet (it is starting) or any more (it is ending): try again shortly.
        if (Clock::now() + kRetry >= deadline) {
            return {HandOver::Outcome::noAnswer, holderProcessId()};
        }
        std::this_thread::sleep_for(kRetry);
    }
}

// An empty result means this process holds the lock or could not check it; 0 means the running
// bridge answered, 1 that it did not within the patience.
std::optional<int> SingleBridge::claimOrHandOver(std::chrono::milliseconds patience) {
    switch (claim()) {
    case Claim::bridge:
        return std::nullopt;
    case Claim::unchecked:
        std::fprintf(stderr,
                     "Vantrel could not check for another running bridge (%s); it starts anyway. "
                     "Make sure only one Vantrel runs for this user.\n",
                     problem_.toLocal8Bit().constData());
        return std::nullopt;
    case Claim::another:
        break;
    }
    const HandOver handed = handOver(patience);
    switch (handed.outcome) {
    case HandOver::Outcome::becameBridge:
        return std::nullopt;
    case HandOver::Outcome::raised:
        std::printf("Vantrel is already running (process %lld); its window was brought to the "
                    "front.\n",
                    static_cast<long long>(handed.processId));
        std::fflush(stdout);
        return 0;
    case HandOver::Outcome::noAnswer:
        break;
    }
    const QByteArray who = handed.processId > 0 ? "process " + QByteArray::number(handed.processId)
                                                : QByteArrayLiteral("its process");
    std::fprintf(stderr,
                 "Vantrel is already running (%s), but its window did not come to the front. "
                 "Quit that Vantrel, or end %s, then start Vantrel again.\n",
                 who.constData(), who.constData());
    return 1;
}

// Needs a claim that returned bridge; after unchecked there is no lock and this fails. A call
// while already listening only replaces the callback.
bool SingleBridge::listen(std::function<void()> raise) {
    raise_ = std::move(raise);
    if (server_ != nullptr) {
        return true;
    }
    if (lockFd_ < 0) {
        problem_ = QStringLiteral("the bridge's lock is not held");
        return false;
    }
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, this is the only bridge: a socket file there is a crashed one's.
    QLocalServer::removeServer(socketPath());
    if (!server->listen(socketPath())) {
        problem_ = QStringLiteral("%1 cannot be made: %2").arg(socketPath(), server->errorString());
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            answer(socket);
        }
    });
    // Stored only after listen succeeded, so a failed attempt can be repeated.
    server_ = server;
    return true;
}

void SingleBridge::answer(QLocalSocket* socket) {
    // Taken from the server, so that deleting the server leaves the socket alone and stopListening
    // finds it among this object's direct children.
    socket->setParent(this);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A client that never finishes its line is dropped.
    QTimer::singleShot(std::chrono::seconds(kClientSeconds), socket, [socket] {
        // Runs two seconds after the connection was accepted, whatever has arrived by then; if the
        // socket has been deleted earlier, the timer does nothing, as the socket is its context.
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        // Part of a line, such as "rai", stays buffered until more arrives; over 64 bytes without
        // a line end drops the client.
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kLongestLine) {
                socket->abort();
            }
            return;
        }
        const QByteArray line = socket->readLine(kLongestLine).trimmed();
        if (line == QByteArrayLiteral("raise")) {
            if (raise_) {
                // Called before the reply is written, so the client hears "raised" only after the
                // callback has returned.
                raise_();
            }
            socket->write(kAnswerPrefix + QByteArray::number(qint64(::getpid())) + '\n');
        }
        // Closes once the pending reply is written. A client that sent another word gets no reply,
        // just the end of the connection.
        socket->disconnectFromServer();
    });
}

// The lock stays held, so listen may be called again afterwards. Clients still waiting are cut off
// without an answer.
void SingleBridge::stopListening() {
    if (server_ != nullptr) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    // Requests being answered go too, while the event loop still exists.
    qDeleteAll(findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly));
}

bool SingleBridge::isListening() const {
    return server_ != nullptr && server_->isListening();
}

} // namespace harlune
