#pragma once
// The drop detector's panel, shown as a sheet. So far it holds its header: the title "Drop
// detector" and "Done", which calls the presenter's dismiss action. The panel is 480 points wide
// with 24 around its content. Main thread only; made for one presentation.

#include <QWidget>

#include <functional>

class QPushButton;

namespace harlune {

class AppModel;
class PlainTextLabel;

class DropDiagnosticsPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 480;
    static constexpr int padding = 24;

    DropDiagnosticsPanel(AppModel& model, std::function<void()> dismiss, QWidget* parent = nullptr);

    PlainTextLabel* titleLabel() const { return title_; }
    QPushButton* doneButton() const { return done_; }

private:
    PlainTextLabel* title_ = nullptr;
    QPushButton* done_ = nullptr;
};

} // namespace harlune
