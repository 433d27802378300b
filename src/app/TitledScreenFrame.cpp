/*
 * Builds a detail screen with a title in its header and an otherwise empty body, using one string
 * as both visible title and accessible name.
 */
#include "app/TitledScreenFrame.h"

#include "ui/PlainTextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace harlune {

TitledScreenFrame::TitledScreenFrame(AppModel& model, const QString& title,
                                     std::function<void()> onBack, QWidget* parent)
    : DetailScreenFrame(model, std::move(onBack), parent) {
    setAccessibleName(title);
    title_ = makeTitle();
    title_->setText(title);
    header()->addWidget(title_, 1, Qt::AlignVCenter);
    body()->addStretch(1);
}

} // namespace harlune
