/*
 * Lays out a header button, three status rows and a login button in one column, and pushes a
 * single Values snapshot into them through present. The constructor and setValues both go through
 * present, and values_ keeps the snapshot last shown, so an equal one costs no work. Clicks leave
 * through the two callbacks handed in at construction. The header draws itself through PaintCache,
 * while the tile's own paintEvent lays only the chrome beneath its children.
 */
#include "app/ConnectionsTile.h"

#include "app/ConnectionStatusRow.h"
#include "app/TileFrame.h"
#include "ui/PaintCache.h"
#include "ui/PlatformColors.h"
#include "ui/ProminentButton.h"
#include "ui/SymbolPainter.h"
#include "ui/TextStyles.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace harlune {

namespace {

// The tile's header: "CONNECTIONS" and a chevron at the far end; the whole row is the button.
class TileHeader final : public QAbstractButton {
public:
    TileHeader() {
        setFont(TextStyles::tracked(TextStyles::systemFont(12, FontWeight::semibold), 0.8));
        setText(QStringLiteral("Connections"));
        setAccessibleName(QStringLiteral("Connections"));
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::ArrowCursor);
        // Ignored lets the column set the header's width whatever sizeHint says; the height stays
        // at the hint.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // Measures the upper-cased text because that is what paintEvent draws; the 20 added to the
        // width leave room for the chevron and a gap before it.
        const QFontMetricsF metrics(font());
        return {int(std::ceil(metrics.horizontalAdvance(text().toUpper()))) + 20,
                int(std::ceil(std::max(metrics.height(), 14.0)))};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The drawing below depends on the appearance, the text and the font, so all three are in
        // the key. Anything else that comes to affect the picture has to join them, or an outdated
        // picture could be drawn.
        const bool dark = isDarkAppearance(*this);
        // Repainted with the backdrop beneath it; the heading itself never changes.
        const QByteArray key = "connections heading " + text().toUtf8() +
                               (dark ? " dark|" : " light|") + font().key().toUtf8();
        PaintCache::draw(painter, key, QRectF(rect()), [&](QPainter& into) {
            into.setRenderHint(QPainter::TextAntialiasing);
            into.setFont(font());
            into.setPen(PlatformColors::secondaryLabel().resolve(dark));
            into.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          text().toUpper());
            // The point lies half of 11 in from the right edge, at mid height: x = 194.5 in a
            // header 200 wide.
            SymbolPainter::paint(
                into, Symbol::chevronRight, QPointF(width() - 11.0 / 2.0, height() / 2.0), 11.0,
                FontWeight::semibold, PlatformColors::tertiaryLabel().resolve(dark));
        });
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) {
            update();
        }
        QAbstractButton::changeEvent(event);
    }
};

} // namespace

// With cloud "Online", Art-Net "Idle", no Enttec and a login needed this gives "Connections. Cloud
// Online. Art-Net Idle. Log in to sync with cloud."
QString ConnectionsTile::accessibilitySummary(const Values& values) {
    QStringList sentences{QStringLiteral("Connections. Cloud ") + values.cloudStatus +
                          QStringLiteral(". Art-Net ") + values.artNetStatus + QStringLiteral(".")};
    if (values.showsEnttec) {
        sentences.append(QStringLiteral("Enttec ") + values.enttecStatus + QStringLiteral("."));
    }
    if (values.needsLogin) {
        sentences.append(QStringLiteral("Log in to sync with cloud."));
    }
    return sentences.join(u' ');
}

ConnectionsTile::ConnectionsTile(Values values, std::function<void()> onLogin,
                                 std::function<void()> onOpen, QWidget* parent)
    : QWidget(parent) {
    tileFrame(*this, dashboardTileHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(itemSpacing);

    // Made without a parent: addWidget gives it to the tile the layout is installed on, and the
    // tile then deletes it. The same goes for the rows and the login button.
    header_ = new TileHeader;
    connect(header_, &QAbstractButton::clicked, this, [onOpen = std::move(onOpen)] {
        // Calling an empty std::function throws, so without a callback a click does nothing.
        if (onOpen) {
            onOpen();
        }
    });
    column->addWidget(header_);
    cloud_ = new ConnectionStatusRow(Symbol::cloudFill, QStringLiteral("Cloud"));
    artNet_ = new ConnectionStatusRow(Symbol::network, QStringLiteral("Art-Net"));
    enttec_ = new ConnectionStatusRow(Symbol::cableConnector, QStringLiteral("Enttec"));
    column->addWidget(cloud_);
    column->addWidget(artNet_);
    column->addWidget(enttec_);

    login_ = new ProminentButton(QStringLiteral("Log in"));
    login_->setFont(TextStyles::systemFont(12, FontWeight::semibold));
    login_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(login_, &QAbstractButton::clicked, this, [onLogin = std::move(onLogin)] {
        if (onLogin) {
            onLogin();
        }
    });
    column->addWidget(login_);
    // Takes the spare height, so the items stay together at the top when the Enttec row or the
    // button is hidden.
    column->addStretch(1);
    // Called directly, not through setValues, which would return early for values equal to the
    // default ones and leave the rows unset. The move into values_ comes after it because present
    // still reads them.
    present(values);
    values_ = std::move(values);
}

void ConnectionsTile::setValues(Values values) {
    if (values == values_) {
        return;
    }
    present(values);
    values_ = std::move(values);
}

void ConnectionsTile::present(const Values& values) {
    cloud_->setStatus(values.cloudStatus, values.cloudAccent);
    artNet_->setStatus(values.artNetStatus, values.artNetAccent);
    enttec_->setStatus(values.enttecStatus, values.enttecAccent);
    // The row got its text above even when it is hidden, so it is right as soon as it appears.
    enttec_->setVisible(values.showsEnttec);
    login_->setVisible(values.needsLogin);
    login_->setEnabled(!values.loginDisabled);
    setAccessibleName(accessibilitySummary(values));
}

void ConnectionsTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    TileChrome::paint(painter, QRectF(rect()), TilePalette::surface(), isDarkAppearance(*this));
}

void ConnectionsTile::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        // Colours are resolved while painting, so a new palette needs only a repaint.
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
