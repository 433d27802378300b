#pragma once
// The filled push button of a screen's main action ("Link to Cloud", "Download newer version"):
// white text on the accent colour, rounded, darker while pressed, a muted face while disabled.
// Two sizes: regular, the height of an ordinary control, and large, for a screen's one action.
// The caption is fixed English text, drawn as written. Main thread only.

#include <QPushButton>

namespace harlune {

class ProminentButton final : public QPushButton {
    Q_OBJECT

public:
    enum class Size { regular, large };

    static constexpr int regularHeight = 24;
    static constexpr int largeHeight = 30;

    explicit ProminentButton(const QString& caption, Size size = Size::regular,
                             QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int padding() const;

    Size size_;
};

} // namespace harlune
