#pragma once
// A grid of as many equal columns as fit at a least width, filled row by row: for a width W,
// max(1, ⌊(W + spacing) / (minimum + spacing)⌋) columns of (W − spacing·(n − 1)) / n each. A row
// is as high as its tallest item asks for at the column width. Main thread only.

#include <QLayout>

#include <vector>

namespace harlune {

class AdaptiveColumnsLayout final : public QLayout {
public:
    AdaptiveColumnsLayout(double minimumColumnWidth, int spacing, QWidget* parent = nullptr);
    ~AdaptiveColumnsLayout() override;

    static int columnCount(double width, double minimumColumnWidth, double spacing);
    static double columnWidth(double width, int columns, double spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    // Lays the items out in `rect` (when `apply`), returning the height they take.
    int arrange(const QRect& rect, bool apply) const;

    std::vector<QLayoutItem*> items_;
    double minimumColumnWidth_;
    int gridSpacing_;
};

} // namespace harlune
