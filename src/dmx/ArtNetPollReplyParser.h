#pragma once
// Reads an ArtPollReply datagram into an `ArtNetNode`. Every datagram that arrives on the
// discovery socket comes here, from any host on the network: anything that is not an
// ArtPollReply of at least 207 bytes yields no node, and malformed text is repaired, never
// rejected. Stateless and thread-safe.

#include "dmx/ArtNetNode.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace harlune::ArtNetPollReplyParser {

// Shortest reply read; bytes from this offset on are ignored.
inline constexpr std::size_t minimumReplySize = 207;

// The node the reply describes, stamped with the current date; no value for a datagram that is
// too short or carries another ID or OpCode.
std::optional<ArtNetNode> parse(std::span<const std::uint8_t> datagram);

// The same, stamped with `lastSeen` (for callers that keep their own clock).
std::optional<ArtNetNode> parse(std::span<const std::uint8_t> datagram,
                                std::chrono::system_clock::time_point lastSeen);

// The text field of `length` bytes at `at`: cut at the first zero byte (and at the end of the
// datagram), decoded as UTF-8 with U+FFFD for ill-formed sequences (a byte-order mark is a
// character like any other and is kept), then trimmed of space separators and horizontal tabs at
// both ends (line breaks stay).
QString asciiField(std::span<const std::uint8_t> datagram, std::int64_t at, std::int64_t length);

} // namespace harlune::ArtNetPollReplyParser
