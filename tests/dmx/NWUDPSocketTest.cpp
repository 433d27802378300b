/*
 * Drives the UDP socket through its connection states with a scripted connector and a hand-moved
 * clock, then sends once over real loopback. The socket asks the connector for a connection during
 * a send, and its set-up runs later on a queue, so a test waits for the queue before it reports
 * states or reads flags. Reported states come back through the handler given to the connection at
 * its start. From there the tests watch the status snapshot and the list of connections made, to
 * see when one is reused, rebuilt or ignored.
 */
#include "dmx/NWUDPSocket.h"

#include "support/ManualClock.h"
#include "support/UdpReceiver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace harlune {
namespace {

using Bytes = std::vector<std::uint8_t>;
using State = UDPConnectionState;

// A connection that reports only what the test tells it to, and records its datagrams.
class ScriptedConnection final : public UDPConnection {
public:
    ScriptedConnection(QString host, std::uint16_t port) : host(std::move(host)), port(port) {}

    // Stores the handler before any waiting, so a state can be reported even while the start is
    // held. The wait gives up mutex_ while it sleeps, which lets releaseStart, send and cancel
    // take it. Without a hold the predicate is already true and start returns at once.
    void start(const UDPStateHandler& handler) override {
        std::unique_lock guard(mutex_);
        handler_ = handler;
        started = true;
        entered_.notify_all();
        released_.wait(guard, [this] { return !holdStart_; });
    }
    std::optional<QString> send(std::span<const std::uint8_t> datagram) override {
        std::lock_guard guard(mutex_);
        datagrams.emplace_back(datagram.begin(), datagram.end());
        // The scripted error is used up by one send; the following one succeeds again unless the
        // test sets it anew.
        return std::exchange(nextSendError, std::nullopt);
    }
    void cancel(const UDPStateHandler& handler) override {
        {
            std::lock_guard guard(mutex_);
            cancelled = true;
        }
        // Runs after the guard's scope has ended, since mutex_ is not recursive and a handler that
        // came back into this connection would deadlock. The state goes to the handler passed in,
        // so it is reported even when start never ran and handler_ is empty.
        handler(State::cancelled, std::nullopt);
    }

    // Reports a state as the platform would, from the test thread.
    void report(State state, std::optional<QString> error = std::nullopt) {
        // Copied under the lock and called outside it, for the same reason as in cancel.
        UDPStateHandler handler;
        {
            std::lock_guard guard(mutex_);
            handler = handler_;
        }
        // A fatal assertion leaves just this function, so the calling test carries on after the
        // failure is recorded.
        ASSERT_TRUE(handler) << "the connection was never started";
        handler(state, std::move(error));
    }

    // Makes `start` wait (like a slow name lookup) until `releaseStart`.
    void holdStart() {
        std::lock_guard guard(mutex_);
        holdStart_ = true;
    }
    // Waits until the queue has begun this connection's set-up.
    void waitUntilStarting() {
        std::unique_lock guard(mutex_);
        // The predicate also covers a start that ran before this call, when the notification has
        // already passed.
        entered_.wait(guard, [this] { return started; });
    }
    void releaseStart() {
        {
            std::lock_guard guard(mutex_);
            holdStart_ = false;
        }
        released_.notify_all();
    }

    const QString host;
    const std::uint16_t port;
    // Tests read these fields without mutex_, so they first let the queue finish, or wait for the
    // start, to avoid racing with it.
    bool started = false;
    bool cancelled = false;
    std::optional<QString> nextSendError;
    std::vector<Bytes> datagrams;

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::condition_variable entered_;
    bool holdStart_ = false;
    UDPStateHandler handler_;
};

class ScriptedConnector final : public UDPConnector {
public:
    std::shared_ptr<UDPConnection> makeConnection(const QString& host,
                                                  std::uint16_t port) override {
        auto connection = std::make_shared<ScriptedConnection>(host, port);
        // The hold has to be in place before the connection is handed back, because its start may
        // follow at once on the queue. It applies to one connection; later ones start freely.
        if (holdNextStart) {
            connection->holdStart();
            holdNextStart = false;
        }
        made.push_back(connection);
        return connection;
    }
    // Holds the connections in creation order and shares ownership, so a replaced one can still be
    // inspected or made to report after the socket has let go of it.
    std::vector<std::shared_ptr<ScriptedConnection>> made;
    bool holdNextStart = false;
};

class NWUDPSocketStates : public ::testing::Test {
protected:
    // Waiting for the queue ensures start has stored its handler, which report needs. A test with
    // a held start must call the socket directly instead, as this wait would not end until the
    // release.
    void send(const QString& host = "10.0.0.5", std::uint16_t port = 6454) {
        socket_->send(datagram_, host, port);
        socket_->waitForQueue();
    }
    // Needs at least one send before it. The reference outlives growth of the vector, since the
    // vector stores pointers and not the connections themselves.
    ScriptedConnection& latest() { return *connector_->made.back(); }
    UDPTransportStatus status() const { return socket_->snapshot(); }

    test::ManualClock clock_;
    // The socket takes ownership of this connector, so the raw pointer is valid just as long as
    // socket_ is. It and clock_ must be declared before socket_, whose initializer uses both;
    // destruction in reverse order also ends the socket before the clock.
    ScriptedConnector* connector_ = new ScriptedConnector;
    std::unique_ptr<NWUDPSocket> socket_ =
        std::make_unique<NWUDPSocket>(std::unique_ptr<UDPConnector>(connector_), clock_);
    const Bytes datagram_ = {1, 2, 3};
};

TEST_F(NWUDPSocketStates, StartsIdleAndTheFirstSendOpensAConnection) {
    EXPECT_EQ(status(), UDPTransportStatus{});
    EXPECT_EQ(status().stateDescription, "idle");

    send("10.0.0.5", 6454);

    ASSERT_EQ(connector_->made.size(), 1u);
    EXPECT_TRUE(latest().started);
    EXPECT_EQ(latest().host, "10.0.0.5");
    EXPECT_EQ(latest().port, 6454);
    UDPTransportStatus expected;
    expected.stateDescription = "connecting";
    // Counted although the connection has not reported ready: the number follows calls to send,
    // not deliveries.
    expected.packetsSent = 1;
    EXPECT_EQ(status(), expected);
}

TEST_F(NWUDPSocketStates, StateTableDrivesTheFlagsAndTexts) {
    struct Step {
        State state;
        std::optional<QString> error;
        bool ready;
        const char* text;
        std::optional<QString> lastError;
    };
    // One connection walks through the states; each row shows what that state leaves.
    const Step steps[] = {
        {State::setup, std::nullopt, false, "setup", std::nullopt},
        {State::preparing, std::nullopt, false, "preparing", std::nullopt},
        {State::waiting, "Network is unreachable", false, "waiting", "Network is unreachable"},
        {State::preparing, std::nullopt, false, "preparing", "Network is unreachable"},
        {State::ready, std::nullopt, true, "ready", std::nullopt},
        {State::setup, std::nullopt, true, "setup", std::nullopt},
        {State::failed, "Connection refused", false, "failed", "Connection refused"},
        {State::cancelled, std::nullopt, false, "cancelled", "Connection refused"},
    };
    // Row order matters, because some states leave earlier values alone. Setup keeps isReady as it
    // was, false in the first row but true after ready. The error from waiting survives preparing,
    // ready clears it, and the one from failed survives a cancelled state that brings none.
    send();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        latest().report(step.state, step.error);
        EXPECT_EQ(status().isReady, step.ready);
        EXPECT_EQ(status().stateDescription, step.text);
        EXPECT_EQ(status().lastError, step.lastError);
    }
}

TEST_F(NWUDPSocketStates, AReadyConnectionIsReusedForEverySend) {
    send();
    latest().report(State::ready);
    clock_.advance(60.0); // readiness, not age, keeps a ready connection

    for (int i = 0; i < 5; ++i) {
        send();
    }

    EXPECT_EQ(connector_->made.size(), 1u);
    EXPECT_EQ(latest().datagrams.size(), 6u);
    EXPECT_EQ(latest().datagrams.back(), datagram_);
    EXPECT_EQ(status().packetsSent, 6);
    EXPECT_EQ(status().recoveries, 0);
    EXPECT_TRUE(status().isReady);
}

TEST_F(NWUDPSocketStates, ChangingHostOrPortRebuildsWithoutARecovery) {
    send("10.0.0.5", 6454);
    latest().report(State::ready);
    send("10.0.0.6", 6454);
    // Same host as the line before, so the port alone causes this rebuild.
    send("10.0.0.6", 6455);

    ASSERT_EQ(connector_->made.size(), 3u);
    EXPECT_TRUE(connector_->made[0]->cancelled);
    EXPECT_TRUE(connector_->made[1]->cancelled);
    EXPECT_FALSE(connector_->made[2]->cancelled);
    EXPECT_EQ(latest().port, 6455);
    EXPECT_EQ(status().recoveries, 0);
    EXPECT_EQ(status().packetsSent, 3);
    // The replaced connections' cancelled states changed nothing.
    EXPECT_EQ(status().stateDescription, "connecting");
}

TEST_F(NWUDPSocketStates, HostsAreComparedCharacterForCharacter) {
    send("node.local");
    latest().report(State::ready);
    send("Node.local");
    EXPECT_EQ(connector_->made.size(), 2u);
    EXPECT_EQ(status().recoveries, 0);
}

TEST_F(NWUDPSocketStates, AWaitingConnectionIsKeptForThreeSecondsThenRebuilt) {
    send();
    latest().report(State::waiting, "No route to host");
    // The sends in between must not restart the wait. At 1.5 and 3.0 seconds the connection is
    // kept, at 3.01 it is replaced; had the send at 1.5 started a new period, the last one would
    // come after just 1.51 seconds and find it still in use.
    clock_.advance(1.5);
    send();
    clock_.advance(1.5); // exactly the deadline: still kept
    send();
    EXPECT_EQ(connector_->made.size(), 1u);
    EXPECT_EQ(status().recoveries, 0);

    clock_.advance(0.01);
    send();

    ASSERT_EQ(connector_->made.size(), 2u);
    EXPECT_TRUE(connector_->made[0]->cancelled);
    EXPECT_EQ(status().recoveries, 1);
    EXPECT_EQ(status().packetsSent, 4);
    EXPECT_EQ(status().stateDescription, "connecting");
    // A rebuild keeps the old error visible while the new connection has yet to become ready.
    EXPECT_EQ(status().lastError, "No route to host");

    // The new connection gets its own three seconds.
    clock_.advance(2.9);
    // By now 5.91 seconds have passed since the first connection was made but 2.9 since the
    // second, so a deadline counted from the first would rebuild here.
    send();
    EXPECT_EQ(connector_->made.size(), 2u);
}

TEST_F(NWUDPSocketStates, ASendErrorIsCountedAndTheNextSendRebuilds) {
    send();
    latest().report(State::ready);
    latest().nextSendError = "Connection refused";
    send();

    EXPECT_EQ(status().sendFailures, 1);
    EXPECT_EQ(status().lastError, "Connection refused");
    // The failed send is counted as sent too: packetsSent and sendFailures overlap.
    EXPECT_EQ(status().packetsSent, 2);
    // The error marks the connection for replacement, and the replacement itself waits for the
    // next send.
    EXPECT_EQ(connector_->made.size(), 1u);

    send();
    ASSERT_EQ(connector_->made.size(), 2u);
    EXPECT_EQ(status().recoveries, 1);
    EXPECT_EQ(status().packetsSent, 3);

    latest().report(State::ready);
    EXPECT_TRUE(status().isReady);
    EXPECT_EQ(status().lastError, std::nullopt);
    // Becoming ready clears the error text but not the failure count, which is a running total.
    EXPECT_EQ(status().sendFailures, 1);
}

TEST(NWUDPSocketRebuild, FailedOrCancelledConnectionsAreRebuiltAtTheNextSend) {
    for (const State state : {State::failed, State::cancelled}) {
        SCOPED_TRACE(state == State::failed ? "failed" : "cancelled");
        test::ManualClock clock;
        auto* connector = new ScriptedConnector;
        NWUDPSocket socket(std::unique_ptr<UDPConnector>(connector), clock);
        const Bytes datagram = {1};
        socket.send(datagram, "10.0.0.5", 6454);
        socket.waitForQueue();
        // Ready comes first and the clock never moves, so the rebuild below can come from the
        // reported state alone and not from the three-second limit.
        connector->made[0]->report(State::ready);
        connector->made[0]->report(state, QString("gone"));

        socket.send(datagram, "10.0.0.5", 6454);
        socket.waitForQueue();

        ASSERT_EQ(connector->made.size(), 2u);
        EXPECT_TRUE(connector->made[0]->cancelled);
        EXPECT_TRUE(connector->made[1]->started);
        EXPECT_EQ(socket.snapshot().recoveries, 1);
        EXPECT_EQ(socket.snapshot().packetsSent, 2);
    }
}

TEST_F(NWUDPSocketStates, AReplacedConnectionCannotTouchTheNewOne) {
    send("10.0.0.5");
    ScriptedConnection& old = latest();
    send("10.0.0.6");
    latest().report(State::ready);

    // Each of these would change the status or force a rebuild if it came from the current
    // connection.
    old.report(State::failed, QString("stale failure"));
    old.report(State::waiting, QString("stale wait"));
    old.report(State::cancelled);

    EXPECT_TRUE(status().isReady);
    EXPECT_EQ(status().stateDescription, "ready");
    EXPECT_EQ(status().lastError, std::nullopt);
    send("10.0.0.6"); // still reused: the stale failure did not mark it for rebuild
    EXPECT_EQ(connector_->made.size(), 2u);
    EXPECT_EQ(status().recoveries, 0);
}

TEST_F(NWUDPSocketStates, ASlowSetUpNeverHoldsUpSendsAndReplacedOnesAreSkipped) {
    connector_->holdNextStart = true;
    // The first connection's start blocks the queue from here on. Sends at 0, 3.5 and 7 seconds
    // each find the previous connection past its three seconds, giving three connections and two
    // recoveries. The connector must therefore be called within send itself, or made would not
    // have grown while the queue stands still.
    socket_->send(datagram_, "slow.example", 6454);
    connector_->made[0]->waitUntilStarting(); // its set-up now blocks the queue
    clock_.advance(3.5);
    socket_->send(datagram_, "slow.example", 6454); // rebuilt behind the blocked set-up
    clock_.advance(3.5);
    socket_->send(datagram_, "slow.example", 6454);

    EXPECT_EQ(status().packetsSent, 3);
    EXPECT_EQ(status().recoveries, 2);
    ASSERT_EQ(connector_->made.size(), 3u);

    // Must come before the wait, which could not finish while the first start is held.
    connector_->made[0]->releaseStart();
    socket_->waitForQueue();

    EXPECT_TRUE(connector_->made[0]->cancelled);
    EXPECT_FALSE(connector_->made[1]->started); // replaced before its turn
    EXPECT_TRUE(connector_->made[1]->cancelled);
    EXPECT_TRUE(connector_->made[2]->started);
    EXPECT_FALSE(connector_->made[2]->cancelled);
}

TEST_F(NWUDPSocketStates, ReleasingTheSocketCancelsItsConnection) {
    send();
    // Takes its own share first, because the reset destroys the connector as well and leaves
    // connector_ dangling.
    std::shared_ptr<ScriptedConnection> connection = connector_->made.back();
    socket_.reset();
    EXPECT_TRUE(connection->cancelled);
}

// The production flow over a real socket on the loopback interface.
TEST(NWUDPSocketLoopback, DeliversDatagramsOnceTheConnectionIsReady) {
    test::UdpReceiver receiver;
    ASSERT_TRUE(receiver.isOpen()) << receiver.error();
    NWUDPSocket socket;
    const Bytes first = {0xA1, 0xA2};
    const Bytes second = {0xB1, 0xB2, 0xB3};

    socket.send(first, "127.0.0.1", receiver.port());
    socket.waitForQueue();
    // No handler is scripted here: readiness has to come from the real set-up, which the wait
    // above lets finish.
    ASSERT_TRUE(socket.snapshot().isReady)
        << socket.snapshot().lastError.value_or("").toStdString();
    socket.send(second, "127.0.0.1", receiver.port());

    // A datagram sent before the connection is ready is dropped, never delayed.
    std::vector<Bytes> received;
    // Accepts the second datagram alone or the first followed by the second, since the first may
    // have been dropped. The timeout ends the loop if nothing more arrives.
    while (auto datagram = receiver.receive(std::chrono::milliseconds(500))) {
        received.push_back(*datagram);
        if (*datagram == second) {
            break;
        }
    }
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), second);

    const UDPTransportStatus status = socket.snapshot();
    EXPECT_EQ(status.stateDescription, "ready");
    // Two even if the first datagram was dropped, as calls are counted.
    EXPECT_EQ(status.packetsSent, 2);
    EXPECT_EQ(status.sendFailures, 0);
    EXPECT_EQ(status.recoveries, 0);
}

} // namespace
} // namespace harlune
