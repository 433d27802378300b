// The keyboard drop hold: the key state's rules, then the controller over the real window and
// model: a held drop key forces the drop once however long it repeats, modifiers and text
// fields keep presses out, keys are found by position with a letter fallback, and losing the
// active window ends the hold.

#include "app/DropKeyboardHold.h"
#include "ShellTestSupport.h"
#include "app/DropKeyboardController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace harlune {
namespace {

using test::TestModelHarness;

// The drop hold is tested at two levels. A table feeds key codes straight to
// DropKeyboardHold::update and compares its answer and the held set, while the fixture sends real
// QKeyEvents to the focused widget of a shown window. There the outcome is read from three sides:
// the model's hold state, the engine's list of forced drops, and a recorder widget that sees just
// the events nobody consumed. The last test builds a controller by itself so that it can outlive
// its model. The codes below serve as key positions, and K stands for a key outside the drop set.
constexpr std::uint16_t G = 42, H = 43, I = 31, J = 44, K = 45;

TEST(DropKeyboardHoldRules, PressesReleasesAndTheKeysThatCount) {
    struct Step {
        std::uint16_t code;
        bool down;
        // Matters for presses alone. A release is judged by whether its key is in the held set, so
        // {G, down, not allowed} followed by {G, up, allowed} is passed on both times.
        bool allowed;
        // The expected return value of update: true means the event is taken and must not travel
        // on to a widget.
        bool consumed;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::set<std::uint16_t> heldAfter;
    };
    const Case cases[] = {
        {"G pressed and released", {{G, true, true, true}, {G, false, true, true}}, {}},
        {"two keys: the hold lasts until the last is released",
         {{G, true, true, true}, {H, true, true, true}, {G, false, true, true}},
         {H}},
        {"all four drop keys",
         {{G, 1, 1, 1}, {H, 1, 1, 1}, {I, 1, 1, 1}, {J, 1, 1, 1}},
         {G, H, I, J}},
        {"a press that is not allowed passes and holds nothing", {{G, true, false, false}}, {}},
        {"the release of a key pressed while not allowed passes",
         {{G, true, false, false}, {G, false, true, false}},
         {}},
        {"a release is taken whatever is allowed",
         {{G, true, true, true}, {G, false, false, true}},
         {}},
        {"K is no drop key", {{K, true, true, false}, {K, false, true, false}}, {}},
        {"a second press of a held key changes nothing",
         {{G, true, true, true}, {G, true, true, true}},
         {G}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new hold for each case, so keys left held by one case, such as H in the second, cannot
        // leak into the next.
        DropKeyboardHold hold;
        for (const Step& step : c.steps) {
            EXPECT_EQ(hold.update(step.code, step.down, step.allowed), step.consumed);
        }
        EXPECT_EQ(hold.held, c.heldAfter);
    }
}

// A widget that records the key events that reach it.
class KeyRecorder final : public QWidget {
public:
    KeyRecorder() { setFocusPolicy(Qt::StrongFocus); }
    // One entry for each event that got past the controller, so a key that passes adds two: its
    // press and its release.
    QList<QPair<QEvent::Type, int>> received;

protected:
    // The base class is not called: it would ignore the event, and Qt would then offer it to the
    // parent widget.
    void keyPressEvent(QKeyEvent* event) override {
        received.append({event->type(), event->key()});
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        received.append({event->type(), event->key()});
    }
};

class KeyboardDropHold : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine loop has to run first, because without it a press is not allowed and passes
        // on.
        ASSERT_TRUE(test::startListening(harness_));
        shell_ = std::make_unique<test::ShellWindow>(harness_.model());
        // A recorder and a text field inside the window, so events have somewhere to go.
        auto* extra = new QWidget(shell_->window.get());
        // The layout hands both widgets to the extra widget as children, so the window owns them
        // and the raw pointers are valid only while shell_ lives.
        auto* column = new QVBoxLayout(extra);
        recorder_ = new KeyRecorder;
        field_ = new QLineEdit;
        column->addWidget(recorder_);
        column->addWidget(field_);
        extra->setGeometry(0, 0, 200, 80);
        // The window must be active before focus is set, since QApplication::focusWidget, which
        // key() relies on, reports a widget of the active window.
        ASSERT_TRUE(shell_->showActive());
        ASSERT_NE(controller(), nullptr) << "made when the window came on screen";
        recorder_->setFocus();
    }
    // The window goes first because it was built on the model inside harness_.
    void TearDown() override { shell_.reset(); }

    DropKeyboardController* controller() { return shell_->delegate->dropKeyboard(); }
    AppModel& model() { return harness_.model(); }
    // Looks for the keyboard's own entry among the hold sources, which isDropHeld alone does not
    // name.
    bool keyboardHolds() {
        return model().dropHoldSources().contains(AppModel::DropHoldSource::keyboard);
    }
    // Counts the true entries, the moments the drop was forced. A second key or a repeat during a
    // hold must not add one.
    int forces() {
        const auto& drops = harness_.engine().forcedDrops;
        return int(std::count(drops.begin(), drops.end(), true));
    }
    // Counts the false entries, the moments the drop was let go.
    int releases() {
        const auto& drops = harness_.engine().forcedDrops;
        return int(std::count(drops.begin(), drops.end(), false));
    }
    // A key event to the focused widget, as the platform delivers it.
    void key(QEvent::Type type, int qtKey, const QString& text, quint32 scanCode = 0,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
        // The two zeros are the native virtual key and native modifiers. A scanCode of 0 means no
        // position is known, which is what lets the letter decide.
        QKeyEvent event(type, qtKey, modifiers, scanCode, 0, 0, text, repeat);
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        // sendEvent delivers synchronously, so the tests can check the model right after a key
        // without running the event loop.
        QApplication::sendEvent(target, &event);
    }
    void press(int qtKey, const QString& text, quint32 scanCode = 0,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
        key(QEvent::KeyPress, qtKey, text, scanCode, modifiers, repeat);
    }
    void release(int qtKey, const QString& text, quint32 scanCode = 0,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
        key(QEvent::KeyRelease, qtKey, text, scanCode, modifiers, repeat);
    }

    // Declared before shell_ so that it is destroyed after it.
    TestModelHarness harness_;
    std::unique_ptr<test::ShellWindow> shell_;
    KeyRecorder* recorder_ = nullptr;
    QLineEdit* field_ = nullptr;
};

TEST_F(KeyboardDropHold, HoldingGForcesTheDropUntilItIsReleasedAndConsumesBoth) {
    press(Qt::Key_G, "g");
    EXPECT_TRUE(model().isDropHeld());
    EXPECT_TRUE(keyboardHolds());
    EXPECT_EQ(forces(), 1);
    release(Qt::Key_G, "g");
    EXPECT_FALSE(model().isDropHeld());
    EXPECT_FALSE(keyboardHolds());
    EXPECT_EQ(releases(), 1);
    EXPECT_TRUE(recorder_->received.isEmpty()) << "both events were consumed";
}

TEST_F(KeyboardDropHold, AnAutoRepeatRunIsOneHoldThatTheFinalReleaseEnds) {
    press(Qt::Key_H, "h");
    for (int i = 0; i < 10; ++i) {
        // Some platforms send a release before each repeated press; both are repeats.
        release(Qt::Key_H, "h", 0, Qt::NoModifier, true);
        EXPECT_TRUE(model().isDropHeld()) << "a repeated release does not end the hold";
        press(Qt::Key_H, "h", 0, Qt::NoModifier, true);
    }
    EXPECT_EQ(forces(), 1);
    EXPECT_EQ(releases(), 0);
    EXPECT_TRUE(recorder_->received.isEmpty()) << "the repeats of a held key are swallowed";
    // The first event of the run's end that is not a repeat: one force and one release in total,
    // against ten repeated pairs.
    release(Qt::Key_H, "h");
    EXPECT_FALSE(model().isDropHeld());
    EXPECT_EQ(releases(), 1);
}

TEST_F(KeyboardDropHold, TwoKeysHoldUntilTheLastIsReleased) {
    press(Qt::Key_G, "g");
    press(Qt::Key_H, "h");
    // The held set goes from G and H to H alone, so the engine must hear nothing yet.
    release(Qt::Key_G, "g");
    EXPECT_TRUE(model().isDropHeld());
    EXPECT_EQ(releases(), 0);
    release(Qt::Key_H, "h");
    EXPECT_FALSE(model().isDropHeld());
    EXPECT_EQ(forces(), 1);
}

TEST_F(KeyboardDropHold, KeysAreFoundByPositionAndByLetterOnlyWithoutAPosition) {
    // A layout that puts another letter where G sits still holds; a G elsewhere does not.
    press(Qt::Key_Udiaeresis, QStringLiteral("ü"), G);
    EXPECT_TRUE(model().isDropHeld());
    release(Qt::Key_Udiaeresis, QStringLiteral("ü"), G);
    EXPECT_FALSE(model().isDropHeld());

    // Position 40 is none of the drop positions. Because a position is present, the letter G is
    // not consulted.
    press(Qt::Key_G, "g", /*scanCode=*/40);
    EXPECT_FALSE(model().isDropHeld());
    release(Qt::Key_G, "g", 40);
    EXPECT_EQ(recorder_->received.size(), 2) << "passed on";

    for (const auto& [qtKey, text] : {std::pair{Qt::Key_I, "i"}, std::pair{Qt::Key_J, "j"}}) {
        // No scan code is given here, so the key is found by its letter.
        press(qtKey, text);
        EXPECT_TRUE(model().isDropHeld()) << text;
        release(qtKey, text);
    }
    press(Qt::Key_K, "k");
    EXPECT_FALSE(model().isDropHeld());
    release(Qt::Key_K, "k");
    EXPECT_EQ(recorder_->received.size(), 4) << "K passed on";
}

TEST_F(KeyboardDropHold, AModifierKeepsThePressOutButNotTheReleaseOfAHeldKey) {
    for (const Qt::KeyboardModifier modifier :
         {Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier, Qt::MetaModifier}) {
        press(Qt::Key_G, "g", 0, modifier);
        EXPECT_FALSE(model().isDropHeld()) << modifier;
        // The release passes too, since the refused press left nothing held. Four modifiers with
        // two events each give the 8 below.
        release(Qt::Key_G, "g", 0, modifier);
    }
    EXPECT_EQ(recorder_->received.size(), 8) << "all passed on";

    press(Qt::Key_G, "g", 0, Qt::KeypadModifier);
    EXPECT_TRUE(model().isDropHeld()) << "the keypad flag does not matter";
    release(Qt::Key_G, "G", 0, Qt::ShiftModifier);
    EXPECT_FALSE(model().isDropHeld()) << "Shift pressed meanwhile: the release still ends it";
}

TEST_F(KeyboardDropHold, TypingInATextFieldHoldsNothing) {
    field_->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field_);
    // The letters arriving in the field show that the controller let the very drop keys through.
    QTest::keyClicks(field_, QStringLiteral("ghij"));
    EXPECT_EQ(field_->text(), QStringLiteral("ghij"));
    EXPECT_FALSE(model().isDropHeld());
    EXPECT_EQ(forces(), 0);
}

TEST_F(KeyboardDropHold, AnOpenMenuKeepsItsKeysAndHoldsNothing) {
    QMenu menu(shell_->window.get());
    // The ampersand makes G the item's mnemonic, so the same key could mean the menu item or the
    // drop.
    QAction* go = menu.addAction(QStringLiteral("&Go"));
    QSignalSpy chosen(go, &QAction::triggered);
    menu.popup(shell_->window->geometry().center());
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));

    // Sent to the popup by hand, because key() aims at the focus widget.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier, 0, 0, 0, QStringLiteral("g"));
    QApplication::sendEvent(QApplication::activePopupWidget(), &press);
    EXPECT_FALSE(model().isDropHeld());
    EXPECT_EQ(forces(), 0);
    EXPECT_EQ(chosen.count(), 1) << "the menu's own key chose its item";
}

TEST_F(KeyboardDropHold, WithoutTheEngineLoopPressesPassButAHeldKeyStillEnds) {
    press(Qt::Key_G, "g");
    ASSERT_TRUE(model().isDropHeld());
    model().stopEngineLoop();
    EXPECT_FALSE(model().isDropHeld()) << "stopping the loop releases every hold";
    // The controller keeps its own held set apart from the model's holds: stopping the loop ended
    // the hold but G is still in the set, so its release is consumed.
    release(Qt::Key_G, "g");
    EXPECT_TRUE(recorder_->received.isEmpty()) << "the release of the held key is still taken";

    press(Qt::Key_G, "g");
    EXPECT_FALSE(model().isDropHeld());
    EXPECT_EQ(recorder_->received.size(), 1) << "no loop: the press passes on";
}

TEST_F(KeyboardDropHold, LosingTheActiveWindowEndsTheHoldAndALateReleasePasses) {
    press(Qt::Key_J, "j");
    ASSERT_TRUE(model().isDropHeld());

    // A second top-level window, needed only to take activation away from the shell.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 5000));
    EXPECT_FALSE(model().isDropHeld()) << "ended at once";
    // With the set emptied, J counts as a key never pressed, which is why its release below
    // reaches the recorder.
    EXPECT_TRUE(controller()->state().held.empty());

    shell_->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell_->window.get(), 5000));
    recorder_->setFocus();
    release(Qt::Key_J, "j");
    EXPECT_EQ(recorder_->received.size(), 1) << "the late release passed on unchanged";
    EXPECT_FALSE(model().isDropHeld());
}

TEST_F(KeyboardDropHold, ASecondAppearanceMakesNoSecondController) {
    DropKeyboardController* first = controller();
    shell_->window->hide();
    shell_->window->show();
    EXPECT_EQ(controller(), first);
    EXPECT_EQ(shell_->delegate->model(), &model());
}

TEST(KeyboardDropHoldModelGone, AHeldKeyIsStillReleasedAndConsumedWithNothingSent) {
    // Held by pointer so that the model can be destroyed in mid-test while the controller on the
    // stack lives on.
    auto harness = std::make_unique<TestModelHarness>();
    ASSERT_TRUE(test::startListening(*harness));
    DropKeyboardController controller(harness->model());
    // This widget has no tie to the controller, which therefore has to catch key events across the
    // application.
    QWidget target;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier, QStringLiteral("g"));
    QApplication::sendEvent(&target, &down);
    ASSERT_TRUE(down.isAccepted());
    ASSERT_EQ(controller.state().held.size(), 1u);

    // G is still in the held set now; its release must clear the set without touching the model
    // that is gone.
    harness.reset();
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_G, Qt::NoModifier, QStringLiteral("g"));
    QApplication::sendEvent(&target, &up);
    EXPECT_TRUE(controller.state().held.empty());
    QKeyEvent again(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier, QStringLiteral("g"));
    QApplication::sendEvent(&target, &again);
    EXPECT_TRUE(controller.state().held.empty()) << "no model: presses are never allowed";
}

} // namespace
} // namespace harlune
