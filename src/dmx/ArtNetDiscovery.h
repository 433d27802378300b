#pragma once
// Finds the Art-Net nodes on the local networks. On a UDP socket of its own, bound to port 6454,
// discovery sends an ArtPoll at once and then every `pollInterval`, reads every datagram that
// arrives, keeps the ArtPollReply answers as `ArtNetNode` records, forgets nodes that stay silent
// for `nodeTimeout`, and publishes what it knows as an `ArtNetDiscoveryState`. Failures are kept
// in that state, never raised.
//
// Threads: all work (start, the unicast target, the reader, the poll timer, the node table) runs
// on the serial queue "vantrel.bridge.artnet-discovery"; `start` and `setUnicastTarget` only
// queue it and return at once, so they take effect in call order. `state()` may be read from any
// thread; the lock behind it is held only to copy or assign, never with another lock. The
// reader and the timer belong to the object and are stopped by its destructor before anything
// they touch goes away. The socket headers stay in ArtNetDiscovery.cpp.

#include "core/Clock.h"
#include "core/SerialQueue.h"
#include "dmx/ArtNetDiscoveryState.h"
#include "dmx/RepeatingTimer.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace harlune {

// Why discovery is idle, with the sentence the user reads.
struct ArtNetDiscoveryError {
    enum class Kind { socketUnavailable };

    Kind kind = Kind::socketUnavailable;
    QString reason;

    static ArtNetDiscoveryError socketUnavailable(QString reason) {
        return {Kind::socketUnavailable, std::move(reason)};
    }

    // "Art-Net discovery socket unavailable: " followed by the reason.
    QString description() const;

    bool operator==(const ArtNetDiscoveryError&) const = default;
};

// One entry of the system's interface address list, as far as poll targets need it.
struct NetworkInterfaceAddress {
    QString name;
    bool isUp = false;
    bool isBroadcastCapable = false;
    bool isLoopback = false;
    // The entry's broadcast address when it is an IPv4 address.
    std::optional<std::array<std::uint8_t, 4>> broadcastIPv4;

    bool operator==(const NetworkInterfaceAddress&) const = default;
};

class ArtNetDiscovery final {
public:
    static constexpr double pollInterval = 3.0; // seconds between poll cycles
    static constexpr double nodeTimeout = 10.0; // seconds of silence before a node is forgotten
    static constexpr std::uint16_t artNetPort = 6454;
    // The most nodes kept. Any host on the network can send replies that name nodes which do not
    // exist; past this many, a reply from a node not yet known is ignored (it still counts as
    // traffic) until silent nodes have been forgotten. Known nodes keep being refreshed. Far
    // more than any rig answers with, while keeping a republish a matter of microseconds.
    static constexpr std::size_t maximumNodes = 1024;
    // Longer datagrams are cut to this many bytes when read.
    static constexpr std::size_t receiveBufferSize = 1024;

    // What discovery reaches the world through. Every member left empty takes the production
    // choice, so tests replace only what they must (loopback targets and ports, a timer fired by
    // hand, a manual clock) and nothing leaves the machine.
    struct Environment {
        // The socket is bound to 0.0.0.0 and this port (0 lets the system choose).
        std::uint16_t bindPort = artNetPort;
        // The UDP port every ArtPoll is sent to.
        std::uint16_t pollPort = artNetPort;
        // The broadcast targets of each poll cycle; production: `broadcastAddresses()`.
        std::function<std::vector<QString>()> broadcastTargets;
        // Started with `pollInterval` once the socket is bound; production:
        // `ThreadRepeatingTimer`.
        std::unique_ptr<RepeatingTimer> pollTimer;
        // Measures node silence; production: the monotonic clock. Must outlive discovery.
        const Clock* clock = nullptr;
    };

    // Production discovery. Creating it opens nothing.
    ArtNetDiscovery();
    explicit ArtNetDiscovery(Environment environment);
    // Stops the timer and the reader and closes the socket.
    ~ArtNetDiscovery();

    ArtNetDiscovery(const ArtNetDiscovery&) = delete;
    ArtNetDiscovery& operator=(const ArtNetDiscovery&) = delete;

    // Opens and binds the socket, then starts reading and polling. Does nothing while discovery
    // runs; after a failure (kept in `failureReason`) nothing retries until `start` is called
    // again.
    void start();

    // The one extra address each later poll cycle sends to, as given (not trimmed). Only a
    // dotted IPv4 address is polled: a host name is never resolved. None or empty: no extra
    // target.
    void setUnicastTarget(std::optional<QString> target);

    // A copy of the published state.
    ArtNetDiscoveryState state() const;

    // "255.255.255.255" followed by the broadcast address of every interface that is up,
    // broadcast-capable and not loopback and whose broadcast address is IPv4, in the system's
    // order (duplicates kept). Only "255.255.255.255" when the list cannot be read.
    static std::vector<QString> broadcastAddresses();
    static std::vector<QString>
    broadcastAddresses(const std::optional<std::vector<NetworkInterfaceAddress>>& interfaces);

    // The system's interface address list (getifaddrs); none when it cannot be read.
    static std::optional<std::vector<NetworkInterfaceAddress>> systemInterfaceAddresses();

    // Waits until the queue has run every job handed to it so far and has read every datagram
    // already waiting on the socket. For tests; never call it from the queue.
    void waitUntilIdle();

private:
    struct Entry {
        ArtNetNode node;
        QString replySource; // dotted source address of the latest reply
        double heardAt = 0;  // monotonic seconds of the latest reply
        // The published copy is older than `node` (a change not worth a publication alone).
        bool republish = false;
    };

    void startOnQueue();
    void startReading(int fd);
    void stopReading();
    void readLoop(int fd, int wakeFD);
    void startPolling();
    void pollCycle();
    void drainSocket(int fd);
    void recordNode(ArtNetNode node, QString replySource);
    void publishChange(const Entry& entry, const std::optional<QString>& previousIP);
    void publishRemovals();
    void refreshOutdatedCopies();
    std::optional<std::size_t> publishedIndex(const QString& ip, const QString& id) const;
    void sendPoll();
    void send(const std::vector<std::uint8_t>& packet, const QString& address);
    void expireStaleNodes();

    const std::uint16_t bindPort_;
    const std::uint16_t pollPort_;
    const std::function<std::vector<QString>()> broadcastTargets_;
    const Clock& clock_;

    // Touched only on the queue (and by the destructor once the queue has run dry).
    int socketFD_ = -1;
    int wakeFD_ = -1; // wakes the reader to stop
    std::thread reader_;
    std::unique_ptr<RepeatingTimer> pollTimer_;
    bool pollTimerStarted_ = false;
    std::map<QString, Entry> nodesByID_;
    // Identities of entries marked `republish` (some may have gone since).
    std::vector<QString> outdated_;
    std::optional<QString> unicastTarget_;

    // Guards snapshot_. The queue, its only writer, may read it without the lock. Its nodes are
    // kept in (ip, identity) order, the table's order sorted stably by address, and a reply
    // changes them in place instead of rebuilding and re-sorting them all.
    mutable std::mutex lock_;
    ArtNetDiscoveryState snapshot_;

    // Declared last so it is destroyed first, while every field its jobs touch is alive.
    SerialQueue queue_{"vantrel.bridge.artnet-discovery"};
};

} // namespace harlune
