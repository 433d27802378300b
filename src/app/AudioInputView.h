#pragma once
// The audio input screen: the input devices to listen to. So far it shows its header,
// "Audio input" with the way back. Main thread only; made for one visit.

#include "app/TitledScreenFrame.h"

namespace harlune {

class AudioInputView final : public TitledScreenFrame {
    Q_OBJECT

public:
    AudioInputView(AppModel& model, std::function<void()> onBack, QWidget* parent = nullptr);
};

} // namespace harlune
