#pragma once
// The small pill-shaped buttons of the dashboard's mode and colour tiles. A capsule button is a
// borderless button whose label (a symbol, a text, or both) sits 9 points in from the sides and
// 5 from the top and bottom of a capsule filled with the thin translucent material and edged
// with a one-point hairline inside it. On coloured artwork (`onDarkArtwork`) the label is white,
// the hairline white at 0.16 and the material the dark one, whatever the window's appearance;
// elsewhere the label takes the palette's ink and the hairline its border colour.
//
// Disabling is the owner's choice: a disabled capsule keeps its capsule and hairline and dims
// its label. Main thread only.

#include "ui/DynamicColor.h"
#include "ui/SymbolPainter.h"

#include <QAbstractButton>

#include <optional>

namespace harlune {

// What a capsule shows: the symbol first, then the text, in the system font at `size`, semibold.
struct CapsuleLabel {
    QString text;
    std::optional<Symbol> symbol;
    double size = 11;

    bool operator==(const CapsuleLabel&) const = default;
};

// "Shift" after the symbol "arrow.triangle.2.circlepath": 11 points in the mode tile, 12 in the
// colour tile.
CapsuleLabel shiftCapsuleLabel(double size);

namespace CapsuleStyle {

// The label's colour (and the menu's value text): white on artwork, else the palette's ink.
QColor tint(bool onDarkArtwork, bool darkAppearance);
QColor border(bool onDarkArtwork, bool darkAppearance);
// The appearance the capsule's material is drawn in: always dark on artwork.
bool materialIsDark(bool onDarkArtwork, bool darkAppearance);
// Fills `rect` with the capsule and its hairline.
void paintCapsule(QPainter& painter, const QRectF& rect, bool onDarkArtwork, bool darkAppearance);
// The label's opacity while its control is disabled.
inline constexpr double disabledOpacity = 0.45;

} // namespace CapsuleStyle

class CapsuleButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int horizontalInset = 9;
    static constexpr int verticalInset = 5;
    // Between the symbol and the text.
    static constexpr int labelSpacing = 4;

    CapsuleButton(CapsuleLabel label, bool onDarkArtwork, QWidget* parent = nullptr);

    const CapsuleLabel& label() const { return label_; }
    bool onDarkArtwork() const { return onDarkArtwork_; }
    // The label's colour as it is painted now.
    QColor labelColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    CapsuleLabel label_;
    bool onDarkArtwork_;
};

} // namespace harlune
