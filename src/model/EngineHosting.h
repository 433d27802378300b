#pragma once
// The lighting engine as the application model drives it: the operations of `EngineHost` that
// the model and its screens use, behind one seam so that model tests can run the loop against a
// scripted engine. `LiveEngineHost` is the production adopter; it owns a real `EngineHost`.
//
// Main thread only, like the script context behind it.

#include "audio/AudioBands.h"
#include "show/DropDiagnostics.h"
#include "show/EngineHost.h"
#include "show/LightingPlot.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <span>

namespace harlune {

class EngineHosting {
public:
    virtual ~EngineHosting() = default;

    virtual void loadHarness(const QString& script) = 0;
    virtual void loadCachedShow(const QByteArray& subsetJSON) = 0;
    virtual std::optional<QByteArray> loadShow(const QJsonObject& activeShow,
                                               const QJsonObject& controlState) = 0;
    virtual void applyControl(const EngineHost::ControlArguments& arguments) = 0;

    virtual bool hasRealizedShow() const = 0;
    virtual std::optional<UniverseBuffers> step(const QString& frameJSON, double dt,
                                                bool refreshVisuals) = 0;
    // `step` within a tick that has already found `hasRealizedShow` true.
    virtual std::optional<UniverseBuffers> stepRealizedShow(const QString& frameJSON, double dt,
                                                            bool refreshVisuals) {
        return step(frameJSON, dt, refreshVisuals);
    }
    virtual void setForcedDrop(bool active) = 0;
    virtual std::optional<QByteArray> interpretationPayload() const = 0;

    virtual std::optional<QString> updateClassical(std::span<const MicHop> hops) = 0;
    virtual std::optional<QString> latestFrameJSON() = 0;
    virtual void replaceDropDetector() = 0;
    virtual DropDiagnostics dropDiagnostics() const = 0;

    // Whether a script defined the show session, whose methods the menus call by name.
    virtual bool hasSession() const = 0;
    // Calls the session's method `name` with no arguments and ignores its result; nothing
    // without a session.
    virtual void invokeSessionMethod(const char* name) = 0;

    virtual const MicBands& lastNormalizedBands() const = 0;
    virtual const BeatReadout& lastBeat() const = 0;
    virtual const LightingPlot& lightingPlot() const = 0;
    virtual const QList<ThemePaletteColor>& liveScheme() const = 0;
};

class LiveEngineHost final : public EngineHosting {
public:
    LiveEngineHost() = default;

    EngineHost& host() { return host_; }

    void loadHarness(const QString& script) override { host_.loadHarness(script); }
    void loadCachedShow(const QByteArray& subsetJSON) override { host_.loadCachedShow(subsetJSON); }
    std::optional<QByteArray> loadShow(const QJsonObject& activeShow,
                                       const QJsonObject& controlState) override {
        return host_.loadShow(activeShow, controlState);
    }
    void applyControl(const EngineHost::ControlArguments& arguments) override {
        host_.applyControl(arguments);
    }
    bool hasRealizedShow() const override { return host_.hasRealizedShow(); }
    std::optional<UniverseBuffers> step(const QString& frameJSON, double dt,
                                        bool refreshVisuals) override {
        return host_.step(frameJSON, dt, refreshVisuals);
    }
    std::optional<UniverseBuffers> stepRealizedShow(const QString& frameJSON, double dt,
                                                    bool refreshVisuals) override {
        return host_.stepRealizedShow(frameJSON, dt, refreshVisuals);
    }
    void setForcedDrop(bool active) override { host_.setForcedDrop(active); }
    std::optional<QByteArray> interpretationPayload() const override {
        return host_.interpretationPayload();
    }
    std::optional<QString> updateClassical(std::span<const MicHop> hops) override {
        return host_.updateClassical(hops);
    }
    std::optional<QString> latestFrameJSON() override { return host_.latestFrameJSON(); }
    void replaceDropDetector() override { host_.replaceDropDetector(); }
    DropDiagnostics dropDiagnostics() const override { return host_.dropDiagnostics(); }
    bool hasSession() const override { return host_.session().hasValue(); }
    void invokeSessionMethod(const char* name) override {
        if (host_.session().hasValue()) {
            (void)host_.session().callMethod(name);
        }
    }
    const MicBands& lastNormalizedBands() const override { return host_.lastNormalizedBands(); }
    const BeatReadout& lastBeat() const override { return host_.lastBeat(); }
    const LightingPlot& lightingPlot() const override { return host_.lightingPlot(); }
    const QList<ThemePaletteColor>& liveScheme() const override { return host_.liveScheme(); }

private:
    EngineHost host_;
};

} // namespace harlune
