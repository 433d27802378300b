#include "app/AppUpdateBanner.h"

#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/ProminentButton.h"
#include "ui/TextStyles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace harlune {

AppUpdateBanner::AppUpdateBanner(std::function<void(const QUrl&)> openURL, QUrl downloadURL,
                                 QWidget* parent)
    : QWidget(parent), openURL_(std::move(openURL)), downloadURL_(std::move(downloadURL)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(0);
    message_ = new PlainTextLabel(QStringLiteral("This Vantrel app is out of date."));
    message_->setFont(TextStyles::callout());
    message_->setColor(PlatformColors::label());
    message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(message_, 1, Qt::AlignVCenter);
    // The message takes the flexible room; between it and the button stand at least the
    // least length of that room (8) and the row's spacing on both of its sides. A spacer item
    // takes no layout spacing of its own.
    row->addSpacing(16 + 8 + 16);
    download_ = new ProminentButton(QStringLiteral("Download newer version"));
    connect(download_, &QPushButton::clicked, this, [this] {
        if (openURL_) {
            openURL_(downloadURL_);
        }
    });
    row->addWidget(download_, 0, Qt::AlignVCenter);
}

void AppUpdateBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(),
                     withOpacity(PlatformColors::systemYellow().resolve(*this), backgroundOpacity));
}

void AppUpdateBanner::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
