// The dark appearance from the desktop, against a private session bus (dbus-daemon) with a
// small fake portal, both started here and stopped by process id: the portal's preference
// decides only while the platform theme's palette is light, an older portal with Read only
// works as well, changes are followed, and a missing or silent portal changes nothing and holds
// nothing up.

#include "app/DesktopAppearance.h"
#include "app/LinkToCloudView.h"
#include "ShellTestSupport.h"
#include "app/ContentView.h"
#include "ui/DynamicColor.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace harlune {
namespace {

// Turns the event loop until `done` or `timeoutMs` passed.
bool turnUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    // The condition is checked before each turn and once more at the end, so one that already
    // holds costs no turn and one met during the last turn still counts.
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

// A process of this test, stopped by its id when it goes.
class Started {
public:
    // Starting does not wait and reports no failure here. A program that cannot be started shows
    // up later, as an empty answer from line().
    Started(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        // The environment has to be in place before start(), since the child gets it at launch.
        process_.setProcessEnvironment(environment);
        process_.start(program, arguments);
    }
    ~Started() {
        // The state check matters: without a running process the id is 0, and kill() with 0
        // signals the test's own process group.
        if (process_.state() != QProcess::NotRunning) {
            ::kill(pid_t(process_.processId()), SIGTERM);
            // SIGTERM gets five seconds to work before SIGKILL; the second wait collects the
            // killed process.
            if (!process_.waitForFinished(5000)) {
                ::kill(pid_t(process_.processId()), SIGKILL);
                process_.waitForFinished(5000);
            }
        }
    }
    // The next line it prints; empty when none came in time.
    QString line(int timeoutMs = 10000) {
        // Waits in slices of 50 ms on the process itself, without running the test's event loop,
        // and gives up early once the process has exited.
        QElapsedTimer waited;
        waited.start();
        while (!process_.canReadLine() && waited.elapsed() < timeoutMs &&
               process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(50);
        }
        // Trimming takes off the line end, so callers compare bare words. A blank line printed by
        // the process looks the same as a timeout.
        return process_.canReadLine() ? QString::fromUtf8(process_.readLine()).trimmed()
                                      : QString();
    }
    void write(const QByteArray& line) {
        // Commands are passed without their line end. The wait pushes the bytes out at once, as no
        // event loop is running here to do it.
        process_.write(line + '\n');
        process_.waitForBytesWritten(2000);
    }
    // Reading drains the buffer: a second call returns only what was written since the first.
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }

private:
    QProcess process_;
};

// Each test gets its own bus, so nothing depends on the desktop session the tests run in. Tests
// call startPortal() first if they want a portal, then follow(), because the appearance may ask as
// soon as it is built.
class DesktopAppearanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With --nofork the daemon stays the direct child, so its process id is the one Started
        // stops. --print-address=1 sends the address to standard output, where line() reads it.
        bus_ = std::make_unique<Started>(
            QStringLiteral("dbus-daemon"),
            QStringList{"--session", "--nofork", "--nosyslog", "--print-address=1"});
        address_ = bus_->line();
        ASSERT_FALSE(address_.isEmpty())
            << "the private session bus did not start: " << bus_->errors().toStdString();
    }
    void TearDown() override {
        // Users go before what they use: the appearance, its named connection, the portal, then
        // the bus. The palette belongs to the whole process, so it is put back to light for the
        // next test.
        appearance_.reset();
        QDBusConnection::disconnectFromBus(connectionName_);
        portal_.reset();
        bus_.reset();
        QApplication::setPalette(test::appearancePalette(false));
    }

    // Starts the fake portal on the private bus with `arguments`.
    ::testing::AssertionResult startPortal(const QStringList& arguments) {
#ifndef HARLUNE_FAKE_PORTAL
        return ::testing::AssertionFailure() << "built without the fake portal";
#else
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only the child's environment changes. It leads the portal to the private bus instead of
        // the user's session bus.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        portal_ =
            std::make_unique<Started>(QStringLiteral(HARLUNE_FAKE_PORTAL), arguments, environment);
        // Waiting for this word keeps a test from asking the bus while the portal is still
        // starting.
        if (portal_->line() != QStringLiteral("ready")) {
            return ::testing::AssertionFailure()
                   << "the fake portal did not start: " << portal_->errors().toStdString();
        }
        return ::testing::AssertionSuccess();
#endif
    }
    // The write and the awaited "done" run in lockstep, so each command is acknowledged before the
    // next one is sent.
    void tellPortal(const QByteArray& command) {
        portal_->write(command);
        EXPECT_EQ(portal_->line(), "done") << command.toStdString();
    }
    QDBusConnection bus() {
        // Qt hands back the existing connection when a name is already in use, so the counter
        // gives each one a fresh name. Only the latest is kept for TearDown() to disconnect.
        connectionName_ = QStringLiteral("desktop-appearance-test-%1").arg(++connections_);
        return QDBusConnection::connectToBus(address_, connectionName_);
    }
    // The application's palette is the platform theme's until the appearance follows the
    // desktop.
    DesktopAppearance& follow(bool darkTheme, int timeoutMs = 2000) {
        // The theme's palette must be set before the appearance is built, or it would start from
        // the palette of an earlier step. The returned reference is valid until TearDown() or the
        // next follow().
        QApplication::setPalette(test::appearancePalette(darkTheme));
        appearance_ = std::make_unique<DesktopAppearance>(bus(), timeoutMs);
        return *appearance_;
    }
    static QColor window() {
        return QApplication::palette().color(QPalette::Window);
    }

    std::unique_ptr<Started> bus_;
    std::unique_ptr<Started> portal_;
    QString address_;
    QString connectionName_;
    int connections_ = 0;
    std::unique_ptr<DesktopAppearance> appearance_;
};

using Preference = DesktopColorScheme::Preference;

TEST_F(DesktopAppearanceTest, TheDesktopsDarkPreferenceTurnsALightThemeDark) {
    struct Case {
        const char* name;
        std::optional<QStringList> portal; // none: no portal on the bus
        bool darkTheme;
        // Empty means that no answer came, which is different from noPreference: the portal's
        // values 0 and 7 both give noPreference, while a missing portal leaves this empty.
        std::optional<Preference> told;
        bool dark; // the application's appearance afterwards
    };
    const Case cases[] = {
        {"prefers dark, light theme", QStringList{"--value", "1"}, false, Preference::preferDark,
         true},
        {"prefers dark, dark theme", QStringList{"--value", "1"}, true, Preference::preferDark,
         true},
        {"prefers light, light theme", QStringList{"--value", "2"}, false, Preference::preferLight,
         false},
        {"prefers light, dark theme", QStringList{"--value", "2"}, true, Preference::preferLight,
         true},
        {"no preference", QStringList{"--value", "0"}, false, Preference::noPreference, false},
        {"a value it does not know", QStringList{"--value", "7"}, false, Preference::noPreference,
         false},
        {"an older portal with Read only", QStringList{"--value", "1", "--no-read-one"}, false,
         Preference::preferDark, true},
        {"no portal", std::nullopt, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.portal) {
            ASSERT_TRUE(startPortal(*c.portal));
        }
        // The expected colour comes from the test palette, not from window(), because following
        // may already have replaced the application's palette.
        const QColor theme = test::appearancePalette(c.darkTheme).color(QPalette::Window);
        DesktopAppearance& appearance = follow(c.darkTheme);
        ASSERT_TRUE(turnUntil([&] { return !appearance.colorScheme().isAsking(); }));
        EXPECT_EQ(appearance.colorScheme().preference(), c.told);
        // Dark and applied differ when the theme is dark by itself: "prefers light, dark theme"
        // expects dark true but applied false, so the theme's own colour must remain.
        const bool applied = c.dark && !c.darkTheme;
        EXPECT_EQ(appearance.appliesDarkPalette(), applied);
        EXPECT_EQ(window(),
                  applied ? DesktopAppearance::darkPalette().color(QPalette::Window) : theme)
            << "a dark theme's palette stays as it is";
        QWidget probe;
        EXPECT_EQ(isDarkAppearance(probe), c.dark);
        // Every case needs a new bus and portal. The fixture's hooks are run by hand, ending with
        // SetUp() so that the framework's final TearDown() finds a bus to stop.
        TearDown();
        SetUp();
    }
}

TEST_F(DesktopAppearanceTest, TheWindowTurnsDarkWithTheDesktop) {
    ASSERT_TRUE(startPortal({"--value", "1"}));
    test::registerBrandFontForShots();
    test::TestModelHarness harness;
    // The window is built before follow(), so the dark palette has to reach widgets that already
    // exist.
    test::ShellWindow shell(harness.model());
    shell.window->resize(980, 680);
    DesktopAppearance& appearance = follow(false);
    ASSERT_TRUE(turnUntil([&] { return appearance.appliesDarkPalette(); }));
    ASSERT_TRUE(shell.showActive());
    // Delivers events still posted to the widgets before the picture is taken.
    QCoreApplication::sendPostedEvents();
    const QImage image = shell.window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    test::keepShot(image, QStringLiteral("desktop-dark-link-screen"));
    const QColor dark = DesktopAppearance::darkPalette().color(QPalette::Window);
    EXPECT_TRUE(test::pixelNear(image, 20, image.height() - 20, dark)) << "the window background";
    ContentView& content = *shell.window->content();
    ASSERT_NE(content.linkScreen(), nullptr);
    EXPECT_TRUE(isDarkAppearance(*content.linkScreen()));
    // The window uses the harness's model, so it goes before the harness settles.
    shell.window.reset();
    harness.settle();
}

TEST_F(DesktopAppearanceTest, ChangesOnTheDesktopAreFollowed) {
    ASSERT_TRUE(startPortal({"--value", "0"}));
    const QColor theme = test::appearancePalette(false).color(QPalette::Window);
    DesktopAppearance& appearance = follow(false);
    // The spy is in place before the event loop turns, so a palette change caused by the first
    // answer would be counted too.
    QSignalSpy applied(&appearance, &DesktopAppearance::paletteApplied);
    // Value 0 still counts as an answer, so this waits for noPreference to arrive before the first
    // command is sent.
    ASSERT_TRUE(turnUntil([&] { return appearance.colorScheme().preference().has_value(); }));
    EXPECT_FALSE(appearance.appliesDarkPalette());

    struct Step {
        const char* command;
        bool dark;
    };
    const Step steps[] = {
        {"other 1", false},                  // another setting changes nothing
        {"set 1", true},    {"set 1", true}, // told again: nothing to do
        {"set 2", false},   {"set 1", true}, {"set 0", false},
    };
    int changes = 0;
    bool dark = false;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        tellPortal(step.command);
        // A change is expected only when a step differs from the one before it. Over the six steps
        // the running total is 0, 1, 1, 2, 3, 4.
        changes += step.dark != dark ? 1 : 0;
        dark = step.dark;
        // The signal travels the bus: wait for the change, or a little for none.
        turnUntil(
            [&] { return applied.count() == changes && appearance.appliesDarkPalette() == dark; },
            dark == appearance.appliesDarkPalette() ? 200 : 5000);
        EXPECT_EQ(appearance.appliesDarkPalette(), step.dark);
        EXPECT_EQ(applied.count(), changes) << "one palette change per change of mind";
        EXPECT_EQ(window(),
                  step.dark ? DesktopAppearance::darkPalette().color(QPalette::Window) : theme);
    }
}

TEST_F(DesktopAppearanceTest, ASilentOrMissingPortalHoldsNothingUp) {
    ASSERT_TRUE(startPortal({"--value", "1", "--silent"}));
    const QColor theme = test::appearancePalette(false).color(QPalette::Window);
    // The short timeout of 300 ms lets the question expire well within the five seconds that
    // turnUntil() allows below.
    DesktopAppearance& appearance = follow(false, 300);
    QSignalSpy unavailable(&appearance.colorScheme(), &DesktopColorScheme::unavailable);
    // Had the question waited for its answer, it would be over by now.
    EXPECT_TRUE(appearance.colorScheme().isAsking()) << "the question does not wait";
    ASSERT_TRUE(turnUntil([&] { return unavailable.count() == 1; }));
    // The portal was started with value 1, yet the preference stays empty: a question that timed
    // out is not taken as an answer.
    EXPECT_FALSE(appearance.colorScheme().preference().has_value());
    EXPECT_FALSE(appearance.appliesDarkPalette());
    EXPECT_EQ(window(), theme);

    // Without a session bus at all nothing is asked.
    const DesktopAppearance disconnected(QDBusConnection(QStringLiteral("no-such-connection")));
    // Checked right after construction with no turn of the event loop, so a question would still
    // be open if one had been sent.
    EXPECT_FALSE(disconnected.colorScheme().isAsking());
    EXPECT_FALSE(disconnected.colorScheme().preference().has_value());
}

} // namespace
} // namespace harlune
