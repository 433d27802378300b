#pragma once
// One line of text drawn exactly as given: no markup, no mnemonic "&", no translation. Names
// and status lines come from the network and the engine, so they must never be interpreted.
// The colour follows the appearance at paint time; a text too long for the width is cut with an
// ellipsis at the chosen place. Main thread only.

#include "ui/DynamicColor.h"

#include <QWidget>

namespace harlune {

class PlainTextLabel final : public QWidget {
    Q_OBJECT

public:
    explicit PlainTextLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(const DynamicColor& color);
    // Where an over-long text is cut; Qt::ElideNone draws it clipped.
    void setElideMode(Qt::TextElideMode mode);
    void setAlignment(Qt::Alignment alignment);

    // The text as it fits the current width.
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    DynamicColor color_;
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace harlune
