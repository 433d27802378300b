/*
 * Runs the serial port, and then the Enttec sender on top of it, against pseudo-terminals, so real
 * termios settings, full buffers and hang-ups are exercised without hardware. The port opens the
 * slave path while the test reads, stalls or hangs up the master side. The port reports failures
 * as returned errors; the sender reacts by dropping the port and searching its candidates again at
 * a later send.
 */
#include "dmx/PosixSerialPort.h"

#include "dmx/EnttecFrameBuilder.h"
#include "dmx/EnttecSerialSender.h"
#include "support/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace harlune {
namespace {

using test::PseudoTerminal;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

Bytes fullFrame(std::uint8_t level) {
    // The full 512 channels give 518 bytes, the longest frame the builder makes.
    return EnttecFrameBuilder::buildSendDmxFrame(Bytes(512, level));
}

TEST(PosixSerialPort, OpensARawLineAt57600BaudWithoutFlowControl) {
    PseudoTerminal line;
    ASSERT_TRUE(line.isOpen()) << line.error();
    PosixSerialPort port(line.slavePath());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.fileDescriptor(), -1);

    // An empty optional means success, here and for write.
    ASSERT_EQ(port.open(), std::nullopt);
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(port.open(), std::nullopt); // already open: nothing happens
    const int fd = port.fileDescriptor();

    termios attributes{};
    ASSERT_EQ(::tcgetattr(fd, &attributes), 0);
    EXPECT_EQ(::cfgetospeed(&attributes), speed_t(B57600));
    EXPECT_EQ(::cfgetispeed(&attributes), speed_t(B57600));
    EXPECT_EQ(attributes.c_cflag & CSIZE, tcflag_t(CS8));
    // With hardware flow control on, or CLOCAL off, an adapter that leaves its modem lines
    // unconnected could hold up output or the opening.
    EXPECT_EQ(attributes.c_cflag & CRTSCTS, 0u);
    EXPECT_NE(attributes.c_cflag & CLOCAL, 0u);
    // IXON would let a received 0x13 stop the output, ICRNL would turn a received 0x0D into 0x0A,
    // and ISTRIP would clear the top bit, making 0xE7 into 0x67.
    EXPECT_EQ(attributes.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(attributes.c_oflag & OPOST, 0u);
    EXPECT_EQ(attributes.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    // Needed by the stalled-line test below: without it a write to a full line would wait for the
    // reader.
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);

    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.fileDescriptor(), -1);
    port.close(); // closing a closed port does nothing
    EXPECT_EQ(port.fileDescriptor(), -1);
}

TEST(PosixSerialPort, DeliversWholeFramesAndOpensOnTheFirstWrite) {
    PseudoTerminal line;
    ASSERT_TRUE(line.isOpen()) << line.error();
    PosixSerialPort port(line.slavePath());

    // 0x0A is the newline byte, which output processing could expand to 0x0D 0x0A. The first pass
    // opens the port by writing, and the later ones use it already open.
    for (const std::uint8_t level : {std::uint8_t{0x00}, std::uint8_t{0x0A}, std::uint8_t{0xFF}}) {
        const Bytes frame = fullFrame(level);
        ASSERT_EQ(port.write(frame), std::nullopt);
        // Every byte arrives unchanged and in order: no CR/LF translation, nothing dropped or
        // added (an extra byte would shift the next frame).
        EXPECT_EQ(line.read(frame.size()), frame);
    }
    EXPECT_TRUE(port.isOpen());
}

TEST(PosixSerialPort, AMissingDeviceFailsToOpenWithItsPath) {
    PosixSerialPort port("/dev/harlune-no-such-device");
    const std::optional<SerialPortError> opened = port.open();
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, SerialPortError::openFailed("/dev/harlune-no-such-device"));
    EXPECT_EQ(opened->description(), "Failed to open serial port at /dev/harlune-no-such-device");

    // A write on a port that cannot open fails with the open failure.
    EXPECT_EQ(port.write(fullFrame(1)), SerialPortError::openFailed("/dev/harlune-no-such-device"));
    EXPECT_FALSE(port.isOpen());
}

TEST(PosixSerialPort, AFarSideThatStopsReadingFailsTheWriteInsteadOfBlocking) {
    PseudoTerminal line;
    ASSERT_TRUE(line.isOpen()) << line.error();
    PosixSerialPort port(line.slavePath());
    const Bytes frame = fullFrame(0x55);

    std::optional<SerialPortError> failure;
    int written = 0;
    // The cap stops the test from running on if the line never fills. The increment also runs
    // after the failing write, so a count above 1 proves that at least one frame went through
    // first.
    for (; written < 10'000 && !failure; ++written) {
        const auto started = std::chrono::steady_clock::now();
        failure = port.write(frame);
        // Not a speed check: a blocking write would never come back at all.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    }

    ASSERT_TRUE(failure) << "the line took " << written << " frames without filling up";
    EXPECT_GT(written, 1);
    EXPECT_EQ(*failure, SerialPortError::writeFailed(line.slavePath()));
    EXPECT_EQ(failure->description(), "Failed to write to serial port at " + line.slavePath());
}

TEST(PosixSerialPort, AFarSideThatHangsUpFailsTheWrite) {
    PseudoTerminal line;
    ASSERT_TRUE(line.isOpen()) << line.error();
    PosixSerialPort port(line.slavePath());
    ASSERT_EQ(port.write(fullFrame(1)), std::nullopt);

    line.hangUp();

    // The port was open before the hang-up, so the expected error is a failed write, not a failed
    // open.
    EXPECT_EQ(port.write(fullFrame(2)), SerialPortError::writeFailed(line.slavePath()));
}

// The Enttec sender over real pseudo-terminals: a failed write drops the port, and the next
// send searches the candidates again.
class EnttecOverPseudoTerminal : public ::testing::Test {
protected:
    // Declared before candidates_, which is fine because the lambda captures this and reads the
    // list when the sender searches during a send, after the whole fixture has been built.
    EnttecSerialSender sender_{EnttecSerialSender::makePosixSerialPort,
                               [this] { return candidates_; }};
    QStringList candidates_;
};

TEST_F(EnttecOverPseudoTerminal, AStalledLineIsDroppedAndReopenedOnceItDrains) {
    PseudoTerminal line;
    ASSERT_TRUE(line.isOpen()) << line.error();
    candidates_ = {line.slavePath()};
    const Bytes channels(512, 0x33);

    sender_.send(channels);
    ASSERT_EQ(sender_.connectedPortPath(), line.slavePath());
    // Taking the first frame off the line shows that it works and leaves it empty before the
    // filling starts.
    EXPECT_EQ(line.read(518), EnttecFrameBuilder::buildSendDmxFrame(channels));

    int sends = 1;
    // Nobody reads during this loop, so the line fills until a write fails and the sender forgets
    // its port. The cap keeps a line that never fills from looping forever.
    while (sender_.connectedPortPath() && sends < 10'000) {
        sender_.send(channels);
        ++sends;
    }
    ASSERT_FALSE(sender_.connectedPortPath()) << "the line never filled up";
    EXPECT_FALSE(sender_.hasOpenPort());

    // Clears the backlog, so the read below begins at the new frame's 0x7E. Sending 1, 2, 3
    // instead of 0x33 makes any leftover bytes stand out.
    line.drain();
    sender_.send(Bytes{1, 2, 3});

    EXPECT_EQ(sender_.connectedPortPath(), line.slavePath());
    EXPECT_TRUE(sender_.hasOpenPort());
    // SOM   label len 4 lo/hi   start data              EOM
    const Bytes expected = {0x7E, 0x06, 0x04, 0x00, 0x00, 0x01, 0x02, 0x03, 0xE7};
    EXPECT_EQ(line.read(expected.size()), expected);
}

TEST_F(EnttecOverPseudoTerminal, AHungUpLineIsDroppedAndTheNextInterfaceIsFound) {
    // Held by pointer so it can be destroyed in mid-test; its path is copied because it is still
    // needed afterwards.
    auto first = std::make_unique<PseudoTerminal>();
    PseudoTerminal second;
    ASSERT_TRUE(first->isOpen() && second.isOpen()) << first->error() << second.error();
    const QString firstPath = first->slavePath();
    candidates_ = {firstPath};
    const Bytes channels(24, 0x77);

    sender_.send(channels);
    ASSERT_EQ(sender_.connectedPortPath(), firstPath);

    first.reset(); // unplugged: the master side and the line's last descriptor go away
    // This send still holds the open port and fails at the write, which drops it. The one after it
    // fails at the open instead, and that is the error kept in lastOpenFailure.
    sender_.send(channels);
    EXPECT_FALSE(sender_.connectedPortPath());

    // The vanished device cannot be opened again; the failure is kept for the status.
    sender_.send(channels);
    EXPECT_FALSE(sender_.connectedPortPath());
    EXPECT_EQ(sender_.lastOpenFailure(), SerialPortError::openFailed(firstPath));

    // The dead path stays first in the list, so the search has to pass over its failure to reach
    // the second line, and finding a port there clears the stored error.
    candidates_ = {firstPath, second.slavePath()};
    sender_.send(channels);

    EXPECT_EQ(sender_.connectedPortPath(), second.slavePath());
    EXPECT_EQ(sender_.lastOpenFailure(), std::nullopt);
    // 24 channels and six framing bytes make 30.
    EXPECT_EQ(second.read(30), EnttecFrameBuilder::buildSendDmxFrame(channels));
}

} // namespace
} // namespace harlune
