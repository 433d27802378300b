#pragma once
// The connections screen: the cloud, Art-Net and Enttec connection panels. So far it shows its
// header, "Connections" with the way back. Main thread only; made for one visit.

#include "app/TitledScreenFrame.h"

namespace harlune {

class ConnectionsView final : public TitledScreenFrame {
    Q_OBJECT

public:
    ConnectionsView(AppModel& model, std::function<void()> onBack, QWidget* parent = nullptr);
};

} // namespace harlune
