#pragma once
// The card every connection panel is drawn in: a header line (the panel's symbol and title in
// its accent colour, the status text at the trailing end) above the panel's items, 16 apart,
// inset by 18 on the tile chrome. The card is at least 310 high and grows with its items. The
// panels add their items in order and change the header as the model changes. Main thread only.

#include "ui/DynamicColor.h"
#include "ui/SymbolPainter.h"

#include <QWidget>

class QVBoxLayout;

namespace harlune {

class PlainTextLabel;

class ConnectionPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int inset = 18;
    static constexpr int itemSpacing = 16;
    static constexpr int minimumHeight = 310;

    ConnectionPanel(const QString& title, Symbol icon, QWidget* parent = nullptr);

    void setHeader(const QString& status, const DynamicColor& accent);
    // Adds the next item of the card's content.
    void addItem(QWidget* item);
    // The thin separator line between a card's groups of items.
    static QWidget* makeDivider();

    const QString& title() const { return title_; }
    QString status() const;
    const DynamicColor& accent() const { return accent_; }
    PlainTextLabel* statusLabel() const { return status_; }
    // The header line's symbol and title, in the accent colour.
    QWidget* headerMark() const { return mark_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString title_;
    DynamicColor accent_;
    QWidget* mark_ = nullptr;
    PlainTextLabel* status_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

} // namespace harlune
