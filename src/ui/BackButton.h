#pragma once
// The borderless "Back" button at the start of every detail screen's header: a 15-point
// semibold left chevron, no bezel, in the primary text colour (dimmed while pressed). It says
// "Back" to assistive technologies and "Back to dashboard" as its tooltip. Main thread only.

#include <QAbstractButton>

#include <functional>

namespace harlune {

class BackButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr double symbolSize = 15.0;

    // A click calls `onBack`, the window's way back to the dashboard.
    explicit BackButton(std::function<void()> onBack, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace harlune
