#pragma once
// Recording fakes for the application model's small seams: the disconnect notice, microphone
// access, Art-Net discovery, and the desktop (browser, file manager, font registration). Each
// records what the model asked and answers as the test sets it up. Main thread only.

#include "dmx/ArtNetDiscoveryState.h"
#include "model/ArtNetDiscovering.h"
#include "model/DisconnectNotifier.h"
#include "model/FileRevealer.h"
#include "model/FontRegistrar.h"
#include "model/MicrophoneAuthorizer.h"
#include "model/UrlOpener.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace harlune::test {

class FakeDisconnectNotifier final : public DisconnectNotifier {
public:
    struct Notice {
        QUrl server;
        QString deviceToken;
        double timeoutSeconds = 0;
    };
    void notifyDisconnect(const QUrl& server, const QString& deviceToken,
                          double timeoutSeconds) override {
        notices.push_back({server, deviceToken, timeoutSeconds});
        if (onNotice) {
            onNotice();
        }
    }
    std::vector<Notice> notices;
    // Runs inside each notice, while the caller is blocked (to look at the model's state then).
    std::function<void()> onNotice;
};

class FakeMicrophoneAuthorizer final : public MicrophoneAuthorizer {
public:
    MicrophoneAuthorization status() const override { return authorization; }
    void requestAccess(std::function<void(bool granted)> answer) override {
        ++requestCount;
        pendingAnswers.push_back(std::move(answer));
    }
    // Answers the oldest open prompt as the user would; false when none is open. The status
    // follows the answer, as the system's does.
    bool answer(bool granted) {
        if (pendingAnswers.empty()) {
            return false;
        }
        auto answer = std::move(pendingAnswers.front());
        pendingAnswers.pop_front();
        authorization =
            granted ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
        answer(granted);
        return true;
    }

    MicrophoneAuthorization authorization = MicrophoneAuthorization::authorized;
    int requestCount = 0;
    std::deque<std::function<void(bool)>> pendingAnswers;
};

class FakeArtNetDiscovery final : public ArtNetDiscovering {
public:
    void start() override { ++startCount; }
    void setUnicastTarget(std::optional<QString> target) override {
        unicastTargets.push_back(std::move(target));
    }
    ArtNetDiscoveryState state() const override {
        ++stateReads;
        return discoveryState;
    }

    // What `state()` answers.
    ArtNetDiscoveryState discoveryState;
    int startCount = 0;
    // Every target set, oldest first.
    std::vector<std::optional<QString>> unicastTargets;
    mutable int stateReads = 0;
};

class RecordingUrlOpener final : public UrlOpener {
public:
    // Refuses what the production opener refuses, and what the test says to refuse.
    bool open(const QUrl& url) override {
        requested.append(url);
        if (!isOpenableWebURL(url) || !accepts) {
            return false;
        }
        opened.append(url);
        return true;
    }
    QList<QUrl> requested;
    QList<QUrl> opened;
    bool accepts = true;
};

class RecordingFileRevealer final : public FileRevealer {
public:
    bool reveal(const QUrl& file) override {
        revealed.append(file);
        return file.isLocalFile();
    }
    bool openFolder(const QUrl& folder) override {
        openedFolders.append(folder);
        return folder.isLocalFile();
    }
    QList<QUrl> revealed;
    QList<QUrl> openedFolders;
};

class CountingFontRegistrar final : public FontRegistrar {
public:
    std::optional<QString> findFontResource(const QString& name,
                                            const QString& extension) override {
        lookUps.append(name + u'.' + extension);
        if (!hasFont) {
            return std::nullopt;
        }
        return QStringLiteral(":/fonts/") + name + u'.' + extension;
    }
    bool registerFont(const QString& path) override {
        registered.append(path);
        return registrationSucceeds;
    }

    bool hasFont = true;
    bool registrationSucceeds = true;
    QStringList lookUps;
    QStringList registered;
};

} // namespace harlune::test
