/*
 * Keeps a log of what a model under test asks of its engine, and answers from fields the test has
 * set. Each method here first appends its own name to `calls`, so the order across different
 * methods can be checked, then stores its arguments or raises a counter, and last returns its
 * answer field unchanged. The const getters in the header leave no trace in `calls`.
 */
#include "support/ScriptedEngineHost.h"

namespace harlune::test {

void ScriptedEngineHost::loadHarness(const QString& script) {
    calls.append(QStringLiteral("loadHarness"));
    harnesses.append(script);
}

void ScriptedEngineHost::loadCachedShow(const QByteArray& subsetJSON) {
    calls.append(QStringLiteral("loadCachedShow"));
    cachedShows.append(subsetJSON);
}

std::optional<QByteArray> ScriptedEngineHost::loadShow(const QJsonObject& activeShow,
                                                       const QJsonObject& controlState) {
    calls.append(QStringLiteral("loadShow"));
    loadedShows.emplace_back(activeShow, controlState);
    return loadShowResult;
}

void ScriptedEngineHost::applyControl(const EngineHost::ControlArguments& arguments) {
    calls.append(QStringLiteral("applyControl"));
    controls.push_back(arguments);
}

std::optional<UniverseBuffers> ScriptedEngineHost::step(const QString& frameJSON, double dt,
                                                        bool refreshVisuals) {
    calls.append(QStringLiteral("step"));
    steps.push_back({frameJSON, dt, refreshVisuals});
    // The step is recorded by now, so a test also sees the steps asked for before `realized` was
    // set.
    if (!realized) {
        return std::nullopt;
    }
    return stepResult;
}

void ScriptedEngineHost::setForcedDrop(bool active) {
    calls.append(QStringLiteral("setForcedDrop"));
    forcedDrops.push_back(active);
}

std::optional<QString> ScriptedEngineHost::updateClassical(std::span<const MicHop> hops) {
    calls.append(QStringLiteral("updateClassical"));
    analysedBatches.emplace_back(hops.begin(), hops.end());
    // An empty batch is still kept as an empty entry.
    if (hops.empty()) {
        return std::nullopt;
    }
    return classicalFrame;
}

std::optional<QString> ScriptedEngineHost::latestFrameJSON() {
    calls.append(QStringLiteral("latestFrameJSON"));
    ++latestFrameReads;
    return latestFrame;
}

void ScriptedEngineHost::replaceDropDetector() {
    calls.append(QStringLiteral("replaceDropDetector"));
    ++dropDetectorReplacements;
}

void ScriptedEngineHost::invokeSessionMethod(const char* name) {
    calls.append(QStringLiteral("invokeSessionMethod"));
    // Without a session only `calls` grows, which tells an ignored call from one never made.
    if (session) {
        sessionMethods.append(QString::fromLatin1(name));
    }
}

} // namespace harlune::test
