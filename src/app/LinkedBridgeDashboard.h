#pragma once
// The home screen of the workspace: one vertically scrolling page over the live lighting-plot
// backdrop with the header (the brand title and, when the workspace has shows, the show picker
// and the show editor link), the tile row, and the "Universes" grid with one tile per route.
//
// The dashboard keeps no state of its own: every tile shows the model's values and is brought
// up to date from the model's change signals; every user action goes to a model operation or
// to one of the router's four navigation actions. The row's tiles share the width W exactly:
// unit u = (W − 42) / 3.5; with shows the mode tile (u), the companion grids (2u + 14: drop
// and microphone over colour and connections) and the recording tile (u / 2); without shows
// connections, microphone (156 high), an empty place and recording. On entry, and whenever
// `homeControl` changes later, the page centres the requested tile ("mode" or "color") when it
// is there. Main thread only; made for one visit, like every screen the router shows.
//
// The connections and universe tiles are made by `connectionsTile` and `universeTile`, the one
// place where those tiles enter the dashboard.

#include "dmx/ArtNetHealth.h"
#include "dmx/DmxOutputRouter.h"
#include "dmx/UniverseRoute.h"
#include "model/ConnectionStatus.h"
#include "ui/DynamicColor.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QComboBox;
class QScrollArea;

namespace harlune {

class AppModel;
class AudioRecordingTile;
class ColorSchemeTile;
class DropHoldTile;
class LightingModeTile;
class LightingPlotBackground;
class MicTile;
class PlainTextLabel;
class SheetOverlay;
class ShownWatcher;

// The texts and accents the dashboard derives for its tiles; the connection panels show the
// same pairs.
namespace DashboardTexts {

struct Status {
    QString text;
    DynamicColor accent;

    bool operator==(const Status&) const = default;
};

// "Login needed", "Disconnected", "Pairing", "Connected" or "Reconnecting".
Status cloudStatus(bool needsCloudLogin, ConnectionStatus status);
DynamicColor artNetAccent(const ArtNetHealth& health);
// "Connected" in green while a serial port is open, else "Searching" in orange.
Status enttecStatus(bool portIsOpen);
// "→ Enttec", "→ Art-Net 12", "Unmapped".
QString destinationLabel(const UniverseRoute::Destination& destination);
// The universe's last merged frame, or 512 zero bytes when there is none.
std::vector<std::uint8_t> universeChannels(const DmxBuffers& preview, std::int64_t universe);

} // namespace DashboardTexts

class LinkedBridgeDashboard final : public QWidget {
    Q_OBJECT

public:
    struct Navigation {
        std::function<void()> onOpenConnections;
        std::function<void()> onOpenAudioInput;
        std::function<void()> onOpenInterpretation;
        std::function<void(std::int64_t)> onOpenUniverse;
    };

    static constexpr int margin = 20;
    static constexpr int spacing = 14;
    static constexpr int rowHeightWithShows = 338;
    static constexpr int rowHeightWithoutShows = 156;
    static constexpr int microphoneHeightWithShows = 168;
    static constexpr int microphoneHeightWithoutShows = 156;
    static constexpr int showPickerMaxWidth = 240;
    static constexpr int universeTileHeight = 156;
    static constexpr int universeColumns = 4;

    // Where everything stands on a page `width` wide; a tile that is not shown has an empty
    // rectangle. Heights of the header and the universes heading are the callers' measures.
    struct Geometry {
        double unit = 0;
        QRect header;
        QRect modeTile;
        QRect dropTile;
        QRect microphoneTile;
        QRect colorTile;
        QRect connectionsTile;
        QRect recordingTile;
        QRect placeholder;
        QRect row;
        QRect universesHeading;
        std::vector<QRect> universes;
        int height = 0;
    };
    static Geometry layoutFor(int width, bool hasShows, int universeCount, int headerHeight,
                              int headingHeight, int recordingHeight);

    // "Vantrel" in the brand font, 32 points, heavy, tracked by −1.4.
    static QFont titleFont();

    // The two tiles made elsewhere enter here; each keeps itself current from the model.
    static QWidget* connectionsTile(AppModel& model, std::function<void()> onOpen, QWidget* parent);
    static QWidget* universeTile(AppModel& model, std::int64_t universe,
                                 std::function<void()> onOpen, QWidget* parent,
                                 std::function<bool()> seen = {});

    LinkedBridgeDashboard(AppModel& model, Navigation navigation, QWidget* parent = nullptr);
    ~LinkedBridgeDashboard() override;

    const Navigation& navigation() const { return navigation_; }
    PlainTextLabel* titleLabel() const { return title_; }
    QComboBox* showPicker() const { return showPicker_; }
    QAbstractButton* editShowButton() const { return editShow_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* page() const { return page_; }
    LightingModeTile* lightingModeTile() const { return modeTile_; }
    ColorSchemeTile* colorTile() const { return colorTile_; }
    DropHoldTile* dropTile() const { return dropTile_; }
    // The window's drop-diagnostics sheet, which the drop tile then shows its panel in.
    void shareDiagnosticsSheet(SheetOverlay* sheet);
    MicTile* microphoneTile() const { return micTile_; }
    QWidget* connectionsTileWidget() const { return connectionsTile_; }
    AudioRecordingTile* recordingTile() const { return recordingTile_; }
    QWidget* placeholder() const { return placeholder_; }
    PlainTextLabel* universesHeading() const { return universesHeading_; }
    const std::vector<QWidget*>& universeTiles() const { return universeTiles_; }
    // The geometry of the page as it is laid out now.
    Geometry geometry() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildRow();
    void buildUniverses();
    void layoutPage();
    void scrollToHomeControl();
    void showShows();
    void showModeTile();
    void showColorTile();
    void showDropTile();
    void showMicTile();
    void pickShow(int index);
    // Whether the page is seen; while it is not, the values that change every engine tick wait
    // in the model, and `followLiveValues` brings the tiles up to date when it is seen again.
    bool isSeen() const;
    void followLiveValues();

    AppModel& model_;
    Navigation navigation_;
    LightingPlotBackground* backdrop_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* page_ = nullptr;
    PlainTextLabel* title_ = nullptr;
    QWidget* showSelector_ = nullptr;
    QComboBox* showPicker_ = nullptr;
    QAbstractButton* editShow_ = nullptr;
    bool rowHasShows_ = false;
    LightingModeTile* modeTile_ = nullptr;
    ColorSchemeTile* colorTile_ = nullptr;
    DropHoldTile* dropTile_ = nullptr;
    MicTile* micTile_ = nullptr;
    QWidget* connectionsTile_ = nullptr;
    AudioRecordingTile* recordingTile_ = nullptr;
    QWidget* placeholder_ = nullptr;
    PlainTextLabel* universesHeading_ = nullptr;
    std::vector<QWidget*> universeTiles_;
    // Last, so it goes first (see ShownWatcher).
    std::unique_ptr<ShownWatcher> shown_;
};

} // namespace harlune
