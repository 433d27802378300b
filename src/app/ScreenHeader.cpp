/*
 * Builds the header row once, in the constructor; the layout gives the title the width the Back
 * button leaves.
 */
#include "app/ScreenHeader.h"

#include "ui/BackButton.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"

#include <QHBoxLayout>

namespace harlune {

ScreenHeader::ScreenHeader(const QString& title, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    back_ = new BackButton(std::move(onBack));
    row->addWidget(back_, 0, Qt::AlignVCenter);
    title_ = new PlainTextLabel(title);
    title_->setFont(TextStyles::systemFont(24, FontWeight::semibold));
    title_->setColor(PlatformColors::label());
    title_->setElideMode(Qt::ElideRight);
    // Ignored keeps a long title from widening the screen: it takes the width left over and elides
    // at its end.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(title_, 1, Qt::AlignVCenter);
}

} // namespace harlune
