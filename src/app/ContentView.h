#pragma once
// The root of the main window: the update banner, while the model names a download, above the
// main view, which is the workspace router when an offline workspace exists or the link is up,
// the link-to-cloud screen when neither holds and the home screen is selected, and the router
// again for any other screen. It paints the window background and, the first time it is shown,
// has the model start up on the next turn of the event loop (not at all should the view be
// destroyed before then); hiding and showing it again starts nothing more.
// Main thread only.

#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace harlune {

class AppModel;
class AppUpdateBanner;
class LinkedBridgeView;
class LinkToCloudView;
class Timer;

class ContentView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 840;
    static constexpr int minimumHeight = 560;

    explicit ContentView(AppModel& model, QWidget* parent = nullptr);
    ~ContentView() override;

    // Whether the link-to-cloud screen is the main view for the model's state.
    static bool showsLinkScreen(const AppModel& model);

    // Null while absent.
    AppUpdateBanner* banner() const;
    LinkToCloudView* linkScreen() const;
    LinkedBridgeView* router() const;
    // Whether the model's start-up has been asked for, and whether it has run.
    bool hasScheduledBootstrap() const { return bootstrapScheduled_; }
    bool hasRunBootstrap() const { return bootstrapRan_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showBanner();
    void showMainView();

    AppModel& model_;
    QVBoxLayout* column_ = nullptr;
    QPointer<AppUpdateBanner> banner_;
    QPointer<LinkToCloudView> linkScreen_;
    QPointer<LinkedBridgeView> router_;
    // The start-up runs on a later turn of the event loop, after the window has come up; a view
    // destroyed before then drops it with this timer.
    std::unique_ptr<Timer> bootstrapStart_;
    bool bootstrapScheduled_ = false;
    bool bootstrapRan_ = false;
};

} // namespace harlune
