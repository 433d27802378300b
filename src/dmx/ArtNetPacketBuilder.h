#pragma once
// The two Art-Net packets this system sends: ArtDmx (channel values for one port-address) and
// ArtPoll (the question that makes nodes answer with an ArtPollReply). Pure byte work: no state,
// no I/O, never fails. Multi-byte fields follow Art-Net protocol revision 14: OpCode
// little-endian, ProtVer and Length big-endian.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace harlune::ArtNetPacketBuilder {

// The ID every Art-Net packet starts with: "Art-Net" and a zero byte.
inline constexpr std::array<std::uint8_t, 8> artNetId = {'A', 'r', 't', '-', 'N', 'e', 't', 0};

// Largest number of channel bytes one ArtDmx packet carries; further bytes are not sent.
inline constexpr std::size_t maxDmxChannels = 512;
// Bytes before the channel data in an ArtDmx packet.
inline constexpr std::size_t artDmxHeaderSize = 18;

// An ArtDmx packet of 20 to 530 bytes. `universe` is clamped to the 15-bit port-address range
// 0...32767; `sequence` and `physical` are copied unchanged (0 in `sequence` switches the
// receiver's sequencing off: avoiding it is the sender's business). The only allocation is the
// returned packet.
std::vector<std::uint8_t> buildArtDmxPacket(std::int64_t universe, std::uint8_t sequence,
                                            std::uint8_t physical,
                                            std::span<const std::uint8_t> channels);

// The 14-byte ArtPoll packet (TalkToMe 0, DiagPriority 0).
std::vector<std::uint8_t> buildArtPollPacket();

// The data an ArtDmx packet carries for `channels`: at most the first 512 bytes, two zero bytes
// for no channels, and one zero byte appended to an odd count, so its length is even and
// between 2 and 512.
std::vector<std::uint8_t> normalizedPayload(std::span<const std::uint8_t> channels);

} // namespace harlune::ArtNetPacketBuilder
