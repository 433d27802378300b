#pragma once
// A small label on a rounded rectangle in the colours of an animation category: text in the
// style's foreground, fill in its background, a one-point outline inside the edge in its
// border colour, the category as tooltip. A label wider than the space given wraps onto more
// lines instead of being cut. Main thread only.

#include "ui/AnimationCategoryPalette.h"

#include <QWidget>

class QPainter;

namespace harlune {

class CategoryChip final : public QWidget {
    Q_OBJECT

public:
    static constexpr double cornerRadius = 6.0;
    static constexpr double horizontalInset = 7.0;
    static constexpr double verticalInset = 3.0;

    CategoryChip(const QString& label, const QString& category, QWidget* parent = nullptr);

    QString label() const { return label_; }
    QString category() const { return category_; }

    // 11-point semibold.
    static QFont font();
    // The chip's size for a label laid out within `maxWidth` (wrapping when it does not fit).
    static QSizeF sizeFor(const QString& label, double maxWidth);
    static void paint(QPainter& painter, const QRectF& rect, const QString& label,
                      const AnimationCategoryStyle& style, bool darkAppearance);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString label_;
    QString category_;
};

} // namespace harlune
