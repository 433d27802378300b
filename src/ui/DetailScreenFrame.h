#pragma once
// The frame that the patch and interpretation screens share: the glowing lighting-plot
// backdrop under the whole screen, and over it a column inset by 20 with 16 between its parts:
// a header row (12 apart) that starts with the Back button, then the screen's own content.
// Screens derive from it, fill the header after the Back button and add their content to
// `body()`. The backdrop follows the model's lighting plot. Main thread only.
//
// A screen is made for one visit: the window creates it with the model and an `onBack` action
// each time it is shown and destroys it when it leaves.

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QVBoxLayout;

namespace harlune {

class AppModel;
class BackButton;
class LightingPlotBackground;
class PlainTextLabel;

class DetailScreenFrame : public QWidget {
    Q_OBJECT

public:
    static constexpr int screenInset = 20;
    static constexpr int sectionSpacing = 16;
    static constexpr int headerSpacing = 12;
    // The least room between the title and what follows it on the header's right.
    static constexpr int titleGap = 8;

    BackButton* backButton() const { return backButton_; }
    LightingPlotBackground* backdrop() const { return backdrop_; }

    // The 24-point semibold one-line title, cut at the end when it does not fit.
    static PlainTextLabel* makeTitle(QWidget* parent = nullptr);
    // The 13-point medium secondary message that stands in for an empty table, at the top left
    // of the room below what precedes it.
    static PlainTextLabel* makeEmptyState(const QString& message, QWidget* parent = nullptr);

protected:
    DetailScreenFrame(AppModel& model, std::function<void()> onBack, QWidget* parent);

    AppModel& model() const { return model_; }
    // The header row after the Back button; the screen adds its title part (with stretch),
    // `addTitleGap()`, then its buttons.
    QHBoxLayout* header() const { return header_; }
    void addTitleGap();
    // The content column below the header.
    QVBoxLayout* body() const { return body_; }

    void resizeEvent(QResizeEvent* event) override;

private:
    AppModel& model_;
    LightingPlotBackground* backdrop_ = nullptr;
    QWidget* column_ = nullptr;
    BackButton* backButton_ = nullptr;
    QHBoxLayout* header_ = nullptr;
    QVBoxLayout* body_ = nullptr;
};

} // namespace harlune
