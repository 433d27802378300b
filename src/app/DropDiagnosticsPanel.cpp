#include "app/DropDiagnosticsPanel.h"

#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace harlune {

DropDiagnosticsPanel::DropDiagnosticsPanel(AppModel&, std::function<void()> dismiss,
                                           QWidget* parent)
    : QWidget(parent) {
    setAccessibleName(QStringLiteral("Drop detector"));
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    title_ = new PlainTextLabel(QStringLiteral("Drop detector"));
    QFont titleFont = TextStyles::title2();
    titleFont.setWeight(QFont::Bold);
    title_->setFont(titleFont);
    title_->setColor(PlatformColors::label());
    header->addWidget(title_, 1, Qt::AlignVCenter);
    done_ = new QPushButton(QStringLiteral("Done"));
    connect(done_, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] { dismiss(); });
    header->addWidget(done_, 0, Qt::AlignVCenter);
    column->addLayout(header);
}

} // namespace harlune
