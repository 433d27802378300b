/*
 * Shows the model's desk values in a set of controls and writes the operator's input back to the
 * model. A user action calls a model setter; the model's change signal then runs the matching show
 * method, and sendIfChanged pushes the merged output if the desk differs from lastDesk_. Route
 * changes refresh the picker and the status text but send nothing, as routes are no part of the
 * compared desk. The constructor fills the controls first and records lastDesk_ at the end.
 */
#include "ui/LightingDeskView.h"

#include "model/AppModel.h"
#include "model/BrandFont.h"
#include "ui/BackButton.h"
#include "ui/ChannelFader.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/SwitchButton.h"
#include "ui/TextStyles.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace harlune {

namespace {

constexpr int screenInset = 20;
constexpr int sectionSpacing = 16;
constexpr int headerSpacing = 16;
constexpr int titleGap = 8;
constexpr int pickerMinimumWidth = 180;
constexpr int bankInset = 16;
constexpr int bankSpacing = 10;
constexpr int channelSpacing = 4;

QString destinationText(const UniverseRoute::Destination& destination) {
    if (const auto* artnet = std::get_if<UniverseRoute::ArtNet>(&destination)) {
        return QStringLiteral("Art-Net ") + QString::number(artnet->universe);
    }
    if (std::holds_alternative<UniverseRoute::Enttec>(destination)) {
        return QStringLiteral("Enttec");
    }
    return QStringLiteral("unmapped (no output)");
}

} // namespace

// The first route with the universe's number wins. "unknown" means that no route has the number,
// while a route without an output reads "unmapped (no output)". With `live` false and universe 5
// absent from the routes, the line is "Idle · virtual universe 5 → unknown (enable Live to take
// over)".
QString LightingDeskView::statusLine(bool live, std::int64_t universe,
                                     const std::vector<UniverseRoute>& routes) {
    const auto route = std::find_if(routes.begin(), routes.end(), [universe](const auto& r) {
        return r.virtualUniverse == universe;
    });
    const QString destination =
        route == routes.end() ? QStringLiteral("unknown") : destinationText(route->destination);
    const QString where =
        QStringLiteral("virtual universe ") + QString::number(universe) + QStringLiteral(" → ");
    if (live) {
        return QStringLiteral("Live · ") + where + destination;
    }
    return QStringLiteral("Idle · ") + where + destination +
           QStringLiteral(" (enable Live to take over)");
}

QString LightingDeskView::universeLabel(const UniverseRoute& route) {
    QString label = QStringLiteral("Universe ") + QString::number(route.virtualUniverse);
    if (const auto* artnet = std::get_if<UniverseRoute::ArtNet>(&route.destination)) {
        return label + QStringLiteral(" → Art-Net ") + QString::number(artnet->universe);
    }
    if (std::holds_alternative<UniverseRoute::Enttec>(route.destination)) {
        return label + QStringLiteral(" → Enttec");
    }
    return label + QStringLiteral(" → Unmapped");
}

QFont LightingDeskView::titleFont() {
    QFont font(QStringLiteral("Syne"));
    font.setPixelSize(28);
    font.setWeight(QFont::ExtraBold);
    return TextStyles::tracked(font, -1.2);
}

LightingDeskView::LightingDeskView(AppModel& model, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), model_(model) {
    setAccessibleName(QStringLiteral("Manual Control"));
    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(screenInset, screenInset, screenInset, screenInset);
    screen->setSpacing(sectionSpacing);

    // The controls are made without a parent; adding this row to `screen` further down makes them
    // children of the view, and Qt then deletes them with it.
    auto* header = new QHBoxLayout;
    header->setSpacing(headerSpacing);
    back_ = new BackButton(std::move(onBack));
    header->addWidget(back_, 0, Qt::AlignVCenter);

    // Before the title font is made: the brand font must be known by then.
    BrandFont::registerIfNeeded(*model.services().fontRegistrar);
    title_ = new PlainTextLabel(QStringLiteral("Manual Control"));
    title_->setFont(titleFont());
    title_->setColor(PlatformColors::label());
    // At the window's narrowest the controls keep their room and the title is cut at its end.
    title_->setElideMode(Qt::ElideRight);
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    header->addWidget(title_, 0, Qt::AlignVCenter);
    // A spacer takes no layout spacing of its own.
    header->addSpacing(titleGap + headerSpacing);
    header->addStretch(1);

    auto* picker = new QHBoxLayout;
    picker->setSpacing(6);
    auto* pickerTitle = new QLabel(QStringLiteral("Universe"));
    pickerTitle->setTextFormat(Qt::PlainText);
    pickerTitle->setFont(TextStyles::body());
    picker->addWidget(pickerTitle);
    picker_ = new QComboBox;
    picker_->setAccessibleName(QStringLiteral("Universe"));
    picker_->setFont(TextStyles::body());
    picker_->setMinimumWidth(pickerMinimumWidth);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pickerTitle->setBuddy(picker_);
    picker->addWidget(picker_);
    // QComboBox emits `activated` on a user's choice and not when the index is set in code, so
    // refilling the picker does not write to the model.
    connect(picker_, &QComboBox::activated, this, &LightingDeskView::chooseUniverse);
    header->addLayout(picker);

    live_ = new SwitchButton(QStringLiteral("Live"), DynamicColor::fixed(ChannelFader::accentColour(
                                                         ChannelFader::Accent::grandMaster)));
    // `clicked` is not emitted by setChecked, so showLive does not lead back here.
    connect(live_, &QAbstractButton::clicked, this, [this](bool on) { model_.setDeskLive(on); });
    header->addWidget(live_, 0, Qt::AlignVCenter);
    blackout_ = new SwitchButton(QStringLiteral("Blackout"), PlatformColors::controlAccent());
    connect(blackout_, &QAbstractButton::clicked, this,
            [this](bool on) { model_.setDeskBlackout(on); });
    header->addWidget(blackout_, 0, Qt::AlignVCenter);
    clear_ = new QPushButton(QStringLiteral("Clear"));
    clear_->setFont(TextStyles::body());
    connect(clear_, &QPushButton::clicked, this, &LightingDeskView::clearLevels);
    header->addWidget(clear_, 0, Qt::AlignVCenter);
    screen->addLayout(header);

    status_ = new PlainTextLabel;
    status_->setFont(TextStyles::caption());
    status_->setColor(PlatformColors::secondaryLabel());
    // The ignored width keeps a long status line from setting a minimum width for the whole
    // screen.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    screen->addWidget(status_);

    bank_ = new TileChrome(TilePalette::surface());
    auto* bank = new QHBoxLayout(bank_);
    bank->setContentsMargins(bankInset, bankInset, bankInset, bankInset);
    bank->setSpacing(bankSpacing);
    auto* channels = new QHBoxLayout;
    channels->setSpacing(channelSpacing);
    // The faders keep their widest size and stand in the middle when there is room to spare.
    channels->addStretch(1);
    for (int i = 0; i < channelCount; ++i) {
        auto* fader = new ChannelFader(QString::number(i + 1), ChannelFader::Accent::channel);
        fader->setMinimumHeight(faderBankMinimumHeight);
        // `i` is captured by value, since each fader needs its own index after the loop has ended.
        connect(fader, &ChannelFader::userMoved, this,
                [this, i](double level) { moveChannel(i, level); });
        channels->addWidget(fader);
        faders_[std::size_t(i)] = fader;
    }
    channels->addStretch(1);
    bank->addLayout(channels, 1);
    grandMaster_ = new ChannelFader(QStringLiteral("GM"), ChannelFader::Accent::grandMaster);
    grandMaster_->setMinimumHeight(faderBankMinimumHeight);
    grandMaster_->setFixedWidth(grandMasterWidth);
    connect(grandMaster_, &ChannelFader::userMoved, this,
            [this](double level) { model_.setDeskGrandMaster(level); });
    bank->addWidget(grandMaster_);
    screen->addWidget(bank_, 1);

    connect(&model, &AppModel::routesChanged, this, [this] {
        showRoutes();
        showStatus();
    });
    connect(&model, &AppModel::deskUniverseChanged, this, [this] {
        showUniverse();
        showStatus();
        sendIfChanged();
    });
    connect(&model, &AppModel::deskLiveChanged, this, [this] {
        showLive();
        showStatus();
        sendIfChanged();
    });
    connect(&model, &AppModel::deskBlackoutChanged, this, [this] {
        showBlackout();
        sendIfChanged();
    });
    connect(&model, &AppModel::deskLevelsChanged, this, [this] {
        showLevels();
        sendIfChanged();
    });
    connect(&model, &AppModel::deskGrandMasterChanged, this, [this] {
        showGrandMaster();
        sendIfChanged();
    });

    // showRoutes also selects the desk's universe, so showUniverse needs no call of its own here.
    showRoutes();
    showLive();
    showBlackout();
    showLevels();
    showGrandMaster();
    showStatus();
    // Showing the screen sends nothing; only the changes from here on do.
    lastDesk_ = currentDesk();
}

// The values stand in the order of Desk's fields, as the braces fill them by position; a new field
// has to be added in both places.
LightingDeskView::Desk LightingDeskView::currentDesk() const {
    return {model_.deskLive(), model_.deskUniverse(), model_.deskLevels(), model_.deskGrandMaster(),
            model_.deskBlackout()};
}

void LightingDeskView::sendIfChanged() {
    Desk desk = currentDesk();
    if (desk == lastDesk_) {
        return;
    }
    // Stored before the output call, so that a signal raised during that call is compared with the
    // state now being sent.
    lastDesk_ = std::move(desk);
    model_.outputMergedDmx(model_.lastEngineBuffers());
}

void LightingDeskView::showRoutes() {
    // Clearing and filling the box moves its current index, and the blocker hides those steps. The
    // nested blocker in showUniverse restores the state it found, so signals stay off until this
    // method returns.
    const QSignalBlocker blocker(picker_);
    picker_->clear();
    for (const UniverseRoute& route : model_.routes()) {
        // The universe number travels as item data, so showUniverse and chooseUniverse go by
        // number and not by row or label text.
        picker_->addItem(universeLabel(route), QVariant::fromValue(route.virtualUniverse));
    }
    picker_->setEnabled(!model_.routes().empty());
    showUniverse();
}

void LightingDeskView::showUniverse() {
    const QSignalBlocker blocker(picker_);
    // findData gives -1 when no route has the desk's universe, which leaves the picker without a
    // selection instead of showing another universe.
    picker_->setCurrentIndex(picker_->findData(QVariant::fromValue(model_.deskUniverse())));
}

void LightingDeskView::showLive() {
    const QSignalBlocker blocker(live_);
    live_->setChecked(model_.deskLive());
}

void LightingDeskView::showBlackout() {
    const QSignalBlocker blocker(blackout_);
    blackout_->setChecked(model_.deskBlackout());
}

void LightingDeskView::showLevels() {
    const std::vector<double>& levels = model_.deskLevels();
    for (std::size_t i = 0; i < faders_.size(); ++i) {
        const QSignalBlocker blocker(faders_[i]);
        // A list shorter than the bank reads as zero for the missing channels: with 10 levels,
        // faders 11 to 24 go to 0. Levels past the bank are not shown, though they count for the
        // Clear button below.
        faders_[i]->setLevel(i < levels.size() ? levels[i] : 0.0);
    }
    clear_->setEnabled(std::any_of(levels.begin(), levels.end(), [](double v) { return v != 0; }));
}

void LightingDeskView::showGrandMaster() {
    const QSignalBlocker blocker(grandMaster_);
    grandMaster_->setLevel(model_.deskGrandMaster());
}

void LightingDeskView::showStatus() {
    status_->setText(statusLine(model_.deskLive(), model_.deskUniverse(), model_.routes()));
}

void LightingDeskView::chooseUniverse(int row) {
    const QVariant tag = picker_->itemData(row);
    // A row without data must not turn into universe 0 through the conversion below.
    if (!tag.isValid()) {
        return;
    }
    model_.setDeskUniverse(tag.value<std::int64_t>());
}

void LightingDeskView::moveChannel(int index, double level) {
    // The change is made in a copy and handed over whole; the fader display and the output follow
    // from the model's signal.
    std::vector<double> levels = model_.deskLevels();
    // The desk always holds 24 levels; a list of another length is made whole first.
    if (levels.size() != std::size_t(channelCount)) {
        levels.resize(std::size_t(channelCount), 0.0);
    }
    // `index` comes from the fader loop and lies in 0…23, which fits the list once it has 24
    // levels.
    levels[std::size_t(index)] = level;
    model_.setDeskLevels(std::move(levels));
}

void LightingDeskView::clearLevels() {
    // The output call below does not depend on a change of levels, so Clear sends even where
    // sendIfChanged finds an equal desk.
    model_.setDeskLevels(std::vector<double>(std::size_t(channelCount), 0.0));
    model_.outputMergedDmx(model_.lastEngineBuffers());
}

} // namespace harlune
