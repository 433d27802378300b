#pragma once
// Plays the cloud's side of the model's link to it over a `PendingURLSession` in virtual time:
// the engine harness download, the bootstrap, the interpretation publish, the configuration and
// the account request of one connect sequence, each answered when the test says so. The
// documents are small and fixed: one active show "a" with the mode "m1" selected.

#include "support/ModelDocuments.h"
#include "support/PendingURLSession.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace harlune::test {

inline constexpr char manifestPath[] = "bridge-harness/v1/manifest.json";
inline constexpr char scriptPath[] = "bridge-harness/v1/engine.js";
inline constexpr char bootstrapPath[] = "api/runtime/bootstrap";
inline constexpr char publishPath[] = "api/runtime/interpretation-tree";
inline constexpr char configPath[] = "api/config";
inline constexpr char accountPath[] = "api/auth/me";
inline constexpr char pairingStartPath[] = "api/bridge/pairing/start";
inline constexpr char pairingStatusPath[] = "api/bridge/pairing/status";

inline QByteArray harnessManifest() {
    return document({{"harnessMajor", 1}, {"file", "engine.js"}});
}

// Show "a" active, with the mode "m1" the control state selects.
inline QByteArray connectBootstrap() {
    return document({{"shows", QJsonArray{showRow("a", true)}},
                     {"active_show", showSnapshot("a", {modeRow("m1", "Pulse", 1)})},
                     {"control_state", QJsonObject{{"mode", "m1"}}}});
}

// A configuration with one colour theme of each name, in that order.
inline QByteArray connectConfig(const QStringList& themeNames) {
    QJsonArray themes;
    for (const QString& name : themeNames) {
        themes.append(QJsonObject{{"name", name},
                                  {"palette", QJsonArray{QJsonArray{1, 0, 0}, QJsonArray{0, 1, 0},
                                                         QJsonArray{0, 0, 1}}}});
    }
    return document({{"theme_color_examples", themes}});
}

inline QByteArray accountDocument() {
    return document({{"display_name", "Operator"}, {"org_name", "Venue"}});
}

// Answers the oldest waiting request of `method` whose path ends with `path`; false when none
// waits.
inline bool answerPending(PendingURLSession& http, const QByteArray& method, const QString& path,
                          int status, QByteArray body = {}) {
    const std::optional<int> id = http.findPending(method, path);
    return id && http.answer(*id, status, std::move(body));
}

// The harness download: the manifest, then the script it names.
inline bool answerHarness(PendingURLSession& http, QByteArray script = "// engine") {
    return answerPending(http, "GET", manifestPath, 200, harnessManifest()) &&
           answerPending(http, "GET", scriptPath, 200, std::move(script));
}

// A whole connect sequence that succeeds, from the harness download to the account request.
// The interpretation publish is answered when the engine has a payload to send.
inline bool answerConnectSequence(PendingURLSession& http,
                                  const QStringList& themeNames = {"Rave", "Ocean"}) {
    if (!answerHarness(http) ||
        !answerPending(http, "GET", bootstrapPath, 200, connectBootstrap())) {
        return false;
    }
    if (http.findPending("POST", publishPath) && !answerPending(http, "POST", publishPath, 204)) {
        return false;
    }
    return answerPending(http, "GET", configPath, 200, connectConfig(themeNames)) &&
           answerPending(http, "GET", accountPath, 200, accountDocument());
}

} // namespace harlune::test
