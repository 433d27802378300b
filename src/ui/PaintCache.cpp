#include "ui/PaintCache.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace harlune::PaintCache {

namespace {

struct Kept {
    QByteArray key;
    QImage image;
    std::uint64_t lastUse = 0;
};

// A dashboard shows some eighty such pictures (its texts and symbols among them); the rest cover
// a resize or a change of look.
constexpr std::size_t keptPictures = 192;
std::vector<Kept> kept;
std::uint64_t uses = 0;
int drawn = 0;

} // namespace

int picturesDrawn() {
    return drawn;
}

void draw(QPainter& painter, const QByteArray& key, const QRectF& bounds,
          const std::function<void(QPainter&)>& paint) {
    const QTransform& device = painter.deviceTransform();
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    if (device.type() > QTransform::TxScale || device.m11() != ratio || device.m22() != ratio ||
        bounds.isEmpty()) {
        paint(painter);
        return;
    }
    // The whole device pixels that hold `bounds`, and where within its first pixel it starts.
    const QPointF corner = device.map(bounds.topLeft());
    const QPointF far = device.map(bounds.bottomRight());
    const QPoint origin(int(std::floor(corner.x())), int(std::floor(corner.y())));
    const QSize pixels(int(std::ceil(far.x())) - origin.x(), int(std::ceil(far.y())) - origin.y());
    const QPointF offset = corner - QPointF(origin);
    QByteArray full = key;
    full += '|' + QByteArray::number(pixels.width()) + 'x' + QByteArray::number(pixels.height()) +
            '@' + QByteArray::number(ratio) + '+' + QByteArray::number(offset.x()) + ',' +
            QByteArray::number(offset.y()) + '|' + QByteArray::number(bounds.width()) + 'x' +
            QByteArray::number(bounds.height());
    ++uses;
    auto found = std::find_if(kept.begin(), kept.end(),
                              [&](const Kept& entry) { return entry.key == full; });
    if (found == kept.end()) {
        if (kept.size() >= keptPictures) {
            kept.erase(std::min_element(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
                return a.lastUse < b.lastUse;
            }));
        }
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter into(&image);
            // The drawing lands where it would on the target, shifted by whole pixels.
            into.translate(offset);
            into.scale(ratio, ratio);
            into.translate(-bounds.topLeft());
            paint(into);
        }
        image.setDevicePixelRatio(ratio);
        kept.push_back(Kept{.key = full, .image = std::move(image), .lastUse = uses});
        ++drawn;
        found = kept.end() - 1;
    }
    found->lastUse = uses;
    // Copied to the whole device pixel the picture starts in.
    painter.drawImage(device.inverted().map(QPointF(origin)), found->image);
}

} // namespace harlune::PaintCache
