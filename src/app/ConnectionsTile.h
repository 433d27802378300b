#pragma once
// The home screen's summary of the bridge's three outward links: a "Connections" header that
// opens the Connections screen, one status line each for the cloud, Art-Net and (when its output
// is on) the Enttec interface, and a "Log in" button while the cloud link needs a login. The
// dashboard decides every value; the tile never reads the model and computes nothing but its
// spoken summary. Main thread only.

#include "ui/DynamicColor.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace harlune {

class ConnectionStatusRow;
class ProminentButton;

class ConnectionsTile final : public QWidget {
    Q_OBJECT

public:
    static constexpr int inset = 16;
    static constexpr int itemSpacing = 7;

    struct Values {
        QString cloudStatus;
        DynamicColor cloudAccent;
        QString artNetStatus;
        DynamicColor artNetAccent;
        bool showsEnttec = false;
        QString enttecStatus;
        DynamicColor enttecAccent;
        bool needsLogin = false;
        bool loginDisabled = false;

        bool operator==(const Values&) const = default;
    };

    ConnectionsTile(Values values, std::function<void()> onLogin, std::function<void()> onOpen,
                    QWidget* parent = nullptr);

    void setValues(Values values);
    const Values& values() const { return values_; }

    // "Connections. Cloud <status>. Art-Net <status>." then "Enttec <status>." and "Log in to
    // sync with cloud." when those parts are shown.
    static QString accessibilitySummary(const Values& values);

    QAbstractButton* header() const { return header_; }
    ConnectionStatusRow* cloudRow() const { return cloud_; }
    ConnectionStatusRow* artNetRow() const { return artNet_; }
    ConnectionStatusRow* enttecRow() const { return enttec_; }
    ProminentButton* loginButton() const { return login_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void present(const Values& values);

    Values values_;
    QAbstractButton* header_ = nullptr;
    ConnectionStatusRow* cloud_ = nullptr;
    ConnectionStatusRow* artNet_ = nullptr;
    ConnectionStatusRow* enttec_ = nullptr;
    ProminentButton* login_ = nullptr;
};

} // namespace harlune
