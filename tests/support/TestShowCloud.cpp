/*
 * Builds one show as JSON and installs it on a `TestCloud` wherever a client can ask for it: by
 * id, inside the bootstrap document and as the active show. The helpers in the anonymous namespace
 * only assemble rows and hold no state. `serveTestShow` is the entry point, and what it makes ends
 * up in the cloud it is given.
 */
#include "support/TestShowCloud.h"

#include "support/TestCloud.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace harlune::test {

namespace {

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// `id` fills `key` as well, and the bootstrap's `control_state` names its mode by the same string,
// so renaming `pulse` means changing both places.
QJsonObject modeRow(const char* id, const char* label, int order) {
    return {
        {"id", id}, {"key", id}, {"label", label}, {"order_index", order}, {"show_id", testShowId}};
}

QJsonObject snapshot(int universes) {
    // Virtual universes 1 and 2: out of the box the first goes to the USB widget and the
    // second to Art-Net universe 0.
    QJsonArray fixtures;
    // With `universes` at 0 or below, the loop is skipped and the show has its summary and modes
    // but an empty fixture list.
    for (int universe = 1; universe <= universes; ++universe) {
        for (int i = 0; i < 4; ++i) {
            // Numbers run on across universes so that ids stay unique, while addresses restart at
            // 1 in each: universe 2 with i = 3 gives `par-8` at address 4.
            const int number = (universe - 1) * 4 + i + 1;
            fixtures.append(QJsonObject{{"id", QStringLiteral("par-%1").arg(number)},
                                        {"name", QStringLiteral("Par %1").arg(number)},
                                        {"fixture_type", "par"},
                                        {"universe", universe},
                                        {"address", 1 + i},
                                        {"x", i},
                                        {"y", universe - 1}});
        }
    }
    return {{"summary", QJsonObject{{"id", testShowId}, {"name", "Test show"}, {"revision", 1}}},
            {"fixtures", fixtures},
            {"lighting_modes", QJsonArray{modeRow("pulse", "Pulse", 1), modeRow("glow", "Glow", 2),
                                          modeRow("party", "Party", 3)}}};
}

QJsonObject theme(const char* name, const QJsonArray& palette) {
    return {{"name", name}, {"palette", palette}};
}

} // namespace

void serveTestShow(TestCloud& cloud, const QString& engineScript, int universes) {
    cloud.setHarness(engineScript.toUtf8());
    const QJsonObject show = snapshot(universes);
    cloud.setShow(QString::fromLatin1(testShowId), show);
    // Repeats the id and name from the snapshot's `summary` by hand; change the two together.
    const QJsonArray shows{QJsonObject{
        {"id", testShowId}, {"name", "Test show"}, {"active", true}, {"archived", false}}};
    cloud.setDocument(QStringLiteral("/api/runtime/bootstrap"),
                      compact({{"shows", shows},
                               {"active_show", show},
                               {"control_state", QJsonObject{{"mode", "pulse"}}}}));
    cloud.setDocument(QStringLiteral("/api/runtime/active-show"), compact(show));
    cloud.setDocument(
        QStringLiteral("/api/config"),
        compact({{"theme_color_examples",
                  QJsonArray{
                      theme("Ember", QJsonArray{QJsonArray{1, 0.3, 0}, QJsonArray{1, 0, 0}}),
                      theme("Ocean", QJsonArray{QJsonArray{0, 0.4, 1}, QJsonArray{0, 1, 0.8}})}}}));
}

} // namespace harlune::test
