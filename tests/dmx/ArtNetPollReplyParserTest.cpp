/*
 * Feeds hand-built ArtPollReply datagrams to the parser and checks the node it returns, or that it
 * returns none. Most tests copy one valid template, overwrite the bytes under test and parse the
 * result, so their expectations rest on the fixed offsets written here. Ports are described by
 * parallel arrays, one byte per port in each, which the two port helpers fill in. The last tests
 * cover a node's identity and equality, since both depend on fields the parser sets.
 */
#include "dmx/ArtNetPollReplyParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace harlune {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::system_clock;

// A 207-byte ArtPollReply from 2.0.0.10 (MAC 00:1a:2b:3c:4d:5e), named "Stage Left", with
// NetSwitch 0, SubSwitch 0 and no ports. Tests change single bytes from here.
Bytes replyTemplate() {
    // 207 is also the shortest length the parser accepts: the MAC starts at offset 201 and its six
    // bytes end the datagram. The zero fill terminates the names, which are copied in without a
    // zero byte of their own.
    Bytes reply(207, 0x00);
    std::memcpy(reply.data(), "Art-Net", 8); // with its zero byte
    reply[8] = 0x00;                         // OpPollReply, little-endian
    reply[9] = 0x21;
    const std::uint8_t ip[] = {2, 0, 0, 10};
    std::memcpy(reply.data() + 10, ip, 4);
    std::memcpy(reply.data() + 26, "Stage Left", 10);
    const std::uint8_t mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::memcpy(reply.data() + 201, mac, 6);
    return reply;
}

// The count is stored high byte first, unlike the opcode: 256 becomes 1, 0.
void setPorts(Bytes& reply, std::uint16_t numPorts) {
    reply[172] = static_cast<std::uint8_t>(numPorts >> 8);
    reply[173] = static_cast<std::uint8_t>(numPorts & 0xFF);
}

// The port index must be 0 to 3. Each array has four entries, so a larger index would land in the
// field that follows it.
void setPort(Bytes& reply, int port, std::uint8_t type, std::uint8_t goodOutput,
             std::uint8_t swOut) {
    reply[174 + port] = type;
    reply[182 + port] = goodOutput;
    reply[190 + port] = swOut;
}

TEST(ArtNetPollReplyParser, ReadsAddressesNamesAndStampsTheNode) {
    Bytes reply = replyTemplate();
    std::memcpy(reply.data() + 44, "Stage Left Node", 15);
    // A fixed date is passed in, so lastSeen can be compared exactly instead of within a range.
    const auto when = system_clock::time_point(std::chrono::seconds(1'700'000'000));

    const std::optional<ArtNetNode> node = ArtNetPollReplyParser::parse(reply, when);

    ASSERT_TRUE(node);
    EXPECT_EQ(node->ip, "2.0.0.10");
    EXPECT_EQ(node->mac, "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(node->shortName, "Stage Left");
    EXPECT_EQ(node->longName, "Stage Left Node");
    EXPECT_TRUE(node->outputUniverses.empty());
    EXPECT_TRUE(node->transmittingUniverses.empty());
    EXPECT_EQ(node->lastSeen, when);
    EXPECT_EQ(node->id(), "00:1a:2b:3c:4d:5e");
}

TEST(ArtNetPollReplyParser, StampsWithTheCurrentDate) {
    // With no date argument the parser reads the clock itself. Readings taken before and after the
    // call bracket the stamp, as its exact value cannot be known.
    const auto before = system_clock::now();
    const std::optional<ArtNetNode> node = ArtNetPollReplyParser::parse(replyTemplate());
    ASSERT_TRUE(node);
    EXPECT_GE(node->lastSeen, before);
    EXPECT_LE(node->lastSeen, system_clock::now());
}

TEST(ArtNetPollReplyParser, AcceptsOnlyArtPollRepliesOfAtLeast207Bytes) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // Each one may resize the reply as well as edit it.
        void (*change)(Bytes&);
        bool accepted;
    };
    const Case cases[] = {
        {"the template", [](Bytes&) {}, true},
        {"206 bytes", [](Bytes& r) { r.resize(206); }, false},
        {"longer replies", [](Bytes& r) { r.resize(239, 0xAA); }, true},
        {"no zero byte after the ID", [](Bytes& r) { r[7] = '!'; }, false},
        {"another ID", [](Bytes& r) { r[0] = 'B'; }, false},
        {"OpPoll bytes 0x00 0x20", [](Bytes& r) { r[9] = 0x20; }, false},
        {"OpPollReply written big-endian", [](Bytes& r) { r[8] = 0x21, r[9] = 0x00; }, false},
        {"empty datagram", [](Bytes& r) { r.clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes reply = replyTemplate();
        c.change(reply);
        EXPECT_EQ(ArtNetPollReplyParser::parse(reply).has_value(), c.accepted);
    }
}

TEST(ArtNetPollReplyParser, PortAddressDropsTheUnusedBits) {
    Bytes reply = replyTemplate();
    reply[18] = 0x85; // NetSwitch: the top bit is not part of the address
    reply[19] = 0x12; // SubSwitch: only the low nibble counts
    setPorts(reply, 1);
    setPort(reply, 0, 0x80, 0x80, 0x13); // SwOut: only the low nibble counts

    const std::optional<ArtNetNode> node = ArtNetPollReplyParser::parse(reply);

    ASSERT_TRUE(node);
    // Seven bits of NetSwitch, 0x05, go on top, then the low nibble of SubSwitch, 2, then that of
    // SwOut, 3: 0x0500 + 0x20 + 0x03 = 0x0523. Keeping any of the dropped bits would change the
    // number.
    EXPECT_EQ(node->outputUniverses, std::vector<std::int64_t>{0x0523});
    EXPECT_EQ(node->transmittingUniverses, std::vector<std::int64_t>{0x0523});
}

TEST(ArtNetPollReplyParser, ListsOutputAndTransmittingPorts) {
    struct Case {
        const char* name;
        std::uint16_t numPorts;
        std::vector<std::int64_t> outputs;
        std::vector<std::int64_t> transmitting;
    };
    // Ports 0..3: output+transmitting on 1, input only (GoodOutput set) on 2, output idle on 3,
    // output+transmitting on 1 again.
    const Case cases[] = {
        {"no ports", 0, {}, {}},
        {"the first two ports", 2, {1}, {1}},
        {"all four ports, duplicates kept", 4, {1, 3, 1}, {1, 1}},
        {"NumPorts 256 examines four ports", 0x0100, {1, 3, 1}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes reply = replyTemplate();
        // The four ports below are filled in for each row, so the count alone decides how many are
        // read. With 256 the low byte is 0, so a parser looking just at that byte would find no
        // ports; the full value is capped at four.
        setPorts(reply, c.numPorts);
        setPort(reply, 0, 0x80, 0x80, 0x01);
        // Type 0x40 lacks the output bit 0x80, so universe 2 appears in neither list, although
        // GoodOutput says it is transmitting.
        setPort(reply, 1, 0x40, 0x80, 0x02);
        // The low bits of the type do not matter: 0x85 still counts as an output. GoodOutput 0
        // keeps universe 3 out of the transmitting list.
        setPort(reply, 2, 0x85, 0x00, 0x03);
        setPort(reply, 3, 0xC0, 0x82, 0x01);

        const std::optional<ArtNetNode> node = ArtNetPollReplyParser::parse(reply);

        ASSERT_TRUE(node);
        EXPECT_EQ(node->outputUniverses, c.outputs);
        EXPECT_EQ(node->transmittingUniverses, c.transmitting);
    }
}

TEST(ArtNetPollReplyParser, NameFieldsAreCutDecodedAndTrimmed) {
    struct Case {
        const char* name;
        Bytes shortField; // written at offset 26, the rest of the 18 bytes left as they are
        QString expected;
    };
    const Case cases[] = {
        {"cut at the zero byte and trimmed",
         {' ', ' ', 'S', 't', 'a', 'g', 'e', ' ', 'L', 'e', 'f', 't', 0, 'x', 'y'},
         "Stage Left"},
        {"no zero byte uses all 18 bytes", Bytes(18, 'A'), QString(18, u'A')},
        {"an ill-formed byte becomes U+FFFD", {0xFF, 0}, QString(QChar(0xFFFD))},
        {"tabs and no-break spaces are trimmed", {'\t', 0xC2, 0xA0, 'A', ' ', 0}, "A"},
        {"line breaks are kept", {'\n', 'A', '\r', 0}, "\nA\r"},
        {"only spaces give empty text", {' ', ' ', 0}, ""},
        // U+FEFF is a format character, not a space: it is neither dropped nor trimmed.
        {"a leading byte-order mark is kept",
         {0xEF, 0xBB, 0xBF, 'A', 0},
         QStringLiteral("\uFEFFA")},
        {"a byte-order mark after spaces is kept",
         {' ', 0xEF, 0xBB, 0xBF, 'A', ' ', 0},
         QStringLiteral("\uFEFFA")},
        {"a character cut off by the field's end becomes U+FFFD",
         [] {
             // Called on the spot to build a full 18-byte field whose last byte starts a sequence
             // that has no room to finish.
             Bytes field(18, 'A');
             field[17] = 0xC3; // the first byte of a two-byte sequence
             return field;
         }(),
         QString(17, u'A') + QChar(0xFFFD)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes reply = replyTemplate();
        // Clears the template's name first, so that no letters of it are left behind a shorter
        // test name.
        std::fill(reply.begin() + 26, reply.begin() + 44, 0x00);
        // The L's begin right after the short name. An 18-byte name without a zero byte would run
        // on into them if the parser ignored the field's length, and the long name must likewise
        // stop after its own 64 bytes.
        std::fill(reply.begin() + 44, reply.begin() + 108, 'L'); // long name without a zero byte
        std::copy(c.shortField.begin(), c.shortField.end(), reply.begin() + 26);

        const std::optional<ArtNetNode> node = ArtNetPollReplyParser::parse(reply);

        ASSERT_TRUE(node);
        EXPECT_EQ(node->shortName, c.expected);
        EXPECT_EQ(node->longName, QString(64, u'L'));
    }
}

TEST(ArtNetPollReplyParser, AsciiFieldStopsAtTheEndOfTheBytes) {
    const Bytes bytes = {'a', 'b', 'c'};
    EXPECT_EQ(ArtNetPollReplyParser::asciiField(bytes, 1, 10), "bc");
    // An offset at the end of the bytes, or past it, gives empty text rather than an error.
    EXPECT_EQ(ArtNetPollReplyParser::asciiField(bytes, 3, 10), "");
    EXPECT_EQ(ArtNetPollReplyParser::asciiField(bytes, 9, 2), "");
    EXPECT_EQ(ArtNetPollReplyParser::asciiField(bytes, 0, 0), "");
    // Adding offset 1 to this length would overflow a signed 64-bit integer; the expected result
    // is still just the two bytes that remain.
    EXPECT_EQ(ArtNetPollReplyParser::asciiField(bytes, 1, INT64_MAX), "bc");
}

TEST(ArtNetPollReplyParser, IpAndMacText) {
    Bytes reply = replyTemplate();
    const std::uint8_t ip[] = {192, 168, 255, 0};
    std::memcpy(reply.data() + 10, ip, 4);
    // Bytes below 0x10 check the padding: 0x0A must read "0a" and 0x09 "09", in lower case. The
    // address above is decimal and unpadded.
    const std::uint8_t mac[] = {0xFF, 0x0A, 0xB0, 0x00, 0x09, 0xA0};
    std::memcpy(reply.data() + 201, mac, 6);

    const std::optional<ArtNetNode> node = ArtNetPollReplyParser::parse(reply);

    ASSERT_TRUE(node);
    EXPECT_EQ(node->ip, "192.168.255.0");
    EXPECT_EQ(node->mac, "ff:0a:b0:00:09:a0");
}

TEST(ArtNetNode, IdentityIsTheMacOrElseTheIp) {
    ArtNetNode node;
    node.ip = "2.0.0.10";
    // The identity is worked out from the current fields, so the same node changes its id once its
    // MAC is filled in.
    EXPECT_EQ(node.id(), "2.0.0.10");
    node.mac = "00:1a:2b:3c:4d:5e";
    EXPECT_EQ(node.id(), "00:1a:2b:3c:4d:5e");
}

TEST(ArtNetNode, EqualityIncludesLastSeen) {
    const auto first = ArtNetPollReplyParser::parse(replyTemplate(), system_clock::time_point{});
    auto second = first;
    // Guards the dereference below: second is a copy of first, so it holds a node exactly when
    // first does.
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    second->lastSeen += std::chrono::seconds(1);
    EXPECT_NE(first, second);
}

} // namespace
} // namespace harlune
