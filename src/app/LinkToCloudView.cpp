/*
 * Builds a centred column of title, link button and helper text, and keeps the last two in step
 * with the model. The static functions turn a status and a message into button text, enabled state
 * and helper text without touching a widget; showStatus applies them at the end of the constructor
 * and again on each status or message change. A click goes the other way: startPairing starts a
 * model task and changes no widget itself.
 */
#include "app/LinkToCloudView.h"

#include "core/TextRules.h"
#include "model/AppModel.h"
#include "model/BrandFont.h"
#include "model/ModelTask.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/ProminentButton.h"
#include "ui/TextStyles.h"
#include "ui/WrappedTextLabel.h"

#include <QVBoxLayout>

namespace harlune {

// A status without a case of its own gets the plain title, and linkButtonEnabled leaves it
// clickable, so a new waiting status needs a change in both functions.
QString LinkToCloudView::linkButtonTitle(ConnectionStatus status) {
    switch (status) {
    case ConnectionStatus::pairing:
        return QStringLiteral("Waiting for approval…");
    case ConnectionStatus::reconnecting:
        return QStringLiteral("Connecting…");
    case ConnectionStatus::disconnected:
    case ConnectionStatus::connected:
        break;
    }
    return QStringLiteral("Link to Cloud");
}

bool LinkToCloudView::linkButtonEnabled(ConnectionStatus status) {
    return status != ConnectionStatus::pairing && status != ConnectionStatus::reconnecting;
}

std::optional<QString> LinkToCloudView::linkHelperText(ConnectionStatus status,
                                                       const QString& message) {
    const QString trimmed = TextRules::trimmedWhiteSpaceAndLineBreaks(message);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    if (linkButtonEnabled(status)) {
        return trimmed;
    }
    const QString lower = trimmed.toLower();
    // Reached only while the button is disabled. "  Connecting to cloud " is by now "connecting to
    // cloud" and gives no helper, since the prefix is enough. "Connected" must match whole, with
    // or without its full stop, so "Connected, approval needed" is still shown.
    if (lower.startsWith(QStringLiteral("starting link")) ||
        lower.startsWith(QStringLiteral("connecting")) || lower == QStringLiteral("connected.") ||
        lower == QStringLiteral("connected")) {
        return std::nullopt;
    }
    return trimmed;
}

QFont LinkToCloudView::titleFont() {
    QFont font(QStringLiteral("Syne"));
    font.setPixelSize(56);
    font.setWeight(QFont::ExtraBold);
    return TextStyles::tracked(font, -2.4);
}

LinkToCloudView::LinkToCloudView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(28);
    column->addStretch(1);

    // Registration comes before the font is used, because Qt quietly substitutes another family
    // for one it does not know.
    BrandFont::registerIfNeeded(*model.services().fontRegistrar);
    title_ = new PlainTextLabel(QStringLiteral("Vantrel"));
    title_->setFont(titleFont());
    title_->setColor(PlatformColors::label());
    title_->setElideMode(Qt::ElideNone);
    title_->setAlignment(Qt::AlignCenter);
    column->addWidget(title_, 0, Qt::AlignHCenter);

    link_ = new ProminentButton(linkButtonTitle(model.connectionStatus()),
                                ProminentButton::Size::large);
    link_->setFont(TextStyles::systemFont(15, FontWeight::semibold));
    link_->setMinimumWidth(buttonMinimumWidth);
    connect(link_, &QPushButton::clicked, this, &LinkToCloudView::startPairing);
    column->addWidget(link_, 0, Qt::AlignHCenter);

    helper_ = new WrappedTextLabel;
    helper_->setFont(TextStyles::callout());
    helper_->setColor(PlatformColors::secondaryLabel());
    helper_->setAlignment(Qt::AlignHCenter);
    helper_->setMaximumWidth(helperMaximumWidth);
    column->addWidget(helper_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Both signals lead to the same slot, since the helper depends on status and message together:
    // a status change alone can hide or reveal an unchanged message.
    connect(&model, &AppModel::connectionStatusChanged, this, &LinkToCloudView::showStatus);
    connect(&model, &AppModel::statusMessageChanged, this, &LinkToCloudView::showStatus);
    showStatus();
}

void LinkToCloudView::showStatus() {
    const ConnectionStatus status = model_.connectionStatus();
    link_->setText(linkButtonTitle(status));
    link_->setEnabled(linkButtonEnabled(status));
    const std::optional<QString> helper = linkHelperText(status, model_.statusMessage());
    helper_->setText(helper.value_or(QString()));
    helper_->setVisible(helper.has_value());
}

void LinkToCloudView::startPairing() {
    // A task of its own, so the click returns at once; progress and failure show in the
    // model's status. The model owns the scheduler, so the task never starts once it is gone.
    AppModel* target = &model_;
    (void)ModelTask::start(model_.scheduler(),
                           [target](CancelToken) { return target->startPairing(); });
}

} // namespace harlune
