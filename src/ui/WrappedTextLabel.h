#pragma once
// Text drawn exactly as given over as many lines as its width needs, broken between words: no
// markup, no mnemonic "&", no translation (status lines carry server texts). The colour follows
// the appearance at paint time. The widget asks for the height its text needs at the width it
// is given; a maximum width caps its lines. Main thread only.

#include "ui/DynamicColor.h"

#include <QWidget>

namespace harlune {

class WrappedTextLabel final : public QWidget {
    Q_OBJECT

public:
    explicit WrappedTextLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(const DynamicColor& color);
    // How the lines stand across the width (left, centred, ...).
    void setAlignment(Qt::Alignment alignment);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int textFlags() const;

    QString text_;
    DynamicColor color_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};

} // namespace harlune
