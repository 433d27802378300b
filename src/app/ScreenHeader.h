#pragma once
// The header line of the connections and audio input screens: the Back button, then the screen's
// title in 24-point semibold, pushed to the leading edge. Main thread only.

#include <QWidget>

#include <functional>

namespace harlune {

class BackButton;
class PlainTextLabel;

class ScreenHeader final : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 12;

    ScreenHeader(const QString& title, std::function<void()> onBack, QWidget* parent = nullptr);

    BackButton* backButton() const { return back_; }
    PlainTextLabel* titleLabel() const { return title_; }

private:
    BackButton* back_ = nullptr;
    PlainTextLabel* title_ = nullptr;
};

} // namespace harlune
