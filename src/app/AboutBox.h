#pragma once
// "About Vantrel": the application icon beside the name with its version and one line on what
// the program does, and an OK button. It opens window-modal without a nested event loop, so the
// engine loop and the network go on, and deletes itself once closed. Main thread only.

#include <QDialog>

class QLabel;
class QPushButton;

namespace harlune {

class PlainTextLabel;

class AboutBox final : public QDialog {
    Q_OBJECT

public:
    static constexpr int iconSize = 64;

    explicit AboutBox(QWidget* parent = nullptr);

    // "Vantrel " and the version.
    static QString nameLine();
    static QString descriptionLine();

    QLabel* icon() const { return icon_; }
    PlainTextLabel* name() const { return name_; }
    PlainTextLabel* description() const { return description_; }
    QPushButton* okButton() const { return ok_; }

private:
    QLabel* icon_ = nullptr;
    PlainTextLabel* name_ = nullptr;
    PlainTextLabel* description_ = nullptr;
    QPushButton* ok_ = nullptr;
};

} // namespace harlune
