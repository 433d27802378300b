#include "app/AudioInputView.h"

#include "app/AudioInputDeviceRow.h"
#include "app/ScreenHeader.h"
#include "model/AppModel.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace harlune {

AudioInputConnectionPanel::AudioInputConnectionPanel(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(rowSpacing);
    empty_ = new PlainTextLabel(QStringLiteral("No audio inputs available"));
    empty_->setFont(TextStyles::body());
    empty_->setColor(PlatformColors::secondaryLabel());
    column_->addWidget(empty_);
    connect(&model, &AppModel::audioInputDevicesChanged, this, &AudioInputConnectionPanel::rebuild);
    connect(&model, &AppModel::activeAudioDeviceUIDChanged, this,
            &AudioInputConnectionPanel::markActive);
    rebuild();
}

void AudioInputConnectionPanel::rebuild() {
    for (AudioInputDeviceRow* row : rows_) {
        // A row may be the one whose click is still being handled.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    const std::vector<AudioInputDeviceInfo>& devices = model_.audioInputDevices();
    for (const AudioInputDeviceInfo& device : devices) {
        auto* row = new AudioInputDeviceRow(device.uid, device.name, false);
        connect(row, &QAbstractButton::clicked, this,
                [this, uid = device.uid] { model_.selectAudioInputDevice(uid); });
        column_->insertWidget(int(rows_.size()), row);
        rows_.push_back(row);
    }
    empty_->setVisible(devices.empty());
    markActive();
}

void AudioInputConnectionPanel::markActive() {
    const std::optional<QString>& active = model_.activeAudioDeviceUID();
    for (AudioInputDeviceRow* row : rows_) {
        row->setSelected(active.has_value() && *active == row->uid());
    }
}

AudioInputView::AudioInputView(AppModel& model, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setAccessibleName(QStringLiteral("Audio input configuration"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(screenInset, screenInset, screenInset, screenInset);
    column->setSpacing(itemSpacing);
    header_ = new ScreenHeader(QStringLiteral("Audio input"), std::move(onBack));
    column->addWidget(header_);
    panel_ = new AudioInputConnectionPanel(model);
    column->addWidget(panel_);
    column->addStretch(1);
    scroll_->setWidget(page);
}

} // namespace harlune
