#pragma once
// Runs the lighting engine script and is the only code that talks to it. The host loads a show
// into the script, passes the operator's control choices on, runs each tick's audio hops through
// the script's analysis objects, steps the script once per tick and turns what it returns into
// plain values: one channel buffer per virtual universe, the live colour scheme and the lighting
// plot. It keeps the drop counters that the drop-diagnostics panel shows.
//
// The script is outside input. Nothing here throws or reports an error: a script exception is
// printed as one "JSC error: " line and its call yields undefined; a call that runs longer than
// the time limit is stopped and counts as an exception; missing or ill-typed members fall back to
// 0, false or empty. The script gets no host functions but `performance.now()`.
//
// Main thread only, like the script context it owns.

#include "audio/AudioBands.h"
#include "platform/JsContext.h"
#include "show/BootstrapViewData.h"
#include "show/DropDiagnostics.h"
#include "show/LightingPlot.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace harlune {

// Channel bytes per virtual universe, slot 1 first, at the length the script gave.
using UniverseBuffers = std::map<std::int64_t, std::vector<std::uint8_t>>;

class EngineHost final {
public:
    // The longest one call into the script may run.
    static constexpr double kScriptTimeLimitSeconds = 1.0;
    static constexpr int kMaxRecentDrops = 8;
    static constexpr int kMaxPlotSamples = 14;
    // Bounds on what one step result can make the host read, so that a script reporting an
    // absurd length cannot stall the tick or exhaust memory.
    static constexpr std::size_t kMaxChannelsPerUniverse = 65536;
    static constexpr std::int32_t kMaxSchemeColors = 1024;

    // The arguments of `applyControl`; an absent member is not sent.
    struct ControlArguments {
        std::optional<QString> modeId = std::nullopt;
        std::optional<QString> modeTo = std::nullopt;
        std::optional<double> modeLerp = std::nullopt;
        std::optional<QString> themeName = std::nullopt;
        std::optional<QList<QJsonObject>> themes = std::nullopt;
        std::optional<double> manualDimmer = std::nullopt;
    };

    explicit EngineHost(double scriptTimeLimitSeconds = kScriptTimeLimitSeconds);
    ~EngineHost();

    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // Starts over with a fresh context running `script`: nothing of the previous script, its
    // session or its show survives. A script with a syntax error defines nothing.
    void loadHarness(const QString& script);
    // Loads the show subset that `loadShow` returned earlier (the cached "show_snapshot.json").
    // The bytes are read as JSON data, never evaluated as code.
    void loadCachedShow(const QByteArray& subsetJSON);
    // Builds the script's show subset from the active show and control state, loads it and sends
    // the control state on. Returns the subset as JSON text for the cache; nothing when the
    // script could not build one.
    std::optional<QByteArray> loadShow(const QJsonObject& activeShow,
                                       const QJsonObject& controlState);
    void applyFixtureOptions(const QList<QJsonObject>& fixtures);
    void applyControl(const ControlArguments& arguments);
    // The operator's manual dimmer in a control state, 0…1; nothing when it names none.
    static std::optional<double> manualDimmer(const QJsonObject& from);

    // True while the script's director reports a realised show; only then does `step` run.
    bool hasRealizedShow() const;
    // Steps the script with the frame text of `updateClassical` or `latestFrameJSON`. Returns
    // nothing before a show is realised; afterwards always a map, possibly empty. With
    // `refreshVisuals` the lighting plot and live scheme are read anew.
    std::optional<UniverseBuffers> step(const QString& frameJSON, double dt, bool refreshVisuals);
    // `step` for a caller that found `hasRealizedShow` true earlier in the same tick: the script
    // is not asked a second time.
    std::optional<UniverseBuffers> stepRealizedShow(const QString& frameJSON, double dt,
                                                    bool refreshVisuals);
    void setForcedDrop(bool active);
    // The script's explanation of the current lighting, as JSON text.
    std::optional<QByteArray> interpretationPayload() const;

    // Runs the hops of one tick through the script's analysis objects in arrival order and
    // returns the frame text for `step`; nothing when no hop gave a frame. A beat or downbeat of
    // any hop in the batch is reported on the returned frame.
    std::optional<QString> updateClassical(std::span<const MicHop> hops);
    // The previous frame again, with its beat and downbeat cleared, for a tick without hops.
    std::optional<QString> latestFrameJSON();
    // A fresh drop detector with cleared drop counters; the other analysis state stays.
    void replaceDropDetector();
    DropDiagnostics dropDiagnostics() const;

    // The script's RuntimeDirectorSession; no value before a script defines one. Screens and
    // menu commands call its methods by name (`shiftLighting`, `shiftColorScheme`).
    const JsValue& session() const { return session_; }
    const MicBands& lastNormalizedBands() const { return lastNormalizedBands_; }
    const BeatReadout& lastBeat() const { return lastBeat_; }
    const LightingPlot& lightingPlot() const { return lightingPlot_; }
    const QList<ThemePaletteColor>& liveScheme() const { return liveScheme_; }

private:
    bool hasScript() const { return context_ != nullptr && session_.hasValue(); }
    // The context's own JSON.stringify of `value`; nothing when it gives no text.
    std::optional<QString> stringify(const JsValue& value) const;
    // Drops every script value this host holds; they must go before the context they belong to.
    void releaseScriptValues();
    // One hop; true when it gave a frame.
    bool updateFrame(const BandDecibelLevels& levels, double dt);
    JsValue applyGain(const BandDecibelLevels& levels, double dt);
    double classicalDrop(const JsValue& normalized, double dt);
    void readBeat(const JsValue& frame);
    void recordDrop();
    UniverseBuffers parseBuffers(const JsValue& dmx);
    QList<ThemePaletteColor> sampleScheme(const JsValue& palette) const;
    LightingPlot samplePlot(const JsValue& result) const;
    void cacheFixturePositions(const QByteArray& subsetJSON);

    double scriptTimeLimitSeconds_;

    std::unique_ptr<JsContext> context_;
    JsValue session_;
    JsValue beatTracker_;
    JsValue bandNormalizer_;
    JsValue decibelWindow_;
    JsValue dropDetectorConstructor_;
    JsValue dropDetector_;
    bool dropArmed_ = false;
    std::int64_t automaticDropCount_ = 0;
    QStringList recentDrops_;
    double classicalClock_ = 0;
    MicBands lastNormalizedBands_;
    BeatReadout lastBeat_;
    JsValue lastFrame_;
    // The argument of every `frame.get("drop")`, made once per context.
    JsValue dropKey_;
    LightingPlot lightingPlot_;
    QList<ThemePaletteColor> liveScheme_;
    QHash<QString, std::pair<double, double>> fixturePositions_;
};

} // namespace harlune
