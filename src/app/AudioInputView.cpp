/*
 * Passes a fixed title and the back callback to the base frame.
 */
#include "app/AudioInputView.h"

namespace harlune {

AudioInputView::AudioInputView(AppModel& model, std::function<void()> onBack, QWidget* parent)
    : TitledScreenFrame(model, QStringLiteral("Audio input"), std::move(onBack), parent) {}

} // namespace harlune
