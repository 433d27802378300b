#pragma once
// The home screen of the workspace. For now it shows the brand title over the live lighting-plot
// backdrop; its tiles are yet to come. It keeps the router's four navigation actions, which its
// tiles call. Main thread only; made for one visit, like every screen the router shows.

#include <QWidget>

#include <cstdint>
#include <functional>

namespace harlune {

class AppModel;
class LightingPlotBackground;
class PlainTextLabel;

class LinkedBridgeDashboard final : public QWidget {
    Q_OBJECT

public:
    struct Navigation {
        std::function<void()> onOpenConnections;
        std::function<void()> onOpenAudioInput;
        std::function<void()> onOpenInterpretation;
        std::function<void(std::int64_t)> onOpenUniverse;
    };

    LinkedBridgeDashboard(AppModel& model, Navigation navigation, QWidget* parent = nullptr);

    // "Vantrel" in the brand font, 32 points, heavy, tracked by −1.4.
    static QFont titleFont();

    const Navigation& navigation() const { return navigation_; }
    PlainTextLabel* titleLabel() const { return title_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Navigation navigation_;
    LightingPlotBackground* backdrop_ = nullptr;
    QWidget* page_ = nullptr;
    PlainTextLabel* title_ = nullptr;
};

} // namespace harlune
