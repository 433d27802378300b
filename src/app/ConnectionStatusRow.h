#pragma once
// One status line of the connections tile: a symbol and a label in the line's accent colour,
// then the status text in the secondary colour at the trailing end, on one line and shortened in
// the middle when it does not fit. Texts are drawn as given. Main thread only.

#include "ui/DynamicColor.h"
#include "ui/SymbolPainter.h"

#include <QWidget>

namespace harlune {

class ConnectionStatusRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr double iconFrameWidth = 15.0;
    static constexpr double spacing = 7.0;
    static constexpr double minimumGap = 4.0;

    ConnectionStatusRow(Symbol icon, const QString& label, QWidget* parent = nullptr);

    void setStatus(const QString& status, const DynamicColor& accent);
    const QString& label() const { return label_; }
    const QString& status() const { return status_; }
    const DynamicColor& accent() const { return accent_; }

    struct Layout {
        QRectF icon;
        QRectF label;
        QRectF status;
        QString shownStatus; // the status as it fits
    };
    Layout layoutFor(QSizeF size) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Symbol icon_;
    QString label_;
    QString status_;
    DynamicColor accent_;
};

} // namespace harlune
