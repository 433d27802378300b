// One bridge per user: the lock in the runtime folder has one holder, a holder that was killed
// never blocks the next claim, and a start that finds a running bridge gets its window brought
// to the front over the local socket, or is told that nothing answered. The program's own test
// (tests/binary) starts the real `harlune` twice.

#include "app/SingleBridge.h"
#include "ShellTestSupport.h"

#include "support/EventLoop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace harlune {
namespace {

using namespace std::chrono_literals;

// The address of the local socket at `path` (short enough: a temporary folder).
sockaddr_un unixAddress(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(),
                std::min(std::size_t(name.size()), sizeof address.sun_path - 1));
    return address;
}

// Runs `handOver` on a thread of its own (it blocks, like the second program would) while this
// thread's event loop lets the bridge answer.
SingleBridge::HandOver handOverWhileTurning(SingleBridge& start,
                                            std::chrono::milliseconds patience) {
    SingleBridge::HandOver result;
    std::atomic<bool> done = false;
    std::thread asking([&] {
        result = start.handOver(patience);
        done = true;
    });
    test::processEventsUntil([&] { return done.load(); }, 30000);
    asking.join();
    return result;
}

TEST(SingleBridgeLock, OneHolderPerUserAndAKilledHolderNeverBlocks) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto first = std::make_unique<SingleBridge>(folder.path());
    SingleBridge second(folder.path());
    EXPECT_EQ(first->claim(), SingleBridge::Claim::bridge);
    EXPECT_EQ(first->claim(), SingleBridge::Claim::bridge) << "holding it already";
    EXPECT_EQ(second.claim(), SingleBridge::Claim::another);
    EXPECT_FALSE(second.holdsLock());
    QFile lock(first->lockPath());
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    EXPECT_EQ(lock.readAll().trimmed(), QByteArray::number(qint64(::getpid())))
        << "the holder's process id, for the message of a start nobody answers";
    first.reset();
    EXPECT_EQ(second.claim(), SingleBridge::Claim::bridge) << "the holder ended";

    // A holder in another process that is killed outright: the kernel lets go of its lock.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const QString lockPath = SingleBridge(other.path()).lockPath();
    QProcess holder;
    holder.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("exec 9>\"$0\"; flock -n 9 || exit 3; echo locked; exec sleep 60"),
                  lockPath});
    ASSERT_TRUE(holder.waitForStarted(5000)) << holder.errorString().toStdString();
    ASSERT_TRUE(holder.waitForReadyRead(5000)) << "flock(1) took the lock";
    SingleBridge next(other.path());
    EXPECT_EQ(next.claim(), SingleBridge::Claim::another);
    ASSERT_EQ(::kill(pid_t(holder.processId()), SIGKILL), 0);
    ASSERT_TRUE(holder.waitForFinished(5000));
    EXPECT_EQ(next.claim(), SingleBridge::Claim::bridge);
}

TEST(SingleBridgeLock, WithoutAPrivateRuntimeFolderTheStartGoesOnUnchecked) {
    SingleBridge none{QString()};
    EXPECT_EQ(none.claim(), SingleBridge::Claim::unchecked);
    EXPECT_NE(none.problem().indexOf("XDG_RUNTIME_DIR"), -1) << none.problem().toStdString();
    SingleBridge missing(QStringLiteral("/nonexistent/harlune-runtime"));
    EXPECT_EQ(missing.claim(), SingleBridge::Claim::unchecked);
    EXPECT_NE(missing.problem().indexOf("cannot be opened"), -1) << missing.problem().toStdString();
    EXPECT_FALSE(missing.listen({})) << "nothing to listen for without the lock";
}

class SingleBridgeHandOver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        ASSERT_EQ(bridge_->claim(), SingleBridge::Claim::bridge);
    }

    QTemporaryDir folder_;
    std::unique_ptr<SingleBridge> bridge_ = std::make_unique<SingleBridge>(folder_.path());
};

TEST_F(SingleBridgeHandOver, TheRunningBridgeBringsItsWindowBackAndAnswers) {
    test::TestModelHarness harness;
    test::ShellWindow shell(harness.model());
    ASSERT_TRUE(shell.showActive());
    MainWindow& window = *shell.window;
    // A socket that a crashed bridge left behind is replaced.
    {
        const sockaddr_un address = unixAddress(bridge_->socketPath());
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
        ASSERT_TRUE(QFile::exists(bridge_->socketPath()));
    }
    int raised = 0;
    ASSERT_TRUE(bridge_->listen([&] {
        ++raised;
        window.bringToFront();
    })) << bridge_->problem().toStdString();

    struct Case {
        const char* name;
        Qt::WindowStates before;
        Qt::WindowStates after;
    };
    const Case cases[] = {
        {"minimised", Qt::WindowMinimized, Qt::WindowNoState},
        {"maximised, then minimised", Qt::WindowMaximized | Qt::WindowMinimized,
         Qt::WindowMaximized},
        {"hidden", Qt::WindowNoState, Qt::WindowNoState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.setWindowState(Qt::WindowNoState);
        if (c.before.testFlag(Qt::WindowMinimized)) {
            window.setWindowState(c.before);
        } else {
            window.hide();
        }
        QCoreApplication::processEvents();
        SingleBridge start(folder_.path());
        ASSERT_EQ(start.claim(), SingleBridge::Claim::another);
        const int raisedBefore = raised;
        const SingleBridge::HandOver handed = handOverWhileTurning(start, 5000ms);
        EXPECT_EQ(handed.outcome, SingleBridge::HandOver::Outcome::raised);
        EXPECT_EQ(handed.processId, qint64(::getpid()));
        EXPECT_EQ(raised, raisedBefore + 1);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.windowState() & ~Qt::WindowActive, c.after);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 5000)) << "asked to become active";
    }

    // A line that is not the request raises nothing.
    const int raisedBefore = raised;
    const sockaddr_un address = unixAddress(bridge_->socketPath());
    const int stranger = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(stranger, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(stranger, "show\n", 5, MSG_NOSIGNAL), 5);
    char answer[16] = {};
    ssize_t got = -1;
    test::processEventsUntil([&] {
        got = ::recv(stranger, answer, sizeof answer, MSG_DONTWAIT);
        return got >= 0;
    });
    ::close(stranger);
    EXPECT_EQ(got, 0) << "closed without an answer";
    EXPECT_EQ(raised, raisedBefore);

    // At quit the bridge stops answering; a start then waits for the lock instead.
    bridge_->stopListening();
    EXPECT_FALSE(bridge_->isListening());
}

TEST_F(SingleBridgeHandOver, ABridgeThatDoesNotAnswerOrEndsMeanwhile) {
    // Holding the lock but not listening: a hung bridge, or one that is quitting.
    SingleBridge start(folder_.path());
    ASSERT_EQ(start.claim(), SingleBridge::Claim::another);
    QElapsedTimer waited;
    waited.start();
    const SingleBridge::HandOver ignored = start.handOver(300ms);
    EXPECT_EQ(ignored.outcome, SingleBridge::HandOver::Outcome::noAnswer);
    EXPECT_EQ(ignored.processId, qint64(::getpid())) << "named from the lock file";
    EXPECT_GE(waited.elapsed(), 250);
    EXPECT_LT(waited.elapsed(), 3000);

    // The bridge ends while the start waits: the start becomes the bridge.
    SingleBridge::HandOver handed;
    std::thread asking([&] { handed = start.handOver(10000ms); });
    std::this_thread::sleep_for(200ms);
    bridge_.reset();
    asking.join();
    EXPECT_EQ(handed.outcome, SingleBridge::HandOver::Outcome::becameBridge);
    EXPECT_TRUE(start.holdsLock());
}

} // namespace
} // namespace harlune
