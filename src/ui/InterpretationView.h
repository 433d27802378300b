#pragma once
// The interpretation screen: how the lighting engine reads the current lighting mode, as a grid
// of fixture groups and the interpreters that drive them, under a header with the mode's label
// and "Shift", which asks the engine for a new interpretation.
//
// The screen follows the window's screen choice, the model's `screen`: while it is
// `interpretation` the screen is entered (the model's `interpretationScreenVisible` is set and
// the tree is read from the engine at once, unless the flag was already set); when the window
// moves on, or the screen is destroyed while entered, it is left (the flag is cleared and the
// tree keeps its last value). Show and hide events play no part, so a minimised window or a
// hidden parent does not stop the model's refresh. Main thread only.

#include "show/InterpretationTree.h"
#include "ui/DetailScreenFrame.h"

class QPushButton;

namespace harlune {

class DetailTable;
class InterpretationTable;
class PlainTextLabel;

class InterpretationView final : public DetailScreenFrame {
    Q_OBJECT

public:
    static inline const QString waitingMessage =
        QStringLiteral("Waiting for the engine to realize the show…");
    static inline const QString noInterpretersMessage =
        QStringLiteral("No interpreters are active for this mode.");

    InterpretationView(AppModel& model, std::function<void()> onBack, QWidget* parent = nullptr);
    ~InterpretationView() override;

    // The groups that have at least one row, in order.
    static QList<InterpretationGroup> shownGroups(const InterpretationTree& tree);

    bool isEntered() const { return entered_; }

    PlainTextLabel* titleLabel() const { return title_; }
    QPushButton* shiftButton() const { return shift_; }
    PlainTextLabel* messageLabel() const { return message_; }
    DetailTable* tableContainer() const { return tableContainer_; }
    InterpretationTable* table() const { return table_; }

private:
    void followScreen();
    void enter();
    void leave();
    void showTitle();
    void showTree();
    void showShiftEnabled();
    void startShift();

    bool entered_ = false;
    PlainTextLabel* title_ = nullptr;
    QPushButton* shift_ = nullptr;
    PlainTextLabel* message_ = nullptr;
    DetailTable* tableContainer_ = nullptr;
    InterpretationTable* table_ = nullptr;
};

} // namespace harlune
