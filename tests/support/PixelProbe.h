#pragma once
// Pixel probes for view tests: render a widget offscreen into an image over a known background,
// compose the colours a test expects the way the painter lays them, and compare one pixel with a
// tolerance of 3 per channel. Needs a QApplication. Set HARLUNE_UI_SHOTS to a folder to keep the
// rendered images as PNG files for a look by eye.

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace harlune::test {

// A palette whose window colour is light or dark, as the desktop's would be.
inline QPalette appearancePalette(bool dark) {
    const QColor window = dark ? QColor(36, 36, 40) : QColor(236, 236, 236);
    QPalette palette(window);
    palette.setColor(QPalette::Window, window);
    return palette;
}

struct Appearance {
    const char* name;
    bool dark;
};
inline constexpr Appearance appearances[] = {{"light", false}, {"dark", true}};

// Source over destination with 8-bit rounding, as the raster engine composes.
inline QColor over(const QColor& source, const QColor& destination) {
    const double alpha = source.alphaF();
    const auto mix = [alpha](double top, double bottom) {
        return std::clamp(top * alpha + bottom * (1.0 - alpha), 0.0, 1.0);
    };
    const double outAlpha = alpha + destination.alphaF() * (1.0 - alpha);
    return QColor::fromRgbF(float(mix(source.redF(), destination.redF())),
                            float(mix(source.greenF(), destination.greenF())),
                            float(mix(source.blueF(), destination.blueF())), float(outAlpha));
}

inline QColor opacity(QColor color, double factor) {
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

inline void keepShot(const QImage& image, const QString& name) {
    const char* folder = std::getenv("HARLUNE_UI_SHOTS");
    if (folder != nullptr && *folder != '\0') {
        image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + ".png");
    }
}

// Renders `widget` at `size` with the given appearance over an opaque `background`.
inline QImage render(QWidget& widget, QSize size, bool dark, const QColor& background) {
    widget.setPalette(appearancePalette(dark));
    widget.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Shows `widget` as a window of `size` in the given appearance, lets its layouts settle and
// grabs what it draws; for whole screens, whose layouts act only once they are shown.
inline QImage grabShown(QWidget& widget, QSize size, bool dark) {
    widget.setPalette(appearancePalette(dark));
    widget.resize(size);
    widget.show();
    QCoreApplication::sendPostedEvents();
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

inline ::testing::AssertionResult pixelNear(const QImage& image, int x, int y,
                                            const QColor& expected, int tolerance = 3) {
    if (!image.rect().contains(x, y)) {
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is outside the image";
    }
    const QColor actual = image.pixelColor(x, y);
    const QColor want = expected.toRgb();
    const int dr = std::abs(actual.red() - want.red());
    const int dg = std::abs(actual.green() - want.green());
    const int db = std::abs(actual.blue() - want.blue());
    if (dr <= tolerance && dg <= tolerance && db <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is rgb(" << actual.red() << ", " << actual.green()
           << ", " << actual.blue() << "), expected rgb(" << want.red() << ", " << want.green()
           << ", " << want.blue() << ") within " << tolerance;
}

} // namespace harlune::test
