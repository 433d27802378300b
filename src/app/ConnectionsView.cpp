/*
 * Hands the model, a fixed title and the back callback to TitledScreenFrame.
 */
#include "app/ConnectionsView.h"

namespace harlune {

ConnectionsView::ConnectionsView(AppModel& model, std::function<void()> onBack, QWidget* parent)
    : TitledScreenFrame(model, QStringLiteral("Connections"), std::move(onBack), parent) {}

} // namespace harlune
