#pragma once
// The table container of the detail screens: a vertically scrolling view on the tile chrome
// (`TilePalette::surface`), clipped to the chrome's rounded outline, holding one painted table
// widget that is as wide as the view and as tall as its rows. Also the look that both tables
// share: upper-cased 10-point semibold column titles tracked by 0.6 in `TilePalette::inkMuted`,
// and hairline dividers. Main thread only.

#include <QPainterPath>
#include <QWidget>

class QPainter;
class QScrollArea;

namespace harlune {

class DetailTable final : public QWidget {
    Q_OBJECT

public:
    // Takes `content`, which should report its height for a width (heightForWidth).
    explicit DetailTable(QWidget* content, QWidget* parent = nullptr);

    QScrollArea* scrollArea() const { return scrollArea_; }
    QWidget* content() const { return content_; }

    // The container's rounded outline in the coordinates of `content`, a widget inside one;
    // content paints inside it only. The whole widget when it lies in no container.
    static QPainterPath clipFor(const QWidget& content);

    static QFont columnTitleFont();
    // `title` upper-cased, leading-aligned and vertically centred in `rect`.
    static void paintColumnTitle(QPainter& painter, const QRectF& rect, const QString& title,
                                 bool darkAppearance);
    // A one-point line across [left, right] whose top edge is `y`.
    static void paintDivider(QPainter& painter, double y, double left, double right,
                             bool darkAppearance);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QScrollArea* scrollArea_ = nullptr;
    QWidget* content_ = nullptr;
};

} // namespace harlune
