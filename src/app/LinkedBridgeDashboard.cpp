/*
 * Lays out a scrolling page over a drawn backdrop: a header with the show picker, a row of tiles
 * and a grid of universes. The constructor builds the widgets, connects the model's signals, then
 * fills the tiles through methods that copy model values into them; user input goes back as model
 * calls, tasks or navigation callbacks. Placement is by hand: geometry() measures, layoutFor()
 * computes rectangles, layoutPage() applies them, and rowHasShows_ picks one of two row
 * arrangements. The plot, live scheme and trace signals are ignored while the page is unseen, and
 * followLiveValues() catches up once it is shown.
 */
#include "app/LinkedBridgeDashboard.h"

#include "app/ColorSchemeTile.h"
#include "app/DashboardTileLinks.h"
#include "app/DropDiagnosticsPanel.h"
#include "app/DropHoldTile.h"
#include "app/LightingModeTile.h"
#include "app/MicTile.h"
#include "app/SheetOverlay.h"
#include "model/AppModel.h"
#include "model/BrandFont.h"
#include "model/ModelTask.h"
#include "ui/AudioRecordingTile.h"
#include "ui/ControlStyle.h"
#include "ui/LightingPlotBackground.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/ShownWatcher.h"
#include "ui/SymbolPainter.h"
#include "ui/TextStyles.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace harlune {

namespace DashboardTexts {

// A needed login outranks the connection status: even a connected bridge then reads "Login needed"
// in orange. Reconnecting is the fall-through result, so a status added without its own case would
// read "Reconnecting" too.
Status cloudStatus(bool needsCloudLogin, ConnectionStatus status) {
    if (needsCloudLogin) {
        return {QStringLiteral("Login needed"), PlatformColors::systemOrange()};
    }
    switch (status) {
    case ConnectionStatus::disconnected:
        return {QStringLiteral("Disconnected"), TilePalette::inkMuted()};
    case ConnectionStatus::pairing:
        return {QStringLiteral("Pairing"), PlatformColors::systemOrange()};
    case ConnectionStatus::connected:
        return {QStringLiteral("Connected"), PlatformColors::systemGreen()};
    case ConnectionStatus::reconnecting:
        break;
    }
    return {QStringLiteral("Reconnecting"), PlatformColors::systemOrange()};
}

// The colour depends on which alternative the variant holds, not on the data inside it. Any
// alternative not named here comes out muted, and a newly added one would do so without a compile
// error.
DynamicColor artNetAccent(const ArtNetHealth& health) {
    using H = ArtNetHealth;
    return std::visit(
        [](const auto& state) -> DynamicColor {
            using S = std::decay_t<decltype(state)>;
            // The type is decayed first because the visitor takes its argument by const reference,
            // and is_same would never match the bare alternatives otherwise.
            if constexpr (std::is_same_v<S, H::NoDmxGenerated> ||
                          std::is_same_v<S, H::TransportStalled> ||
                          std::is_same_v<S, H::HostSilent> ||
                          std::is_same_v<S, H::UniverseMismatch> ||
                          std::is_same_v<S, H::NodeNotOutputting>) {
                return PlatformColors::systemRed();
            } else if constexpr (std::is_same_v<S, H::DiscoveryUnavailable> ||
                                 std::is_same_v<S, H::Searching> ||
                                 std::is_same_v<S, H::DiscoveryBlocked>) {
                return PlatformColors::systemOrange();
            } else if constexpr (std::is_same_v<S, H::Streaming>) {
                return PlatformColors::systemGreen();
            } else {
                return TilePalette::inkMuted();
            }
        },
        health.value);
}

Status enttecStatus(bool portIsOpen) {
    return portIsOpen ? Status{QStringLiteral("Connected"), PlatformColors::systemGreen()}
                      : Status{QStringLiteral("Searching"), PlatformColors::systemOrange()};
}

// The Art-Net universe is printed as stored, with no offset: 0 gives "→ Art-Net 0". A destination
// that is neither Enttec nor Art-Net reads "Unmapped".
QString destinationLabel(const UniverseRoute::Destination& destination) {
    if (std::holds_alternative<UniverseRoute::Enttec>(destination)) {
        return QStringLiteral("→ Enttec");
    }
    if (const auto* artnet = std::get_if<UniverseRoute::ArtNet>(&destination)) {
        return QStringLiteral("→ Art-Net ") + QString::number(artnet->universe);
    }
    return QStringLiteral("Unmapped");
}

// Returns a copy, so the caller may keep it while the preview changes. A universe absent from the
// preview gives 512 zeros, a full dark DMX universe; one that is present keeps its stored length,
// whatever that is.
std::vector<std::uint8_t> universeChannels(const DmxBuffers& preview, std::int64_t universe) {
    const auto found = preview.find(universe);
    return found != preview.end() ? found->second : std::vector<std::uint8_t>(512, 0);
}

} // namespace DashboardTexts

namespace {

constexpr int universesHeadingTopPadding = 16;
constexpr int universesHeadingSpacing = 12;

// Runs an asynchronous model operation as a task of its own; the model reports the outcome.
template <typename Operation> void startModelTask(AppModel& model, Operation operation) {
    // The operation is copied into the task, so it must hold what it needs by value: the caller's
    // locals may be gone when it runs. The inner lambda is not mutable, so the operation also
    // needs a const call operator. The model is captured as a pointer and is not kept alive by the
    // task.
    AppModel* target = &model;
    (void)ModelTask::start(model.scheduler(),
                           [target, operation](CancelToken) { return operation(*target); });
}

// The show editor link: the "link" symbol, borderless, in the label colour.
class EditShowButton final : public QAbstractButton {
public:
    explicit EditShowButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(24, 24);
        setFocusPolicy(Qt::TabFocus);
        setToolTip(QStringLiteral("Open this show in the cloud editor"));
        setAccessibleName(QStringLiteral("Open show in cloud editor"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = isDarkAppearance(*this);
        QColor colour = PlatformColors::label().resolve(dark);
        if (!isEnabled()) {
            colour = withOpacity(colour, 0.35);
        }
        SymbolPainter::paint(painter, Symbol::link, QRectF(rect()).center(), 13,
                             FontWeight::semibold, colour);
        if (showsFocusFrame(*this)) {
            painter.setPen(QPen(PlatformColors::controlAccent().resolve(dark), 2.0));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
    }
    // The button paints itself, so a change of enabled state or palette has to ask for a repaint
    // here; paintEvent then picks the dimmed colour or the light or dark variant afresh.
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) {
            update();
        }
        QAbstractButton::changeEvent(event);
    }
};

// Rounds both edges and takes the size from their difference, instead of rounding the size itself.
// A box at 10.4 with width 10.4 runs from 10 to 21, so it is 11 wide, and a neighbour starting at
// 20.8 also begins at 21: no gap or overlap appears between boxes that share an edge.
QRect rounded(double x, double y, double width, double height) {
    const int left = int(std::lround(x));
    const int top = int(std::lround(y));
    return {left, top, int(std::lround(x + width)) - left, int(std::lround(y + height)) - top};
}

} // namespace

QWidget* LinkedBridgeDashboard::connectionsTile(AppModel& model, std::function<void()> onOpen,
                                                QWidget* parent) {
    return makeLiveConnectionsTile(model, std::move(onOpen), parent);
}

QWidget* LinkedBridgeDashboard::universeTile(AppModel& model, std::int64_t universe,
                                             std::function<void()> onOpen, QWidget* parent,
                                             std::function<bool()> seen) {
    return makeLiveUniverseTile(model, universe, std::move(onOpen), parent, std::move(seen));
}

QFont LinkedBridgeDashboard::titleFont() {
    QFont font(QStringLiteral("Syne"));
    font.setPixelSize(32);
    font.setWeight(QFont::ExtraBold);
    return TextStyles::tracked(font, -1.4);
}

// Works from its arguments and constants alone, with no widget, so the same input gives the same
// rectangles. The variable y moves down the page from header to row to heading to grid, and each
// section must add its height and gap before the next is placed. Rectangles that do not belong to
// the chosen row arrangement keep their default value.
LinkedBridgeDashboard::Geometry
LinkedBridgeDashboard::layoutFor(int width, bool hasShows, int universeCount, int headerHeight,
                                 int headingHeight, int recordingHeight) {
    Geometry g;
    const double w = width - 2.0 * margin;
    // The row holds three full units, one half unit and three gaps, hence the 3.5. With gaps of 10
    // and w = 380, u is (380 - 30) / 3.5 = 100, and 3 × 100 + 50 + 30 fills the 380 again.
    const double u = (w - 3.0 * spacing) / 3.5;
    g.unit = u;
    double y = margin;
    g.header = rounded(margin, y, w, headerHeight);
    y += headerHeight + margin;

    const double rowHeight = hasShows ? rowHeightWithShows : rowHeightWithoutShows;
    g.row = rounded(margin, y, w, rowHeight);
    const double x0 = margin;
    const double x1 = x0 + u + spacing;
    const double x2 = x1 + u + spacing;
    const double x3 = x2 + u + spacing;
    if (hasShows) {
        g.modeTile = rounded(x0, y, u, rowHeightWithShows);
        g.dropTile = rounded(x1, y, u, DropHoldTile::tileHeight);
        g.microphoneTile = rounded(x2, y, u, microphoneHeightWithShows);
        // The lower tiles of both middle columns start at one height, taken from the drop tile.
        // The microphone tile above the connections tile must therefore be no taller than the drop
        // tile, or it eats into the gap.
        const double lower = y + DropHoldTile::tileHeight + spacing;
        g.colorTile = rounded(x1, lower, u, ColorSchemeTile::tileHeight);
        g.connectionsTile = rounded(x2, lower, u, 156);
    } else {
        g.connectionsTile = rounded(x0, y, u, 156);
        g.microphoneTile = rounded(x1, y, u, microphoneHeightWithoutShows);
        // Fills the third column only in name: the height is zero, so it keeps the place without
        // covering anything.
        g.placeholder = rounded(x2, y, u, 0);
    }
    g.recordingTile = rounded(x3, y, u / 2.0, recordingHeight);
    y += rowHeight + margin;

    y += universesHeadingTopPadding;
    g.universesHeading = rounded(margin + 4, y, w - 8, headingHeight);
    y += headingHeight + universesHeadingSpacing;
    const double cell = (w - (universeColumns - 1) * spacing) / universeColumns;
    for (int i = 0; i < universeCount; ++i) {
        const int column = i % universeColumns;
        const int line = i / universeColumns;
        g.universes.push_back(rounded(margin + column * (cell + spacing),
                                      y + line * (universeTileHeight + spacing), cell,
                                      universeTileHeight));
    }
    // Rounds the division up, so a part-filled last line counts: 5 universes in 4 columns would
    // make (5 + 3) / 4 = 2 lines. Gaps lie only between lines, and the max keeps an empty grid
    // from subtracting one.
    const int lines = (universeCount + universeColumns - 1) / universeColumns;
    y += lines * universeTileHeight + std::max(0, lines - 1) * spacing;
    g.height = int(std::ceil(y + margin));
    return g;
}

LinkedBridgeDashboard::LinkedBridgeDashboard(AppModel& model, Navigation navigation,
                                             QWidget* parent)
    : QWidget(parent), model_(model), navigation_(std::move(navigation)) {
    setAccessibleName(QStringLiteral("Vantrel"));
    // Made before the scroll area, so it lies beneath it in the stacking order of their shared
    // parent.
    backdrop_ = new LightingPlotBackground(model.scheduler().clock(), this);
    backdrop_->setPlot(model.lightingPlot());
    connect(&model, &AppModel::lightingPlotChanged, this, [this] {
        if (isSeen()) {
            backdrop_->setPlot(model_.lightingPlot());
        }
    });

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The page's size is set by layoutPage. A resizable scroll area would impose its own size on
    // the page instead.
    scroll_->setWidgetResizable(false);
    // The backdrop shows through the page.
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->viewport()->installEventFilter(this);
    // The scroll bar covers its strip whole: marked opaque, it is left alone when the backdrop
    // beneath changes (the style draws it with large fills that Qt hands to its thread pool).
    scroll_->verticalScrollBar()->setAutoFillBackground(true);
    scroll_->verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    page_ = new QWidget;
    scroll_->setWidget(page_);
    // The scroll area makes its page fill itself with the window colour, which would hide the
    // backdrop; the page stays clear.
    page_->setAutoFillBackground(false);

    // Header: the title, then the show picker and the editor link when there are shows.
    BrandFont::registerIfNeeded(*model.services().fontRegistrar);
    title_ = new PlainTextLabel(QStringLiteral("Vantrel"), page_);
    title_->setFont(titleFont());
    title_->setColor(PlatformColors::label());
    title_->setElideMode(Qt::ElideNone);

    showSelector_ = new QWidget(page_);
    auto* selector = new QHBoxLayout(showSelector_);
    selector->setContentsMargins(0, 0, 0, 0);
    selector->setSpacing(6);
    showPicker_ = new QComboBox(showSelector_);
    showPicker_->setAccessibleName(QStringLiteral("Show"));
    showPicker_->setMaximumWidth(showPickerMaxWidth);
    showPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(showPicker_, &QComboBox::activated, this, &LinkedBridgeDashboard::pickShow);
    selector->addWidget(showPicker_);
    editShow_ = new EditShowButton(showSelector_);
    connect(editShow_, &QAbstractButton::clicked, this, [this] { model_.openEditShow(); });
    selector->addWidget(editShow_);

    buildRow();

    universesHeading_ = new PlainTextLabel(QStringLiteral("Universes").toUpper(), page_);
    universesHeading_->setFont(
        TextStyles::tracked(TextStyles::systemFont(13, FontWeight::semibold), 0.8));
    universesHeading_->setColor(PlatformColors::secondaryLabel());
    buildUniverses();

    // The layout runs here even if shows existed before, because new names can change the picker's
    // width; showShows itself lays out only when the row switches between having shows and having
    // none.
    connect(&model, &AppModel::showsChanged, this, [this] {
        showShows();
        layoutPage();
    });
    connect(&model, &AppModel::selectedShowIdChanged, this, &LinkedBridgeDashboard::showShows);
    connect(&model, &AppModel::isSwitchingShowChanged, this, [this] {
        showShows();
        showModeTile();
        showColorTile();
    });
    // The list deduces one element type, so a signal with a different parameter list cannot join
    // it and needs a connect of its own.
    for (auto signal :
         {&AppModel::lightingModesChanged, &AppModel::lightingModeSelectionChanged,
          &AppModel::modeControlTabChanged, &AppModel::isShiftingInterpretationChanged}) {
        connect(&model, signal, this, &LinkedBridgeDashboard::showModeTile);
    }
    for (auto signal : {&AppModel::themesChanged, &AppModel::selectedThemeNameChanged,
                        &AppModel::isUpdatingControlChanged}) {
        connect(&model, signal, this, &LinkedBridgeDashboard::showColorTile);
    }
    // The live scheme, the beat and the trace change many times a second: each goes straight to
    // the one part of a tile that shows it.
    connect(&model, &AppModel::liveSchemeChanged, this, [this] {
        if (isSeen()) {
            colorTile_->setLiveScheme(model_.liveScheme());
        }
    });
    connect(&model, &AppModel::isDropHeldChanged, this, &LinkedBridgeDashboard::showDropTile);
    // The beat readout feeds two tiles: its drop value decides whether the drop tile shows a
    // detection, and the whole readout goes to the microphone tile. Unlike the trace, this is
    // passed on even while the page is unseen.
    connect(&model, &AppModel::beatReadoutChanged, this, [this] {
        showDropTile();
        micTile_->setBeat(model_.beatReadout());
    });
    connect(&model, &AppModel::micTraceChanged, this, [this] {
        if (isSeen()) {
            micTile_->setTrace(model_.micTrace());
        }
    });
    for (auto signal : {&AppModel::listeningChanged, &AppModel::audioInputDisplayNameChanged}) {
        connect(&model, signal, this, &LinkedBridgeDashboard::showMicTile);
    }
    connect(&model, &AppModel::routesChanged, this, [this] {
        buildUniverses();
        layoutPage();
    });
    connect(&model, &AppModel::homeControlChanged, this,
            &LinkedBridgeDashboard::scrollToHomeControl);

    // The signals tell only of later changes, so the present values are read once here. This has
    // to follow buildRow, the heading and buildUniverses, since showShows may call layoutPage,
    // which touches all of their widgets.
    showShows();
    showModeTile();
    showColorTile();
    showDropTile();
    showMicTile();

    shown_ = std::make_unique<ShownWatcher>(*this);
    connect(shown_.get(), &ShownWatcher::shownChanged, this, [this](bool shown) {
        if (shown) {
            followLiveValues();
        }
    });
}

// Defined where ShownWatcher is a complete type, which a unique_ptr needs in order to delete it.
LinkedBridgeDashboard::~LinkedBridgeDashboard() = default;

bool LinkedBridgeDashboard::isSeen() const {
    // Before the watcher is made (while the page is built) every value goes straight through.
    return shown_ == nullptr || shown_->isShown();
}

// Repeats each update that the isSeen checks may have dropped. A new value that is skipped while
// unseen must be added here as well, or it stays stale after the page returns until its next
// change.
void LinkedBridgeDashboard::followLiveValues() {
    backdrop_->setPlot(model_.lightingPlot());
    colorTile_->setLiveScheme(model_.liveScheme());
    micTile_->setTrace(model_.micTrace());
    for (QWidget* tile : universeTiles_) {
        followFrame(model_, *tile);
    }
}

void LinkedBridgeDashboard::shareDiagnosticsSheet(SheetOverlay* sheet) {
    dropTile_->shareSheet(sheet);
}

void LinkedBridgeDashboard::buildRow() {
    // Capturing this local reference by reference binds the lambdas to the model itself, so they
    // outlive this call but not the model.
    AppModel& model = model_;
    modeTile_ = new LightingModeTile(
        {.onSelect = [&model](const LightingModeSelection& s) { model.selectLightingBlend(s); },
         .onSelectTab = [&model](const QString& tab) { model.setModeControlTab(tab); },
         .onShift =
             [&model] {
                 startModelTask(model, [](AppModel& m) { return m.shiftLightingInterpretation(); });
             },
         .onOpenInterpretation =
             [this] {
                 // Calling an empty std::function throws, so each navigation callback is tested
                 // first and an unset one makes the press do nothing. The member is read at the
                 // press, not when the tile is built.
                 if (navigation_.onOpenInterpretation) {
                     navigation_.onOpenInterpretation();
                 }
             }},
        page_);

    colorTile_ = new ColorSchemeTile(
        model.scheduler(),
        [&model](const QString& name) {
            startModelTask(model, [name](AppModel& m) { return m.selectTheme(name); });
        },
        // The engine alone: nothing goes to the cloud, and nothing happens without a session.
        [&model] { model.shiftColorScheme(); }, page_);

    // Pressing and releasing name the same hold source, so the end matches the begin that it
    // closes.
    dropTile_ = new DropHoldTile(
        model.scheduler(), [&model] { model.beginForcedDrop(AppModel::DropHoldSource::pointer); },
        [&model] { model.endForcedDrop(AppModel::DropHoldSource::pointer); },
        [&model](std::function<void()> dismiss) {
            return new DropDiagnosticsPanel(model, std::move(dismiss));
        },
        page_);
    dropTile_->setSheetHost(this);

    micTile_ = new MicTile(model.scheduler(), microphoneHeightWithShows, page_);
    micTile_->setAccessibleDescription(QString());
    connect(micTile_, &QAbstractButton::clicked, this, [this] {
        if (navigation_.onOpenAudioInput) {
            navigation_.onOpenAudioInput();
        }
    });

    connectionsTile_ = connectionsTile(
        model,
        [this] {
            if (navigation_.onOpenConnections) {
                navigation_.onOpenConnections();
            }
        },
        page_);

    recordingTile_ = new AudioRecordingTile(
        model.mic().recording(), [&model] { model.toggleAudioRecording(); },
        *model.services().fileRevealer, {}, page_);

    // The empty place of the row without shows: nothing to see or read.
    placeholder_ = new QWidget(page_);
    placeholder_->setAccessibleName(QString());
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Replaces every tile, in route order. The new ones have no place until layoutPage runs, so a
// caller outside the constructor must call it next.
void LinkedBridgeDashboard::buildUniverses() {
    for (QWidget* tile : universeTiles_) {
        // Deletion waits for the event loop, in case one of the tile's own handlers is still
        // running. Until then it remains a child of the page, so it is hidden at once.
        tile->hide();
        tile->deleteLater();
    }
    universeTiles_.clear();
    for (const UniverseRoute& route : model_.routes()) {
        const std::int64_t universe = route.virtualUniverse;
        QWidget* tile = universeTile(
            model_, universe,
            [this, universe] {
                if (navigation_.onOpenUniverse) {
                    navigation_.onOpenUniverse(universe);
                }
            },
            page_, [this] { return isSeen(); });
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        tile->show();
        universeTiles_.push_back(tile);
    }
}

// The header is as high as the taller of title and selector, with the selector counted only when
// there are shows: 40 and 28 give 40. The width is the viewport's, so a visible scroll bar's strip
// is already taken off where the style reserves one.
LinkedBridgeDashboard::Geometry LinkedBridgeDashboard::geometry() const {
    const int header = std::max(title_->sizeHint().height(),
                                rowHasShows_ ? showSelector_->sizeHint().height() : 0);
    return layoutFor(scroll_->viewport()->width(), rowHasShows_, int(universeTiles_.size()), header,
                     universesHeading_->sizeHint().height(), recordingTile_->sizeHint().height());
}

void LinkedBridgeDashboard::layoutPage() {
    const Geometry g = geometry();
    // The page is never shorter than the viewport: content 500 high in a viewport of 700 gives a
    // page of 700.
    page_->resize(scroll_->viewport()->width(), std::max(g.height, scroll_->viewport()->height()));

    // Header: title at the leading edge 4 in, the selector at the trailing edge 4 in.
    const QRect header = g.header.adjusted(4, 0, -4, 0);
    const QSize titleSize = title_->sizeHint();
    title_->setGeometry(header.left(), header.center().y() - titleSize.height() / 2,
                        std::min(titleSize.width(), header.width()), titleSize.height());
    if (rowHasShows_) {
        const QSize selector = showSelector_->sizeHint();
        // The title keeps its width and the selector yields: it gets what remains after a gap of
        // 12, down to nothing.
        const int room = std::max(0, header.width() - titleSize.width() - 12);
        const int width = std::min(selector.width(), room);
        // QRect::right() is the last pixel inside, hence the 1. A header from 24 with width 100
        // has right() 123; a selector 40 wide starts at 84 and ends flush with it.
        showSelector_->setGeometry(header.right() + 1 - width,
                                   header.center().y() - selector.height() / 2, width,
                                   selector.height());
    }

    const auto place = [](QWidget* widget, const QRect& rect) {
        widget->setGeometry(rect);
        widget->show();
    };
    modeTile_->setVisible(rowHasShows_);
    colorTile_->setVisible(rowHasShows_);
    dropTile_->setVisible(rowHasShows_);
    if (rowHasShows_) {
        modeTile_->setGeometry(g.modeTile);
        colorTile_->setGeometry(g.colorTile);
        dropTile_->setGeometry(g.dropTile);
    }
    // The tile was built with the height for a row with shows, so it is told the height of the
    // current arrangement before it is placed.
    micTile_->setTileHeight(g.microphoneTile.height());
    place(micTile_, g.microphoneTile);
    place(connectionsTile_, g.connectionsTile);
    place(recordingTile_, g.recordingTile);
    placeholder_->setGeometry(g.placeholder);
    placeholder_->setVisible(!rowHasShows_);
    universesHeading_->setGeometry(g.universesHeading);
    // geometry() passed the number of these tiles to layoutFor, so there is one rectangle for each
    // index.
    for (std::size_t i = 0; i < universeTiles_.size(); ++i) {
        universeTiles_[i]->setGeometry(g.universes[i]);
    }
    // The drop tile's own sheet covers the dashboard; a shared one belongs to its owner.
    if (SheetOverlay* sheet = dropTile_->sheet();
        sheet != nullptr && sheet->parentWidget() == this) {
        sheet->setGeometry(rect());
    }
}

void LinkedBridgeDashboard::scrollToHomeControl() {
    const std::optional<HomeControl> control = model_.homeControl();
    if (!control || !rowHasShows_) {
        // Nothing asked, or the row without shows has neither tile.
        return;
    }
    // The tile's position and the bar's range are read below, so the layout must be current first.
    layoutPage();
    const QWidget* tile = *control == HomeControl::mode ? static_cast<QWidget*>(modeTile_)
                                                        : static_cast<QWidget*>(colorTile_);
    const int centre = tile->geometry().center().y();
    QScrollBar* bar = scroll_->verticalScrollBar();
    // Aims to put the tile's centre in the middle of the viewport: a centre at 500 in a viewport
    // 400 high asks for 300. Near either end the clamp keeps the value within the bar's range.
    bar->setValue(
        std::clamp(centre - scroll_->viewport()->height() / 2, bar->minimum(), bar->maximum()));
}

void LinkedBridgeDashboard::showShows() {
    const QList<ShowOption>& shows = model_.shows();
    const bool hasShows = !shows.isEmpty();
    {
        // The picker follows the model silently; only the user's `activated` writes back.
        const QSignalBlocker blocker(showPicker_);
        QStringList names;
        for (const ShowOption& show : shows) {
            names.append(show.name);
        }
        QStringList current;
        for (int i = 0; i < showPicker_->count(); ++i) {
            current.append(showPicker_->itemText(i));
        }
        // The items are replaced only when the names or their order differ, so a mere change of
        // selection or switching state leaves the list alone.
        if (current != names) {
            showPicker_->clear();
            showPicker_->addItems(names);
        }
        const QString selected = model_.selectedShowId().value_or(QString());
        // The selection is matched by id, so two shows with the same name stay distinct. With no
        // selection, or an id not in the list, the index stays -1 and the picker shows no current
        // item.
        int index = -1;
        for (qsizetype i = 0; i < shows.size(); ++i) {
            if (!selected.isEmpty() && shows[i].id == selected) {
                index = int(i);
                break;
            }
        }
        showPicker_->setCurrentIndex(index);
    }
    showPicker_->setEnabled(!model_.isSwitchingShow());
    editShow_->setEnabled(!model_.selectedShowId().value_or(QString()).isEmpty());
    showSelector_->setVisible(hasShows);
    if (hasShows != rowHasShows_) {
        // The flag is set before the layout, because both geometry() and layoutPage() read it.
        rowHasShows_ = hasShows;
        layoutPage();
    }
}

// The picker is filled in model order, so its index is also the index into the model's shows. One
// out of range, or a show with an empty id, is ignored.
void LinkedBridgeDashboard::pickShow(int index) {
    const QList<ShowOption>& shows = model_.shows();
    if (index < 0 || index >= shows.size()) {
        return;
    }
    // Copied, not referenced, because the model's list may change before the task runs.
    const QString id = shows[index].id;
    if (id.isEmpty()) {
        return;
    }
    // The same show again still asks; the model returns at once for an unchanged id.
    startModelTask(model_, [id](AppModel& m) { return m.selectShow(id); });
}

// Pushes every input whichever signal called it, so a new input needs a line here and its signal
// in the constructor's list.
void LinkedBridgeDashboard::showModeTile() {
    modeTile_->setModes(model_.lightingModes());
    modeTile_->setSelection(model_.lightingModeSelection());
    modeTile_->setSelectedTab(model_.modeControlTab());
    modeTile_->setIsUpdating(model_.isSwitchingShow());
    modeTile_->setIsShifting(model_.isShiftingInterpretation());
}

void LinkedBridgeDashboard::showColorTile() {
    colorTile_->setThemes(model_.themes());
    colorTile_->setSelectedThemeName(model_.selectedThemeName());
    // Busy for either reason: a control update under way or a show switch. Both signals lead here,
    // so one ending cannot clear the state while the other still runs.
    colorTile_->setIsUpdating(model_.isUpdatingControl() || model_.isSwitchingShow());
    colorTile_->setLiveScheme(model_.liveScheme());
}

void LinkedBridgeDashboard::showDropTile() {
    dropTile_->setIsHeld(model_.isDropHeld());
    // Any drop value above zero counts as detected; exactly zero does not. Held and detected are
    // passed separately, so a held drop does not hide a detected one.
    dropTile_->setIsDetected(model_.beatReadout().drop > 0);
}

void LinkedBridgeDashboard::showMicTile() {
    micTile_->setTrace(model_.micTrace());
    micTile_->setBeat(model_.beatReadout());
    micTile_->setListening(model_.isListening());
    micTile_->setSourceName(model_.audioInputDisplayName());
}

void LinkedBridgeDashboard::resizeEvent(QResizeEvent* event) {
    backdrop_->setGeometry(rect());
    // The scroll area is resized before the layout, which takes its width from the viewport.
    scroll_->setGeometry(rect());
    layoutPage();
    QWidget::resizeEvent(event);
}

bool LinkedBridgeDashboard::eventFilter(QObject* watched, QEvent* event) {
    // A scroll bar that comes or goes changes the page's width.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        layoutPage();
    }
    // The event is only observed: the base class's result is returned, so the viewport still
    // handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void LinkedBridgeDashboard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Needed although scrollToHomeControl also lays out, since that returns early when no control
    // is asked for or there are no shows. A control asked for while the page was hidden is
    // scrolled to here, after the layout.
    layoutPage();
    scrollToHomeControl();
}

} // namespace harlune
