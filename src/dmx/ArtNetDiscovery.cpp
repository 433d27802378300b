/*
 * Polls for Art-Net nodes over one UDP socket and keeps two views of the answers: a working table,
 * `nodesByID_`, and the published `snapshot_`. A timer queues poll cycles, which send packets and
 * drop silent nodes; a reader thread waits for datagrams and has the queue drain them. Parsed
 * replies reach `recordNode`, which updates the table and publishes only changes that matter. The
 * table belongs to the serial queue and needs no lock, while `snapshot_` is written under `lock_`.
 * Teardown must run in order: timer, reader, then socket.
 */
#include "dmx/ArtNetDiscovery.h"
#include "core/SystemError.h"

#include "core/Expected.h"
#include "core/NumberText.h"
#include "dmx/ArtNetPacketBuilder.h"
#include "dmx/ArtNetPollReplyParser.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace harlune {

namespace {

QString dottedText(const std::array<std::uint8_t, 4>& address) {
    QString text;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i > 0) {
            text += u'.';
        }
        text += QString::number(address[i]);
    }
    return text;
}

// `s_addr` is in network byte order, so its bytes in memory already stand in dotted order on any
// host; copying them needs no `ntohl`.
QString sourceText(const sockaddr_in& source) {
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &source.sin_addr.s_addr, bytes.size());
    return dottedText(bytes);
}

// The socket bound to 0.0.0.0:`port`, or why there is none.
Expected<int, ArtNetDiscoveryError> openSocket(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return unexpected(
            ArtNetDiscoveryError::socketUnavailable("socket() failed: " + errnoText(errno)));
    }
    // The options come before `bind`, because address and port reuse are checked there. Their
    // results are ignored: if reuse is refused and the port is taken, `bind` reports it. Without
    // SO_BROADCAST the kernel rejects sends to broadcast addresses.
    const int on = 1;
    // Other Art-Net programs on this computer may hold the port too; broadcast is what polls.
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    (void)::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // `close` may overwrite `errno`, so the reason for the failed bind is saved first.
        const int error = errno;
        ::close(fd);
        return unexpected(ArtNetDiscoveryError::socketUnavailable(
            "bind(0.0.0.0:" + NumberText::formatInt(port) + ") failed: " + errnoText(error)));
    }
    return fd;
}

} // namespace

QString ArtNetDiscoveryError::description() const {
    return QStringLiteral("Art-Net discovery socket unavailable: ") + reason;
}

ArtNetDiscovery::ArtNetDiscovery() : ArtNetDiscovery(Environment{}) {}

// Empty members of `environment` are replaced here, so the other methods need no null checks. The
// default target function lists the interfaces anew on every call, which lets a network that comes
// up later be polled.
ArtNetDiscovery::ArtNetDiscovery(Environment environment)
    : bindPort_(environment.bindPort), pollPort_(environment.pollPort),
      broadcastTargets_(environment.broadcastTargets ? std::move(environment.broadcastTargets)
                                                     : std::function<std::vector<QString>()>(
                                                           [] { return broadcastAddresses(); })),
      clock_(environment.clock != nullptr ? *environment.clock : SteadyClock::shared()),
      pollTimer_(environment.pollTimer ? std::move(environment.pollTimer)
                                       : std::make_unique<ThreadRepeatingTimer>()) {}

ArtNetDiscovery::~ArtNetDiscovery() {
    // Let a queued start finish, so the timer and the reader below are the ones it made.
    queue_.sync([] {});
    // The timer goes first so that it queues no further cycles. `stopReading` must run here and
    // not on the queue: the reader may be waiting in `queue_.sync`, and a join from the queue
    // would then deadlock.
    pollTimer_.reset();
    stopReading();
    // By now the reader has ended, so the descriptor is not closed while `poll` still watches it.
    // Going through the queue also lets poll cycles queued earlier finish with the socket open.
    queue_.sync([this] {
        if (socketFD_ >= 0) {
            ::close(socketFD_);
            socketFD_ = -1;
        }
    });
}

void ArtNetDiscovery::start() {
    queue_.async([this] { startOnQueue(); });
}

void ArtNetDiscovery::setUnicastTarget(std::optional<QString> target) {
    queue_.async([this, target = std::move(target)] { unicastTarget_ = target; });
}

ArtNetDiscoveryState ArtNetDiscovery::state() const {
    std::lock_guard guard(lock_);
    return snapshot_;
}

void ArtNetDiscovery::waitUntilIdle() {
    queue_.sync([this] {
        if (socketFD_ >= 0) {
            drainSocket(socketFD_);
        }
    });
}

void ArtNetDiscovery::startOnQueue() {
    // An open socket is the mark of running discovery. `socketFD_` is set only once both
    // descriptors exist, so after a failure it is still -1 and another `start` tries again.
    if (socketFD_ >= 0) {
        return;
    }
    Expected<int, ArtNetDiscoveryError> opened = openSocket(bindPort_);
    if (opened) {
        // The reader's wake-up; without it the reader could never be stopped.
        wakeFD_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFD_ < 0) {
            const int error = errno;
            ::close(*opened);
            opened = unexpected(
                ArtNetDiscoveryError::socketUnavailable("eventfd() failed: " + errnoText(error)));
        }
    }
    if (!opened) {
        std::lock_guard guard(lock_);
        snapshot_.failureReason = opened.error().description();
        return;
    }
    socketFD_ = *opened;
    {
        std::lock_guard guard(lock_);
        snapshot_.failureReason.reset();
    }
    startReading(socketFD_);
    startPolling();
}

void ArtNetDiscovery::startReading(int fd) {
    // Both descriptors are passed by value, so the reader does not read members that belong to the
    // queue.
    reader_ = std::thread([this, fd, wakeFD = wakeFD_] { readLoop(fd, wakeFD); });
}

void ArtNetDiscovery::stopReading() {
    if (!reader_.joinable()) {
        return;
    }
    // An eventfd takes an 8-byte count. The reader does not read it back, so the descriptor stays
    // readable and the wake-up holds even if the reader is busy draining at this moment.
    const std::uint64_t one = 1;
    (void)!::write(wakeFD_, &one, sizeof one);
    reader_.join();
    ::close(wakeFD_);
    wakeFD_ = -1;
}

void ArtNetDiscovery::readLoop(int fd, int wakeFD) {
    pollfd watched[2] = {{fd, POLLIN, 0}, {wakeFD, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The wake-up is checked before the datagrams, so steady traffic cannot delay a stop.
        if (watched[1].revents != 0 || (watched[0].revents & POLLNVAL) != 0) {
            return;
        }
        if (watched[0].revents != 0) {
            // Waiting for the drain keeps the reader from piling up drains of one readiness.
            queue_.sync([this, fd] { drainSocket(fd); });
        }
    }
}

void ArtNetDiscovery::startPolling() {
    if (pollTimerStarted_) {
        return;
    }
    pollTimerStarted_ = true;
    // The callback only queues the cycle, so the socket and the node table are not touched from
    // the timer's own thread.
    pollTimer_->start(pollInterval, [this] { queue_.async([this] { pollCycle(); }); });
}

void ArtNetDiscovery::pollCycle() {
    sendPoll();
    expireStaleNodes();
    // The lock is taken only now: `expireStaleNodes` may publish removals, which locks the same
    // non-recursive mutex, and holding it earlier would deadlock. The count goes up even if no
    // poll could be sent.
    std::lock_guard guard(lock_);
    snapshot_.pollCycles += 1;
}

void ArtNetDiscovery::drainSocket(int fd) {
    std::array<std::uint8_t, receiveBufferSize> buffer;
    for (;;) {
        sockaddr_in source{};
        socklen_t sourceLength = sizeof source;
        // A longer datagram is cut to the buffer; the rest of it is discarded.
        const ssize_t received = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&source), &sourceLength);
        if (received <= 0) {
            return;
        }
        {
            // Set before parsing, so a datagram that is no ArtPollReply counts as traffic too. The
            // lock has its own scope because `recordNode` may take it again further down.
            std::lock_guard guard(lock_);
            snapshot_.heardAnyTraffic = true;
        }
        std::optional<ArtNetNode> node = ArtNetPollReplyParser::parse(
            std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(received)));
        if (node) {
            recordNode(std::move(*node), sourceText(source));
        }
    }
}

namespace {

// The published order: by reported address in text order, then by identity, which is where a
// stable sort by address leaves the nodes of a table kept in identity order.
bool publishedBefore(const ArtNetNode& node, const QString& ip, const QString& id) {
    return node.ip < ip || (node.ip == ip && node.id() < id);
}

std::vector<ArtNetNode>::const_iterator publishedSlot(const std::vector<ArtNetNode>& nodes,
                                                      const QString& ip, const QString& id) {
    return std::lower_bound(nodes.begin(), nodes.end(), 0, [&](const ArtNetNode& node, int) {
        return publishedBefore(node, ip, id);
    });
}

} // namespace

void ArtNetDiscovery::recordNode(ArtNetNode node, QString replySource) {
    const QString key = node.id();
    const auto previous = nodesByID_.find(key);
    if (previous == nodesByID_.end()) {
        // Only an unknown identity is refused: with 1024 entries a 1025th node is dropped, while
        // the known ones go on to the update below.
        if (nodesByID_.size() >= maximumNodes) {
            return; // a flood of made-up nodes never grows the table without bound
        }
        const Entry& entry =
            nodesByID_.emplace(key, Entry{std::move(node), std::move(replySource), clock_.now()})
                .first->second;
        publishChange(entry, std::nullopt);
        return;
    }
    // A new long name or date alone is not worth a publication; the published copy keeps its
    // older values until something the health check reads changes.
    Entry& entry = previous->second;
    const bool relevant = entry.node.outputUniverses != node.outputUniverses ||
                          entry.node.transmittingUniverses != node.transmittingUniverses ||
                          entry.node.ip != node.ip || entry.node.shortName != node.shortName ||
                          entry.replySource != replySource;
    // Publishing finds the old copy by its address, so that address must be saved before the entry
    // is overwritten. The new Entry also clears `republish`, hence the saved flag.
    const QString previousIP = entry.node.ip;
    const bool wasOutdated = entry.republish;
    entry = Entry{std::move(node), std::move(replySource), clock_.now()};
    if (relevant) {
        publishChange(entry, previousIP);
    } else {
        entry.republish = true;
        // A flag that was already set means the identity is already listed, so a node that keeps
        // changing its long name is listed once.
        if (!wasOutdated) {
            outdated_.push_back(key);
        }
    }
}

std::optional<std::size_t> ArtNetDiscovery::publishedIndex(const QString& ip,
                                                           const QString& id) const {
    const auto slot = publishedSlot(snapshot_.nodes, ip, id);
    if (slot == snapshot_.nodes.end() || slot->ip != ip || slot->id() != id) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(slot - snapshot_.nodes.begin());
}

// Publishing leaves the published nodes equal to every table entry as it is now, in order: the
// changed entry moves to its place, and every copy left older by unpublished changes is
// brought up to date.
void ArtNetDiscovery::publishChange(const Entry& entry, const std::optional<QString>& previousIP) {
    const QString& id = entry.node.id();
    std::lock_guard guard(lock_);
    std::vector<ArtNetNode>& nodes = snapshot_.nodes;
    const std::optional<std::size_t> old =
        previousIP ? publishedIndex(*previousIP, id) : std::nullopt;
    // Same address, same position: the copy is replaced in place. With a new address the old copy
    // is erased first and the slot searched afterwards, since the erase shifts positions.
    if (old && *previousIP == entry.node.ip) {
        nodes[*old] = entry.node;
    } else {
        if (old) {
            nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(*old));
        }
        nodes.insert(publishedSlot(nodes, entry.node.ip, id), entry.node);
    }
    // A changed source is itself a reason to publish, so unpublished changes cannot leave this map
    // behind the table.
    snapshot_.replySources[id] = entry.replySource;
    refreshOutdatedCopies();
}

void ArtNetDiscovery::publishRemovals() {
    std::lock_guard guard(lock_);
    std::erase_if(snapshot_.nodes,
                  [this](const ArtNetNode& node) { return !nodesByID_.contains(node.id()); });
    std::erase_if(snapshot_.replySources,
                  [this](const auto& source) { return !nodesByID_.contains(source.first); });
    refreshOutdatedCopies();
}

// Called with `lock_` held.
void ArtNetDiscovery::refreshOutdatedCopies() {
    for (const QString& id : outdated_) {
        const auto found = nodesByID_.find(id);
        if (found == nodesByID_.end() || !found->second.republish) {
            continue; // forgotten, or published since
        }
        Entry& entry = found->second;
        // Only changes that keep the address wait here, so the copy is where the node is.
        if (const std::optional<std::size_t> index = publishedIndex(entry.node.ip, id)) {
            snapshot_.nodes[*index] = entry.node;
        }
        entry.republish = false;
    }
    // Emptied on each publication together with the flags, which keeps the rule `recordNode`
    // relies on: a set flag means a listed identity.
    outdated_.clear();
}

void ArtNetDiscovery::sendPoll() {
    if (socketFD_ < 0) {
        return;
    }
    const std::vector<std::uint8_t> packet = ArtNetPacketBuilder::buildArtPollPacket();
    std::vector<QString> targets = broadcastTargets_();
    if (unicastTarget_ && !unicastTarget_->isEmpty()) {
        targets.push_back(*unicastTarget_);
    }
    // Interfaces may share a broadcast address, and the unicast target may repeat one. The first
    // occurrence stays, so A, B, A sends to A and B once each.
    std::vector<QString> unique;
    for (QString& target : targets) {
        if (std::find(unique.begin(), unique.end(), target) == unique.end()) {
            unique.push_back(std::move(target));
        }
    }
    for (const QString& target : unique) {
        send(packet, target);
    }
}

void ArtNetDiscovery::send(const std::vector<std::uint8_t>& packet, const QString& address) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(pollPort_);
    const QByteArray text = address.toUtf8();
    // Only dotted IPv4 text: a host name is never resolved here.
    if (::inet_pton(AF_INET, text.constData(), &destination.sin_addr) != 1) {
        return;
    }
    (void)::sendto(socketFD_, packet.data(), packet.size(), MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
}

void ArtNetDiscovery::expireStaleNodes() {
    // Silence is measured on the monotonic clock, so a change of the date neither keeps nor
    // drops a node.
    const double cutoff = clock_.now() - nodeTimeout;
    // At 25 s the cutoff is 15 s: a node last heard at 15.0 goes, one heard at 15.1 stays. The
    // snapshot is touched only if something was removed.
    const auto removed = std::erase_if(
        nodesByID_, [cutoff](const auto& item) { return !(item.second.heardAt > cutoff); });
    if (removed > 0) {
        publishRemovals();
    }
}

std::vector<QString> ArtNetDiscovery::broadcastAddresses() {
    return broadcastAddresses(systemInterfaceAddresses());
}

std::vector<QString> ArtNetDiscovery::broadcastAddresses(
    const std::optional<std::vector<NetworkInterfaceAddress>>& interfaces) {
    // The limited broadcast address comes first and is there even without an interface list, so
    // polling has a target whatever the system reports.
    std::vector<QString> addresses{QStringLiteral("255.255.255.255")};
    if (!interfaces) {
        return addresses;
    }
    for (const NetworkInterfaceAddress& entry : *interfaces) {
        if (entry.isUp && entry.isBroadcastCapable && !entry.isLoopback && entry.broadcastIPv4) {
            addresses.push_back(dottedText(*entry.broadcastIPv4));
        }
    }
    return addresses;
}

std::optional<std::vector<NetworkInterfaceAddress>> ArtNetDiscovery::systemInterfaceAddresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::vector<NetworkInterfaceAddress> entries;
    // The list has one item per address, so an interface can appear several times; items of other
    // families stay in the result without `broadcastIPv4`.
    for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        NetworkInterfaceAddress entry;
        entry.name = QString::fromLocal8Bit(item->ifa_name != nullptr ? item->ifa_name : "");
        entry.isUp = (item->ifa_flags & IFF_UP) != 0;
        entry.isBroadcastCapable = (item->ifa_flags & IFF_BROADCAST) != 0;
        entry.isLoopback = (item->ifa_flags & IFF_LOOPBACK) != 0;
        // The union member holds the broadcast address only on broadcast-capable interfaces.
        const sockaddr* broadcast = entry.isBroadcastCapable ? item->ifa_broadaddr : nullptr;
        if (broadcast != nullptr && broadcast->sa_family == AF_INET) {
            sockaddr_in address{};
            std::memcpy(&address, broadcast, sizeof address);
            std::array<std::uint8_t, 4> bytes{};
            std::memcpy(bytes.data(), &address.sin_addr.s_addr, bytes.size());
            entry.broadcastIPv4 = bytes;
        }
        entries.push_back(std::move(entry));
    }
    ::freeifaddrs(list);
    return entries;
}

} // namespace harlune
