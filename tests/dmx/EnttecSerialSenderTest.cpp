#include "dmx/EnttecSerialSender.h"

#include "dmx/EnttecFrameBuilder.h"
#include "support/FakeSerialPort.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using Bytes = std::vector<std::uint8_t>;

class EnttecSerialSenderTest : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeSerialLog> log_ = std::make_shared<test::FakeSerialLog>();
    QStringList candidates_;
    int listings_ = 0;
    EnttecSerialSender sender_{test::fakeSerialPortFactory(log_), [this] {
                                   ++listings_;
                                   return candidates_;
                               }};
    const Bytes channels_ = {1, 2, 3};
};

TEST_F(EnttecSerialSenderTest, NoCandidatesSendNothingAndReportNothing) {
    sender_.send(channels_);
    EXPECT_EQ(log_->portsMade, 0);
    EXPECT_FALSE(sender_.connectedPortPath());
    EXPECT_FALSE(sender_.hasOpenPort());
    EXPECT_EQ(sender_.lastOpenFailure(), std::nullopt);
}

TEST_F(EnttecSerialSenderTest, TakesTheFirstCandidateThatOpensAndRemembersWhyOthersFailed) {
    candidates_ = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"};
    log_->unopenable = {"/dev/ttyUSB0"};

    sender_.send(channels_);

    EXPECT_EQ(log_->refused, QStringList{"/dev/ttyUSB0"});
    EXPECT_EQ(log_->opened, QStringList{"/dev/ttyUSB1"});
    EXPECT_EQ(sender_.connectedPortPath(), "/dev/ttyUSB1");
    EXPECT_TRUE(sender_.hasOpenPort());
    ASSERT_EQ(log_->writes.size(), 1u);
    EXPECT_EQ(log_->writes[0], EnttecFrameBuilder::buildSendDmxFrame(channels_));
    // A port was found, so nothing needs saying about the one that failed.
    EXPECT_EQ(sender_.lastOpenFailure(), std::nullopt);
}

TEST_F(EnttecSerialSenderTest, AnOpenPortIsReusedWithoutListingAgain) {
    candidates_ = {"/dev/ttyUSB0"};
    for (int i = 0; i < 5; ++i) {
        sender_.send(channels_);
    }
    EXPECT_EQ(listings_, 1);
    EXPECT_EQ(log_->portsMade, 1);
    EXPECT_EQ(log_->writes.size(), 5u);
}

TEST_F(EnttecSerialSenderTest, CandidatesThatAllFailKeepTheFirstOpenFailure) {
    candidates_ = {"/dev/ttyUSB0", "/dev/ttyACM0"};
    log_->unopenable = {"/dev/ttyUSB0", "/dev/ttyACM0"};

    sender_.send(channels_);
    sender_.send(channels_);

    // Searched again at every send while nothing opens.
    EXPECT_EQ(listings_, 2);
    EXPECT_FALSE(sender_.connectedPortPath());
    ASSERT_TRUE(sender_.lastOpenFailure());
    EXPECT_EQ(sender_.lastOpenFailure()->description(),
              "Failed to open serial port at /dev/ttyUSB0");
    EXPECT_TRUE(log_->writes.empty());

    // Plugging an interface in (or being allowed to open it) makes a later send find it.
    log_->unopenable.clear();
    sender_.send(channels_);
    EXPECT_EQ(sender_.connectedPortPath(), "/dev/ttyUSB0");
    EXPECT_EQ(sender_.lastOpenFailure(), std::nullopt);
    EXPECT_EQ(log_->writes.size(), 1u);
}

TEST_F(EnttecSerialSenderTest, AFailedWriteDropsThePortAndTheNextSendSearchesAgain) {
    candidates_ = {"/dev/ttyUSB0"};
    sender_.send(channels_);
    log_->failNextWrite = true;

    sender_.send(channels_);

    EXPECT_FALSE(sender_.connectedPortPath());
    EXPECT_FALSE(sender_.hasOpenPort());
    EXPECT_EQ(log_->closed, QStringList{"/dev/ttyUSB0"}); // released, so its descriptor closed

    sender_.send(channels_);
    EXPECT_EQ(sender_.connectedPortPath(), "/dev/ttyUSB0");
    EXPECT_EQ(log_->portsMade, 2);
    EXPECT_EQ(log_->writes.size(), 2u);
}

TEST_F(EnttecSerialSenderTest, DisconnectClosesAndForgetsThePort) {
    candidates_ = {"/dev/ttyUSB0"};
    sender_.send(channels_);

    sender_.disconnect();

    EXPECT_EQ(log_->closed, QStringList{"/dev/ttyUSB0"});
    EXPECT_FALSE(sender_.connectedPortPath());
    EXPECT_FALSE(sender_.hasOpenPort());

    sender_.disconnect(); // nothing held: nothing to close
    EXPECT_EQ(log_->closed.size(), 1);

    sender_.send(channels_); // switched on again: the next send opens a port
    EXPECT_TRUE(sender_.hasOpenPort());
}

// The candidate search over a made-up device folder.
class CandidatePaths : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dev_.isValid());
        ASSERT_TRUE(QDir(dev_.path()).mkpath("serial/by-id"));
    }
    void touch(const QString& name) {
        QFile file(dev_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    }
    void link(const QString& target, const QString& name) {
        ASSERT_TRUE(QFile::link(target, dev_.filePath(name))) << name.toStdString();
    }
    QString path(const QString& name) const { return dev_.filePath(name); }

    QTemporaryDir dev_;
};

TEST_F(CandidatePaths, NamedLinksFirstThenUsbSerialNodesSortedEachDeviceOnce) {
    for (const char* name :
         {"ttyUSB1", "ttyUSB0", "ttyACM0", "ttyS0", "tty.usbserial", "cu.usbmodem1", "console"}) {
        touch(name);
    }
    link("../../ttyUSB1", "serial/by-id/usb-ENTTEC_DMX_USB_PRO_EN123456-if00-port0");
    link("../../ttyACM0", "serial/by-id/usb-Acme_Widget_DMX-if00");
    link("../../ttyUSB0", "serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");

    const QStringList expected = {
        path("serial/by-id/usb-Acme_Widget_DMX-if00"),
        path("serial/by-id/usb-ENTTEC_DMX_USB_PRO_EN123456-if00-port0"),
        path("ttyUSB0"),
    };
    EXPECT_EQ(EnttecSerialSender::candidatePaths(dev_.path()), expected);
}

TEST_F(CandidatePaths, WithoutLinksOnlyTheUsbSerialNodesInNameOrder) {
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM1", "ttyS0"}) {
        touch(name);
    }
    const QStringList expected = {path("ttyACM1"), path("ttyUSB10"), path("ttyUSB2")};
    EXPECT_EQ(EnttecSerialSender::candidatePaths(dev_.path()), expected);
}

TEST_F(CandidatePaths, AMissingFolderGivesNoCandidates) {
    EXPECT_TRUE(EnttecSerialSender::candidatePaths(dev_.filePath("gone")).isEmpty());
}

} // namespace
} // namespace harlune
