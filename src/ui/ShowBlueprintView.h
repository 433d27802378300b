#pragma once
// A small top-down plan of the show's stage floor: a faint square grid, the floor's outline,
// "UPSTAGE" on its far edge and "AUDIENCE" on its near edge, and a rounded square per patched
// fixture where it stands. Highlighting a group fills that group's squares and fades the
// others. The floor is mapped into the drawing with one scale on both axes and centred; the
// floor's y grows toward the audience, the drawing's downward, so no axis is flipped.
// Main thread only.

#include "show/ShowPatch.h"

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>

class QPainter;

namespace harlune {

struct BlueprintProjection {
    // Drawing points per floor unit, on both axes.
    double scale = 1;
    // Where the bounds' minimum corner lands.
    QPointF origin;
    double minX = 0;
    double minY = 0;
    QRectF floorRect;

    // Fits the blueprint's bounds into `rect` on its tighter axis and centres it on the other.
    // Spans below half a floor unit count as 0.5, so the scale stays finite.
    BlueprintProjection(const ShowBlueprint& blueprint, const QRectF& rect);

    QPointF point(double x, double y) const;
};

// Absent: nothing highlighted. Present with no name: the fixtures without a group.
using HighlightedGroup = std::optional<std::optional<QString>>;

class ShowBlueprintView final : public QWidget {
    Q_OBJECT

public:
    struct Style {
        // Kept free between the view's edges and the drawing.
        double inset = 18;
        double markerSize = 9;
        // Grid spacing in drawing points; no grid unless positive.
        double gridStep = 20;
        bool showsStageLabels = true;
    };

    ShowBlueprintView(const ShowBlueprint& blueprint, const Style& style,
                      const HighlightedGroup& highlightedGroup, QWidget* parent = nullptr);

    void setBlueprint(const ShowBlueprint& blueprint);
    void setHighlightedGroup(const HighlightedGroup& group);
    const ShowBlueprint& blueprint() const { return blueprint_; }
    const HighlightedGroup& highlightedGroup() const { return highlightedGroup_; }

    // The rectangle the plan is fitted into, for a view of `size`: never smaller than 1 × 1.
    static QRectF drawingRect(QSizeF size, double inset);
    // 9-point semibold.
    static QFont labelFont();
    static void paint(QPainter& painter, QSizeF size, const ShowBlueprint& blueprint,
                      const Style& style, const HighlightedGroup& highlightedGroup,
                      bool darkAppearance);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ShowBlueprint blueprint_;
    Style style_;
    HighlightedGroup highlightedGroup_;
};

} // namespace harlune
