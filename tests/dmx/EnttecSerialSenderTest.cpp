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

// The candidate search over made-up device and sysfs folders. A USB serial node gets a sysfs
// entry like the kernel's: "class/tty/<name>/device" links to the port below its USB interface,
// whose parent USB device holds "idVendor".
class CandidatePaths : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir(root_.path()).mkpath("dev/serial/by-id"));
        ASSERT_TRUE(QDir(root_.path()).mkpath("sys/class/tty"));
    }
    // A device node, with a USB vendor in sysfs when one is given.
    void node(const QString& name, const std::optional<QString>& vendor = std::nullopt) {
        QFile file(dev(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        if (!vendor) {
            return;
        }
        const QString usbDevice = sys("devices/usb1/1-" + QString::number(++usbDevices_));
        const QString port = usbDevice + "/1-1:1.0/" + name;
        ASSERT_TRUE(QDir().mkpath(port));
        QFile vendorFile(usbDevice + "/idVendor");
        ASSERT_TRUE(vendorFile.open(QIODevice::WriteOnly));
        vendorFile.write(vendor->toLatin1() + "\n");
        ASSERT_TRUE(QDir().mkpath(sys("class/tty/" + name)));
        ASSERT_TRUE(QFile::link(port, sys("class/tty/" + name + "/device")));
    }
    void byIdLink(const QString& name, const QString& target) {
        ASSERT_TRUE(QFile::link("../../" + target, dev("serial/by-id/" + name)))
            << name.toStdString();
    }
    QStringList candidates() const {
        return EnttecSerialSender::candidatePaths(dev(QString()), sys(QString()));
    }
    // The folder itself for an empty name.
    QString dev(const QString& name) const { return under("dev", name); }
    QString sys(const QString& name) const { return under("sys", name); }
    QString under(const QString& folder, const QString& name) const {
        return root_.filePath(name.isEmpty() ? folder : folder + "/" + name);
    }

    QTemporaryDir root_;
    int usbDevices_ = 0;
};

// Only devices that say they are DMX interfaces are opened automatically: the sender streams to
// the first candidate 60 times a second, and a USB-serial board that is something else must
// never be opened (that resets 3D printers and microcontroller boards).
TEST_F(CandidatePaths, OnlyDevicesThatIdentifyAsDmxInterfacesAreCandidates) {
    struct Case {
        const char* what;
        const char* node;
        std::optional<QString> vendor;
        const char* link; // a by-id link naming the node, or null
        bool candidate;   // the node is listed (by the link when there is one)
    };
    const Case cases[] = {
        {"FTDI USB serial node", "ttyUSB0", "0403", nullptr, true},
        {"Prolific USB serial node", "ttyUSB1", "067b", nullptr, false},
        {"CH340 USB serial node (3D printer)", "ttyUSB2", "1a86", nullptr, false},
        {"Silicon Labs node, upper-case hex", "ttyUSB3", "10C4", nullptr, false},
        {"USB serial node without sysfs entry", "ttyUSB4", std::nullopt, nullptr, false},
        {"CDC-ACM board, even with FTDI's vendor", "ttyACM0", "0403", nullptr, false},
        {"CDC-ACM printer with its by-id link", "ttyACM1", "2c99",
         "usb-Prusa_Research_Original_Prusa_i3_MK3-if00", false},
        {"ENTTEC by-id link", "ttyUSB5", "0403", "usb-ENTTEC_DMX_USB_PRO_EN123456-if00-port0",
         true},
        {"DMX by-id link to an ACM node", "ttyACM2", "16c0", "usb-Acme_Widget_DMX-if00", true},
        {"on-board serial port", "ttyS0", std::nullopt, nullptr, false},
    };
    for (const Case& c : cases) {
        node(c.node, c.vendor);
        if (c.link != nullptr) {
            byIdLink(c.link, c.node);
        }
    }
    const QStringList listed = candidates();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path =
            c.link != nullptr ? dev("serial/by-id/" + QString(c.link)) : dev(c.node);
        EXPECT_EQ(listed.contains(path), c.candidate);
        if (c.link != nullptr) {
            EXPECT_FALSE(listed.contains(dev(c.node))) << "listed twice";
        }
    }
}

TEST_F(CandidatePaths, NamedLinksFirstThenFtdiNodesSortedEachDeviceOnce) {
    node("ttyUSB10", "0403");
    node("ttyUSB2", "0403");
    node("ttyUSB1", "0403");
    node("ttyACM0", "16c0");
    byIdLink("usb-ENTTEC_DMX_USB_PRO_EN123456-if00-port0", "ttyUSB1");
    byIdLink("usb-Acme_Widget_DMX-if00", "ttyACM0");
    byIdLink("usb-FTDI_FT232R_USB_UART_A1-if00-port0", "ttyUSB2");

    const QStringList expected = {
        dev("serial/by-id/usb-Acme_Widget_DMX-if00"),
        dev("serial/by-id/usb-ENTTEC_DMX_USB_PRO_EN123456-if00-port0"),
        dev("ttyUSB10"),
        dev("ttyUSB2"),
    };
    EXPECT_EQ(candidates(), expected);
}

TEST_F(CandidatePaths, VendorIsReadFromTheNearestUsbDeviceAboveThePort) {
    node("ttyUSB0", "0403");
    EXPECT_EQ(EnttecSerialSender::usbVendorID(sys(QString()), "ttyUSB0"), "0403");
    EXPECT_EQ(EnttecSerialSender::usbVendorID(sys(QString()), "ttyUSB9"), std::nullopt);
}

TEST_F(CandidatePaths, MissingFoldersGiveNoCandidates) {
    EXPECT_TRUE(EnttecSerialSender::candidatePaths(dev("gone"), sys("gone")).isEmpty());
    node("ttyUSB0", "0403");
    EXPECT_TRUE(EnttecSerialSender::candidatePaths(dev(QString()), sys("gone")).isEmpty());
}

} // namespace
} // namespace harlune
