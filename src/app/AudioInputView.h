#pragma once
// The audio input screen: every input device the model knows, in the model's order, the one in
// use marked; a click hands the device to the model, which marks it once it has switched the
// input. With no device the list says so. Main thread only; made for one visit.

#include <QWidget>

#include <functional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace harlune {

class AppModel;
class AudioInputDeviceRow;
class PlainTextLabel;
class ScreenHeader;

// The rows themselves: a plain column of selectable devices, not a card.
class AudioInputConnectionPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowSpacing = 10;

    explicit AudioInputConnectionPanel(AppModel& model, QWidget* parent = nullptr);

    const std::vector<AudioInputDeviceRow*>& rows() const { return rows_; }
    PlainTextLabel* emptyText() const { return empty_; }

private:
    void rebuild();
    void markActive();

    AppModel& model_;
    QVBoxLayout* column_ = nullptr;
    std::vector<AudioInputDeviceRow*> rows_;
    PlainTextLabel* empty_ = nullptr;
};

class AudioInputView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int screenInset = 20;
    static constexpr int itemSpacing = 20;

    AudioInputView(AppModel& model, std::function<void()> onBack, QWidget* parent = nullptr);

    ScreenHeader* header() const { return header_; }
    QScrollArea* scrollArea() const { return scroll_; }
    AudioInputConnectionPanel* panel() const { return panel_; }

private:
    ScreenHeader* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    AudioInputConnectionPanel* panel_ = nullptr;
};

} // namespace harlune
