#pragma once
// The detail screen of one virtual universe: its DMX output and where it is routed. So far it shows
// its header, "Universe N" with the way back. Main thread only; made for one visit.

#include "app/TitledScreenFrame.h"

#include <cstdint>

namespace harlune {

class UniverseDetailView final : public TitledScreenFrame {
    Q_OBJECT

public:
    UniverseDetailView(AppModel& model, std::int64_t universe, std::function<void()> onBack,
                       QWidget* parent = nullptr);

    std::int64_t universe() const { return universe_; }

private:
    std::int64_t universe_;
};

} // namespace harlune
