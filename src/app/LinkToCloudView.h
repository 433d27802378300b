#pragma once
// What a bridge with no offline workspace and no cloud link shows on its home screen: the
// product title, "Link to Cloud", which starts pairing, and below it the model's status message
// as a helper text. While pairing or reconnecting the button waits, disabled, and the helper
// leaves out the progress texts that the button already says. Main thread only.

#include "model/ConnectionStatus.h"

#include <QWidget>

#include <optional>

class QPushButton;

namespace harlune {

class AppModel;
class PlainTextLabel;
class WrappedTextLabel;

class LinkToCloudView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int helperMaximumWidth = 360;
    static constexpr int buttonMinimumWidth = 160;

    explicit LinkToCloudView(AppModel& model, QWidget* parent = nullptr);

    // "Waiting for approval…" while pairing, "Connecting…" while reconnecting, else "Link to
    // Cloud".
    static QString linkButtonTitle(ConnectionStatus status);
    static bool linkButtonEnabled(ConnectionStatus status);
    // The status message trimmed; none when it is blank or, while pairing or reconnecting, when
    // it only says that the link is starting or connecting.
    static std::optional<QString> linkHelperText(ConnectionStatus status, const QString& message);
    // "Vantrel" in the brand font, 56 points, heavy, tracked by −2.4.
    static QFont titleFont();

    PlainTextLabel* titleLabel() const { return title_; }
    QPushButton* linkButton() const { return link_; }
    // Hidden while there is no helper text.
    WrappedTextLabel* helperLabel() const { return helper_; }

private:
    void showStatus();
    void startPairing();

    AppModel& model_;
    PlainTextLabel* title_ = nullptr;
    QPushButton* link_ = nullptr;
    WrappedTextLabel* helper_ = nullptr;
};

} // namespace harlune
