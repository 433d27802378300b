#pragma once
// The notice above the window's content when this build no longer matches the cloud: "This
// Vantrel app is out of date." and "Download newer version", which hands the download address to
// the browser. It stays until the model drops the address. Main thread only.

#include <QUrl>
#include <QWidget>

#include <functional>

class QPushButton;

namespace harlune {

class PlainTextLabel;

class AppUpdateBanner final : public QWidget {
    Q_OBJECT

public:
    static constexpr double backgroundOpacity = 0.35;

    // `openURL` is the window's way of opening a web address in the browser.
    AppUpdateBanner(std::function<void(const QUrl&)> openURL, QUrl downloadURL,
                    QWidget* parent = nullptr);

    void setDownloadURL(QUrl url) { downloadURL_ = std::move(url); }
    const QUrl& downloadURL() const { return downloadURL_; }

    PlainTextLabel* messageLabel() const { return message_; }
    QPushButton* downloadButton() const { return download_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::function<void(const QUrl&)> openURL_;
    QUrl downloadURL_;
    PlainTextLabel* message_ = nullptr;
    QPushButton* download_ = nullptr;
};

} // namespace harlune
