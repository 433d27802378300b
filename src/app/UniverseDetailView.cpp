#include "app/UniverseDetailView.h"

namespace harlune {

UniverseDetailView::UniverseDetailView(AppModel& model, std::int64_t universe,
                                       std::function<void()> onBack, QWidget* parent)
    : TitledScreenFrame(model, QStringLiteral("Universe ") + QString::number(universe),
                        std::move(onBack), parent),
      universe_(universe) {}

} // namespace harlune
