/*
 * Builds the whole box once, in the constructor: a row with the icon beside two lines of text, and
 * the button row under it. Both texts come from static functions, so the wording can be read
 * without making a box. Nothing is refreshed later, so the application's version has to be set
 * before the box is made.
 */
#include "app/AboutBox.h"

#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace harlune {

QString AboutBox::nameLine() {
    return QStringLiteral("Vantrel ") + QCoreApplication::applicationVersion();
}

QString AboutBox::descriptionLine() {
    return QStringLiteral("A lighting bridge from live sound to DMX over Art-Net and USB.");
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Vantrel"));
    setWindowModality(Qt::WindowModal);
    // Closing frees the box: create it with new, and let a caller that keeps a pointer use a
    // guarded one.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 18);
    column->setSpacing(20);
    auto* row = new QHBoxLayout;
    row->setSpacing(18);
    icon_ = new QLabel;
    icon_->setFixedSize(iconSize, iconSize);
    icon_->setAccessibleName(QStringLiteral("Vantrel"));
    const QIcon icon(QStringLiteral(":/icons/harlune.svg"));
    // At a device pixel ratio of 2 this asks for 128 x 128 device pixels, still drawn 64 wide, so
    // the icon stays sharp.
    icon_->setPixmap(icon.pixmap(QSize(iconSize, iconSize), devicePixelRatio()));
    row->addWidget(icon_, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(6);
    // This stretch and its twin below the description share the spare height equally, which
    // centres the two lines beside the icon.
    lines->addStretch(1);
    name_ = new PlainTextLabel(nameLine());
    name_->setFont(TextStyles::systemFont(15, FontWeight::semibold));
    name_->setColor(PlatformColors::label());
    lines->addWidget(name_);
    // One line, never cut: the box is as wide as the line needs.
    description_ = new PlainTextLabel(descriptionLine());
    description_->setFont(TextStyles::body());
    description_->setColor(PlatformColors::secondaryLabel());
    description_->setMinimumWidth(description_->sizeHint().width());
    lines->addWidget(description_);
    lines->addStretch(1);
    row->addLayout(lines, 1);
    column->addLayout(row);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setDefault(true);
    // No icon-theme picture beside "OK": the screens draw no theme icons.
    ok_->setIcon(QIcon());
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
    // Holds the dialog at its size hint, so the user cannot resize it and the description's least
    // width sets how narrow it can be.
    column->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace harlune
