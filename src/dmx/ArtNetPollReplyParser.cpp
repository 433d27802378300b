/*
 * Turns raw reply bytes into a node in two stages: size, ID and OpCode are checked first, and only
 * then are fields read at fixed offsets. The size check must stay first, because the later reads
 * index without bounds checks of their own. The port loop derives the universe lists, and helper
 * functions format the addresses and names. The shorter overload only supplies the current time,
 * and nothing is kept between calls.
 */
#include "dmx/ArtNetPollReplyParser.h"

#include "dmx/ArtNetPacketBuilder.h"

#include <QChar>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace harlune::ArtNetPollReplyParser {

namespace {

constexpr std::uint16_t opPollReply = 0x2100;
constexpr std::size_t maxPortsRead = 4;

// Offsets inside the reply.
constexpr std::size_t ipOffset = 10;
constexpr std::size_t netSwitchOffset = 18;
constexpr std::size_t subSwitchOffset = 19;
constexpr std::size_t shortNameOffset = 26;
constexpr std::size_t shortNameLength = 18;
constexpr std::size_t longNameOffset = 44;
constexpr std::size_t longNameLength = 64;
constexpr std::size_t numPortsOffset = 172;
constexpr std::size_t portTypesOffset = 174;
constexpr std::size_t goodOutputOffset = 182;
constexpr std::size_t swOutOffset = 190;
// The MAC is the furthest field read: 201 + 6 = 207, exactly the minimum reply size, so a field
// placed further out needs a larger minimum.
constexpr std::size_t macOffset = 201;
constexpr std::size_t macLength = 6;

// Both masks are bit 7 but apply to different bytes: the first to a port's PortTypes entry, the
// second to its GoodOutput entry.
constexpr std::uint8_t portCanOutputDmx = 0x80;
constexpr std::uint8_t portIsTransmitting = 0x80;

bool isTrimmed(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString ipText(std::span<const std::uint8_t> reply) {
    QString text;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            text += u'.';
        }
        text += QString::number(reply[ipOffset + i]);
    }
    return text;
}

QString macText(std::span<const std::uint8_t> reply) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    QString text;
    // Six bytes at two digits each plus five colons; the high digit comes first and zeros are
    // kept, so byte 0x0A gives "0a".
    text.reserve(17);
    for (std::size_t i = 0; i < macLength; ++i) {
        const std::uint8_t byte = reply[macOffset + i];
        if (i > 0) {
            text += u':';
        }
        text += QChar(hexDigits[byte >> 4]);
        text += QChar(hexDigits[byte & 0x0F]);
    }
    return text;
}

} // namespace

std::optional<ArtNetNode> parse(std::span<const std::uint8_t> datagram) {
    return parse(datagram, std::chrono::system_clock::now());
}

std::optional<ArtNetNode> parse(std::span<const std::uint8_t> datagram,
                                std::chrono::system_clock::time_point lastSeen) {
    if (datagram.size() < minimumReplySize) {
        return std::nullopt;
    }
    if (std::memcmp(datagram.data(), ArtNetPacketBuilder::artNetId.data(),
                    ArtNetPacketBuilder::artNetId.size()) != 0) {
        return std::nullopt;
    }
    const auto opCode = static_cast<std::uint16_t>(datagram[8] | (datagram[9] << 8));
    if (opCode != opPollReply) {
        return std::nullopt;
    }

    // Net fills bits 8 to 14 and Sub-Net bits 4 to 7, leaving the low four bits for each port: net
    // 1, sub-net 2 and port switch 3 give 0x100 | 0x20 | 3 = 0x123, or 291.
    const std::int64_t base = (static_cast<std::int64_t>(datagram[netSwitchOffset] & 0x7F) << 8) |
                              (static_cast<std::int64_t>(datagram[subSwitchOffset] & 0x0F) << 4);
    const std::size_t numPorts =
        (static_cast<std::size_t>(datagram[numPortsOffset]) << 8) | datagram[numPortsOffset + 1];

    ArtNetNode node;
    // The count comes from the datagram, so it is capped at the four entries read from each port
    // array; a claimed 65535 still reads ports 0 to 3.
    for (std::size_t port = 0; port < std::min(numPorts, maxPortsRead); ++port) {
        if ((datagram[portTypesOffset + port] & portCanOutputDmx) == 0) {
            continue;
        }
        const std::int64_t universe = base | (datagram[swOutOffset + port] & 0x0F);
        node.outputUniverses.push_back(universe);
        if ((datagram[goodOutputOffset + port] & portIsTransmitting) != 0) {
            node.transmittingUniverses.push_back(universe);
        }
    }
    node.ip = ipText(datagram);
    node.mac = macText(datagram);
    node.shortName = asciiField(datagram, shortNameOffset, shortNameLength);
    node.longName = asciiField(datagram, longNameOffset, longNameLength);
    node.lastSeen = lastSeen;
    return node;
}

QString asciiField(std::span<const std::uint8_t> datagram, std::int64_t at, std::int64_t length) {
    const auto size = static_cast<std::int64_t>(datagram.size());
    // Past this check `at` lies inside the datagram, so `first` can be dereferenced below even
    // when the text is empty.
    if (at < 0 || length <= 0 || at >= size) {
        return {};
    }
    // `length` is at most the datagram's size here, so the sum cannot overflow.
    const std::int64_t end = std::min(size, at + std::min(length, size));
    const auto first = datagram.begin() + at;
    const auto last = std::find(first, datagram.begin() + end, std::uint8_t{0});

    // QString::fromUtf8 would drop a leading byte-order mark; a name keeps every character it
    // sends, U+FEFF included, because only spaces and tabs are trimmed. Stateless, so a sequence
    // cut off by the field's end becomes U+FFFD instead of being held back for more input.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                       QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(
        QByteArrayView(reinterpret_cast<const char*>(&*first), std::distance(first, last)));
    qsizetype begin = 0;
    qsizetype stop = text.size();
    while (begin < stop && isTrimmed(text[begin])) {
        ++begin;
    }
    while (stop > begin && isTrimmed(text[stop - 1])) {
        --stop;
    }
    return text.mid(begin, stop - begin);
}

} // namespace harlune::ArtNetPollReplyParser
