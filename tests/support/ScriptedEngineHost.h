#pragma once
// An engine host for model tests: every call is recorded in order, and every answer is a field
// the test sets. Like the real host, `step` gives nothing before a show is realised and the
// analysis gives no frame for an empty batch. Main thread only.

#include "model/EngineHosting.h"

#include <QJsonObject>
#include <QStringList>

#include <utility>
#include <vector>

namespace harlune::test {

class ScriptedEngineHost final : public EngineHosting {
public:
    struct Step {
        QString frameJSON;
        double dt = 0;
        bool refreshVisuals = false;
    };

    // --- Answers

    bool realized = false;
    bool session = true;
    // What a step returns once a show is realised.
    std::optional<UniverseBuffers> stepResult = UniverseBuffers{};
    std::optional<QString> classicalFrame = QStringLiteral(R"({"frame":"classical"})");
    std::optional<QString> latestFrame = QStringLiteral(R"({"frame":"latest"})");
    std::optional<QByteArray> interpretation;
    std::optional<QByteArray> loadShowResult;
    DropDiagnostics diagnostics;
    MicBands bands;
    BeatReadout beat;
    LightingPlot plot;
    QList<ThemePaletteColor> scheme;

    // --- What the model asked, in order

    // Every call's name ("step", "setForcedDrop", …), for order checks.
    QStringList calls;
    QStringList harnesses;
    QList<QByteArray> cachedShows;
    std::vector<std::pair<QJsonObject, QJsonObject>> loadedShows;
    std::vector<EngineHost::ControlArguments> controls;
    std::vector<bool> forcedDrops;
    std::vector<Step> steps;
    std::vector<std::vector<MicHop>> analysedBatches;
    int latestFrameReads = 0;
    int dropDetectorReplacements = 0;
    QStringList sessionMethods;

    // --- EngineHosting

    void loadHarness(const QString& script) override;
    void loadCachedShow(const QByteArray& subsetJSON) override;
    std::optional<QByteArray> loadShow(const QJsonObject& activeShow,
                                       const QJsonObject& controlState) override;
    void applyControl(const EngineHost::ControlArguments& arguments) override;
    bool hasRealizedShow() const override { return realized; }
    std::optional<UniverseBuffers> step(const QString& frameJSON, double dt,
                                        bool refreshVisuals) override;
    void setForcedDrop(bool active) override;
    std::optional<QByteArray> interpretationPayload() const override { return interpretation; }
    std::optional<QString> updateClassical(std::span<const MicHop> hops) override;
    std::optional<QString> latestFrameJSON() override;
    void replaceDropDetector() override;
    DropDiagnostics dropDiagnostics() const override { return diagnostics; }
    bool hasSession() const override { return session; }
    void invokeSessionMethod(const char* name) override;
    const MicBands& lastNormalizedBands() const override { return bands; }
    const BeatReadout& lastBeat() const override { return beat; }
    const LightingPlot& lightingPlot() const override { return plot; }
    const QList<ThemePaletteColor>& liveScheme() const override { return scheme; }
};

} // namespace harlune::test
