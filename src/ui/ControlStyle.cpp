#include "ui/ControlStyle.h"

#include "ui/PlatformColors.h"
#include "ui/SymbolPainter.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace harlune {

bool showsFocusFrame(const QWidget& widget) {
    const QWidget* window = widget.window();
    return widget.hasFocus() && window != nullptr &&
           window->testAttribute(Qt::WA_KeyboardFocusChange);
}

ControlStyle::ControlStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

const DynamicColor& ControlStyle::checkBoxOutline() {
    static const DynamicColor color = DynamicColor::dynamic(grey(0.0, 0.42), grey(1.0, 0.5));
    return color;
}

const DynamicColor& ControlStyle::checkBoxFace() {
    static const DynamicColor color = DynamicColor::dynamic(grey(1.0), grey(1.0, 0.12));
    return color;
}

const DynamicColor& ControlStyle::checkBoxFill() {
    return PlatformColors::controlAccent();
}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    if (element == PE_IndicatorCheckBox && option != nullptr && painter != nullptr) {
        drawCheckBox(*option, *painter);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ControlStyle::drawCheckBox(const QStyleOption& option, QPainter& painter) const {
    const bool dark = isDarkPalette(option.palette);
    const bool on = (option.state & (State_On | State_NoChange)) != 0;
    const bool pressed = (option.state & State_Sunken) != 0;
    const double side = std::min(option.rect.width(), option.rect.height());
    const QRectF box(option.rect.x() + (option.rect.width() - side) / 2.0,
                     option.rect.y() + (option.rect.height() - side) / 2.0, side, side);
    constexpr double radius = 3.0;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if ((option.state & State_Enabled) == 0) {
        painter.setOpacity(0.5);
    }
    painter.setPen(Qt::NoPen);
    if (on) {
        QColor fill = checkBoxFill().resolve(dark);
        painter.setBrush(pressed ? fill.darker(115) : fill);
        painter.drawRoundedRect(box, radius, radius);
        if ((option.state & State_NoChange) != 0) {
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(
                QRectF(box.left() + side * 0.25, box.center().y() - 1.0, side * 0.5, 2.0), 1.0,
                1.0);
        } else {
            SymbolPainter::paint(painter, Symbol::checkmark, box.center(), side * 0.8,
                                 FontWeight::bold, Qt::white);
        }
    } else {
        // The face inside the outline and the outline on the box's edge pixels, so each shows
        // its own colour over whatever lies beneath.
        QColor face = checkBoxFace().resolve(dark);
        painter.setBrush(pressed ? PlatformColors::separator().resolve(dark) : face);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(checkBoxOutline().resolve(dark), 1.0));
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    painter.restore();
}

void ControlStyle::polish(QApplication* application) {
    QProxyStyle::polish(application);
    if (application != nullptr) {
        application->installEventFilter(this);
    }
}

void ControlStyle::unpolish(QApplication* application) {
    if (application != nullptr) {
        application->removeEventFilter(this);
    }
    QProxyStyle::unpolish(application);
}

bool ControlStyle::eventFilter(QObject* watched, QEvent* event) {
    // A press of any mouse button in a window ends its keyboard navigation: the focus frame
    // goes, also from a control that keeps the focus. Tab brings it back.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if (window != nullptr && window->testAttribute(Qt::WA_KeyboardFocusChange)) {
            window->setAttribute(Qt::WA_KeyboardFocusChange, false);
            if (QWidget* focus = window->focusWidget()) {
                focus->update();
            }
        }
    }
    return QProxyStyle::eventFilter(watched, event);
}

} // namespace harlune
