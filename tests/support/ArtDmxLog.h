#pragma once
// The ArtDmx packets that reached a `UdpReceiver`, for tests that check what went over the wire:
// each packet's channel data in arrival order, read while the event loop turns. Main thread only.

#include "support/EventLoop.h"
#include "support/UdpReceiver.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace harlune::test {

class ArtDmxLog final {
public:
    // "Art-Net\0", OpCode, version, sequence, physical, universe, length: the data follows.
    static constexpr std::size_t headerSize = 18;

    // The channel data of an ArtDmx datagram; nothing for any other datagram.
    static std::optional<std::vector<std::uint8_t>>
    channelsOf(const std::vector<std::uint8_t>& datagram) {
        static constexpr std::uint8_t id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
        if (datagram.size() <= headerSize || !std::equal(id, id + 8, datagram.begin()) ||
            datagram[8] != 0x00 || datagram[9] != 0x50) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(datagram.begin() + headerSize, datagram.end());
    }

    explicit ArtDmxLog(UdpReceiver& receiver) : receiver_(receiver) {}

    // Reads every datagram waiting now.
    void drain() {
        while (const auto datagram = receiver_.receive(std::chrono::milliseconds(0))) {
            if (auto channels = channelsOf(*datagram)) {
                packets.push_back(std::move(*channels));
            }
        }
    }
    // Forgets what arrived so far, including what waits to be read.
    void clear() {
        drain();
        packets.clear();
    }
    // Turns the event loop until `done` holds for the packets read so far.
    bool until(const std::function<bool()>& done, int timeoutMs) {
        return processEventsUntil(
            [&] {
                drain();
                return done();
            },
            timeoutMs);
    }

    // The latest packet's value of `channel` (0 is DMX channel 1); 0 before any packet.
    std::uint8_t last(std::size_t channel = 0) const {
        if (packets.empty() || packets.back().size() <= channel) {
            return 0;
        }
        return packets.back()[channel];
    }
    // How many packets in a row, up to the latest, carried `channel` above a quarter.
    int litRun(std::size_t channel = 0) const {
        int run = 0;
        for (auto it = packets.rbegin();
             it != packets.rend() && it->size() > channel && (*it)[channel] > 64; ++it) {
            ++run;
        }
        return run;
    }

    std::vector<std::vector<std::uint8_t>> packets;

private:
    UdpReceiver& receiver_;
};

} // namespace harlune::test
