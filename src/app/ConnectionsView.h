#pragma once
// The Connections screen: the cloud link, the Art-Net output and the Enttec output side by side
// in as many columns as fit at 240 wide, under the screen's header, scrolling when they need
// more height than the window has. The screen reads nothing itself; its cards follow the model.
// Main thread only; made for one visit.

#include <QWidget>

#include <functional>

class QScrollArea;

namespace harlune {

class AppModel;
class ArtNetConnectionPanel;
class CloudConnectionPanel;
class EnttecConnectionPanel;
class ScreenHeader;

class ConnectionsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int screenInset = 20;
    static constexpr int itemSpacing = 20;
    static constexpr double minimumColumnWidth = 240;
    static constexpr int gridSpacing = 14;

    ConnectionsView(AppModel& model, std::function<void()> onBack, QWidget* parent = nullptr);

    ScreenHeader* header() const { return header_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* grid() const { return grid_; }
    CloudConnectionPanel* cloudPanel() const { return cloud_; }
    ArtNetConnectionPanel* artNetPanel() const { return artNet_; }
    EnttecConnectionPanel* enttecPanel() const { return enttec_; }

private:
    ScreenHeader* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* grid_ = nullptr;
    CloudConnectionPanel* cloud_ = nullptr;
    ArtNetConnectionPanel* artNet_ = nullptr;
    EnttecConnectionPanel* enttec_ = nullptr;
};

} // namespace harlune
