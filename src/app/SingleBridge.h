#pragma once
// One bridge per user. Two bridges would send competing DMX on the same universes, write one
// preferences file and one offline cache, and both open the Enttec port; so every start first
// takes a per-user lock in the XDG runtime folder. The start that gets it is the bridge, and
// listens on a local socket beside the lock; a start that does not asks that socket to bring
// the running window to the front, and ends.
//
// The lock is flock(2) on "harlune-bridge.lock". The kernel lets go of it when the process that
// holds it ends, however it ends (SIGKILL and crashes included), so a crashed bridge never
// blocks a start and nothing has to guess whether a lock file is stale (QLockFile guesses from a
// process id and the file's age, which a reused id or a show longer than its stale time fools).
// The descriptor is close-on-exec, so a program the bridge starts never keeps the lock. Taking it
// costs one open and one flock: nothing slow (display, network, keyring) stands before it.
//
// The socket is "harlune-bridge.socket" beside the lock, private to the user. A request is the
// line "raise"; the bridge brings its window to the front and answers "raised <process id>".
//
//     SingleBridge single(SingleBridge::userFolder());
//     if (const std::optional<int> exitCode = single.claimOrHandOver()) return *exitCode;
//     ... make the application and its window ...
//     single.listen([&] { window.bringToFront(); });
//
// Main thread only.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace harlune {

class SingleBridge final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultPatience{5000};

    enum class Claim {
        // This process holds the lock: it is the bridge.
        bridge,
        // A running bridge holds it.
        another,
        // The lock could not be tried (no private runtime folder, a file that cannot be
        // opened); see `problem()`. The start goes on unguarded rather than not at all.
        unchecked,
    };

    struct HandOver {
        enum class Outcome {
            // The running bridge brought its window to the front.
            raised,
            // The running bridge ended meanwhile and this process now holds the lock.
            becameBridge,
            // The lock stayed held and nothing answered in time.
            noAnswer,
        };
        Outcome outcome = Outcome::noAnswer;
        // The running bridge's process id, when known; 0 otherwise.
        qint64 processId = 0;
    };

    // The user's runtime folder (XDG_RUNTIME_DIR, checked to be private as the standard asks),
    // or empty when there is none.
    static QString userFolder();

    // The lock and socket in `folder`. Nothing is touched yet.
    explicit SingleBridge(QString folder, QObject* parent = nullptr);
    ~SingleBridge() override;
    SingleBridge(const SingleBridge&) = delete;
    SingleBridge& operator=(const SingleBridge&) = delete;

    QString lockPath() const;
    QString socketPath() const;
    // Why the lock or the socket could not be used, in words; empty when they could.
    QString problem() const { return problem_; }

    // Tries the lock once, without waiting. Holding it already counts as `bridge`.
    Claim claim();
    bool holdsLock() const { return lockFd_ >= 0; }

    // For a start that found another bridge: asks it to bring its window to the front, and
    // meanwhile keeps trying the lock, for a bridge that is just ending. Blocks for at most
    // `patience`; needs no event loop (the socket is plain POSIX).
    HandOver handOver(std::chrono::milliseconds patience = defaultPatience);

    // The whole start-up step: claims the lock and, when another bridge has it, hands over and
    // says what happened on standard output or error. Returns the exit code when this process
    // is to end now (0 once the running window was raised), nothing when it is the bridge.
    std::optional<int> claimOrHandOver(std::chrono::milliseconds patience = defaultPatience);

    // For the bridge, once its window exists: answers each request by calling `raise` on the
    // main thread. A stale socket a crashed bridge left is replaced. False (see `problem()`)
    // when the socket cannot be made; the bridge then runs, but a second start cannot raise it.
    bool listen(std::function<void()> raise);
    // Stops answering (at quit, so a new start waits for the lock instead of for an answer).
    void stopListening();
    bool isListening() const;

private:
    void answer(QLocalSocket* socket);
    // The process id the lock file names, or 0.
    qint64 holderProcessId() const;

    QString folder_;
    QString problem_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    std::function<void()> raise_;
};

} // namespace harlune
