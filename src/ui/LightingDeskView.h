#pragma once
// The "Manual Control" screen: 24 channel faders and a grand master with which the operator
// takes over the first 24 DMX channels of one virtual universe while "Live" is on. A header
// holds Back, the title, the universe picker, the "Live" and "Blackout" switches and "Clear";
// a status line says where the desk goes and whether it is live.
//
// The screen keeps no desk state: every control shows a model property and writes it only on
// user action; model changes reach the controls under a signal blocker, so they never echo
// back. Whenever one of the five desk properties takes a new value while the screen exists, the
// merged output goes out at once (`outputMergedDmx` with the last engine buffers), between
// engine ticks and while the loop does not run. Main thread only.

#include "dmx/UniverseRoute.h"

#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QComboBox;
class QPushButton;

namespace harlune {

class AppModel;
class BackButton;
class ChannelFader;
class PlainTextLabel;
class SwitchButton;
class TileChrome;

class LightingDeskView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int channelCount = 24;
    static constexpr int faderBankMinimumHeight = 280;
    static constexpr int grandMasterWidth = 44;

    LightingDeskView(AppModel& model, std::function<void()> onBack, QWidget* parent = nullptr);

    // "Live · virtual universe 2 → Art-Net 0", or "Idle · … (enable Live to take over)".
    static QString statusLine(bool live, std::int64_t universe,
                              const std::vector<UniverseRoute>& routes);
    // "Universe 1 → Enttec", "Universe 2 → Art-Net 0", "Universe 3 → Unmapped".
    static QString universeLabel(const UniverseRoute& route);
    // "Manual Control" in the brand font, 28 points, heavy, tracked by −1.2.
    static QFont titleFont();

    BackButton* backButton() const { return back_; }
    PlainTextLabel* titleLabel() const { return title_; }
    QComboBox* universePicker() const { return picker_; }
    SwitchButton* liveSwitch() const { return live_; }
    SwitchButton* blackoutSwitch() const { return blackout_; }
    QPushButton* clearButton() const { return clear_; }
    PlainTextLabel* statusLabel() const { return status_; }
    TileChrome* faderBank() const { return bank_; }
    ChannelFader* channelFader(int index) const { return faders_.at(std::size_t(index)); }
    ChannelFader* grandMasterFader() const { return grandMaster_; }

private:
    // The desk as it was last sent, to tell a new value from an equal assignment.
    struct Desk {
        bool live = false;
        std::int64_t universe = 0;
        std::vector<double> levels;
        double grandMaster = 0;
        bool blackout = false;
        bool operator==(const Desk&) const = default;
    };
    Desk currentDesk() const;
    void sendIfChanged();

    void showRoutes();
    void showUniverse();
    void showLive();
    void showBlackout();
    void showLevels();
    void showGrandMaster();
    void showStatus();

    void chooseUniverse(int row);
    void moveChannel(int index, double level);
    void clearLevels();

    AppModel& model_;
    Desk lastDesk_;

    BackButton* back_ = nullptr;
    PlainTextLabel* title_ = nullptr;
    QComboBox* picker_ = nullptr;
    SwitchButton* live_ = nullptr;
    SwitchButton* blackout_ = nullptr;
    QPushButton* clear_ = nullptr;
    PlainTextLabel* status_ = nullptr;
    TileChrome* bank_ = nullptr;
    std::array<ChannelFader*, channelCount> faders_{};
    ChannelFader* grandMaster_ = nullptr;
};

} // namespace harlune
