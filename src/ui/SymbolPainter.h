#pragma once
// The monochrome symbols the screens use, drawn as paths so they need no icon theme and follow
// the text colour and weight they stand beside. A symbol of point size P fills a P × P square;
// heavier weights draw thicker strokes. Main thread (QPainter), paths on any thread.

#include "ui/TextStyles.h"

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QString>

#include <optional>

class QPainter;

namespace harlune {

enum class Symbol {
    chevronLeft,              // "chevron.left": Back buttons
    chevronRight,             // "chevron.right": tile headers that open a screen
    checkmark,                // "checkmark": the chosen mode
    link,                     // "link": "Edit in cloud", the show editor
    arrowTriangle2Circlepath, // "arrow.triangle.2.circlepath": "Shift"
    listBulletIndent,         // "list.bullet.indent": open the interpretation screen
    waveformPathEcg,          // "waveform.path.ecg": drop detector diagnostics
    cloudFill,                // "cloud.fill": cloud connection
    network,                  // "network": Art-Net
    cableConnector,           // "cable.connector": Enttec
    largecircleFillCircle,    // "largecircle.fill.circle": the chosen input (a dot in a ring)
    circle,                   // "circle": an input not chosen (an empty ring)
};

namespace SymbolPainter {

// The symbol of a system name such as "chevron.left"; none for a name not drawn here.
std::optional<Symbol> symbolNamed(const QString& name);
QString name(Symbol symbol);

// The filled outline of the symbol in the square of side `pointSize` at the origin.
QPainterPath path(Symbol symbol, double pointSize, FontWeight weight = FontWeight::regular);
// Draws the symbol centred on `centre`.
void paint(QPainter& painter, Symbol symbol, QPointF centre, double pointSize, FontWeight weight,
           const QColor& color);
// An icon for buttons, drawn at the given device pixel ratio; redraw it when the colour changes.
QIcon icon(Symbol symbol, double pointSize, FontWeight weight, const QColor& color,
           double devicePixelRatio = 1.0);

} // namespace SymbolPainter

} // namespace harlune
