/*
 * Runs the engine script in a JsContext and carries data between it and C++. loadHarness comes
 * first: it creates the context and the script objects that the other methods call. loadShow or
 * loadCachedShow then gives the session a show, and applyControl sets its modes, theme and dimmer.
 * On each tick, microphone hops pass through decibel window, normalizer, drop detector and beat
 * tracker into a frame, whose JSON text goes to step and comes back as DMX channels per universe.
 * The kept frame, beat readout and clock link one tick to the next, and fixture positions cached
 * at show load place the lighting samples.
 */
#include "show/EngineHost.h"

#include "core/IntegerConversion.h"
#include "core/JsonRead.h"
#include "core/NumberText.h"

#include <QByteArrayView>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace harlune {

namespace {

// The readings of script values: missing, undefined and null fall back to 0 or false.
double jsNumber(const JsValue& value) {
    return value.isMissing() ? 0.0 : value.toNumber();
}

bool jsBool(const JsValue& value) {
    return !value.isMissing() && value.toBool();
}

// A number that is missing or not finite reads as 0.
double jsFiniteNumber(const JsValue& value) {
    const double number = jsNumber(value);
    return std::isfinite(number) ? number : 0.0;
}

// Calls `method` of `target` with one argument (a string) and reads the result as
// jsFiniteNumber.
double jsCallNumber(const JsValue& target, const char* method, const JsValue& argument) {
    return jsFiniteNumber(target.callMethod(method, {argument}));
}

// Tests for no value and for undefined; it has no test of its own for null, which isMissing
// covers.
bool isPresent(const JsValue& value) {
    return value.hasValue() && !value.isUndefined();
}

// NaN is caught first because std::clamp would hand it back unchanged. Infinities clamp like other
// numbers: 1.7 and +infinity give 1, -0.2 gives 0.
double unitAmount(double value) {
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

// A universe key: decimal digits with one optional leading sign, within 64 bits.
std::optional<std::int64_t> parseUniverseKey(const QString& key) {
    QStringView digits(key);
    if (digits.startsWith(QLatin1Char('+'))) {
        digits = digits.mid(1);
        // Without this check "+-5" would lose its plus and reach parseInt64 as "-5", a key with
        // two signs.
        if (digits.startsWith(QLatin1Char('-'))) {
            return std::nullopt;
        }
    }
    return NumberText::parseInt64(digits);
}

} // namespace

EngineHost::EngineHost(double scriptTimeLimitSeconds)
    : scriptTimeLimitSeconds_(scriptTimeLimitSeconds) {}

EngineHost::~EngineHost() {
    // The body of a destructor runs before the members are destroyed, so the script values go
    // while context_ still exists, whatever the order of declaration.
    releaseScriptValues();
}

// Empties the script values held between calls. A new JsValue member needs a line here too, or it
// would outlive its context when loadHarness swaps contexts.
void EngineHost::releaseScriptValues() {
    session_ = {};
    beatTracker_ = {};
    bandNormalizer_ = {};
    decibelWindow_ = {};
    dropDetectorConstructor_ = {};
    dropDetector_ = {};
    lastFrame_ = {};
    dropKey_ = {};
}

// Script loading and control (main thread)

void EngineHost::loadHarness(const QString& script) {
    // The new context is built and runs the script while the old one is still in place. The
    // performance clock is defined first so that the script can use it while it is being
    // evaluated.
    auto context = std::make_unique<JsContext>(scriptTimeLimitSeconds_);
    context->definePerformanceNow();
    context->evaluate(script);

    // The order matters: the old values go before the assignment destroys their context, and
    // dropKey_ is made last because the release would clear it and it must belong to the new
    // context.
    releaseScriptValues();
    context_ = std::move(context);
    dropKey_ = context_->string(QStringLiteral("drop"));

    // Readings, clock and positions came from the previous script and its show, so they start
    // again with the new objects.
    classicalClock_ = 0;
    lastNormalizedBands_ = {};
    lastBeat_ = {};
    lightingPlot_ = {};
    liveScheme_.clear();
    fixturePositions_.clear();

    // Each class is optional. One that is absent leaves its member empty, and the methods that use
    // it test for that: without a decibel window the bands pass unchanged, while without a tracker
    // or normalizer updateFrame gives no frame.
    const JsValue engine = context_->global().member("BridgeEngine");
    if (isPresent(engine)) {
        const JsValue tracker = engine.member("BeatTracker");
        if (isPresent(tracker)) {
            // BeatTracker takes precedence; ClassicalBeatTracker is tried when the engine has no
            // BeatTracker.
            beatTracker_ = tracker.construct();
        } else if (const JsValue classical = engine.member("ClassicalBeatTracker");
                   isPresent(classical)) {
            beatTracker_ = classical.construct();
        }
        if (const JsValue normalizer = engine.member("AdaptiveBandNormalizer");
            isPresent(normalizer)) {
            bandNormalizer_ = normalizer.construct();
        }
        if (const JsValue window = engine.member("AdaptiveDecibelWindow"); isPresent(window)) {
            decibelWindow_ = window.construct();
        }
        if (const JsValue session = engine.member("RuntimeDirectorSession"); isPresent(session)) {
            session_ = session.construct();
        }
        if (const JsValue detector = engine.member("DropSignalDetector"); isPresent(detector)) {
            // The constructor is kept, not just an instance, so that replaceDropDetector can make
            // a fresh detector without another look through the engine.
            dropDetectorConstructor_ = detector;
        }
    }
    // Runs even when no detector was found, so that the drop count and the recent list are reset
    // as well.
    replaceDropDetector();
}

void EngineHost::loadCachedShow(const QByteArray& subsetJSON) {
    // The UTF-8 test comes first because QString::fromUtf8 would quietly replace bad bytes and the
    // damaged text could still parse.
    if (context_ == nullptr || !QByteArrayView(subsetJSON).isValidUtf8() || !session_.hasValue()) {
        return;
    }
    // Read as data: every file this host wrote is JSON.stringify output, so the result is the
    // same as evaluating it, without running whatever else a damaged file might hold. Text that
    // is not JSON loads as undefined, as a failed evaluation would.
    JsValue subset = context_->parseJson(QString::fromUtf8(subsetJSON));
    if (!subset.hasValue()) {
        subset = context_->undefinedValue();
    }
    session_.callMethod("loadShow", {subset});
    // Positions come from the same bytes as the show. If those bytes are not a JSON object, this
    // leaves no positions, so the plot cannot mix in those of an earlier show.
    cacheFixturePositions(subsetJSON);
}

// Builds the show's subset in the script, gives it to the session, then sends the fixture options
// and the control state. The returned bytes are the subset as JSON, the form loadCachedShow takes.
// The early exits leave the session untouched, but a nullopt from the later checks comes after the
// session has already been called.
std::optional<QByteArray> EngineHost::loadShow(const QJsonObject& activeShow,
                                               const QJsonObject& controlState) {
    if (context_ == nullptr) {
        return std::nullopt;
    }
    const JsValue engine = context_->global().member("BridgeEngine");
    if (!isPresent(engine)) {
        return std::nullopt;
    }
    const JsValue builder = engine.member("buildShowSnapshotSubset");
    if (!isPresent(builder) || !session_.hasValue()) {
        return std::nullopt;
    }
    const JsValue subset =
        builder.call({context_->fromJson(activeShow), context_->fromJson(controlState)});
    session_.callMethod("loadShow", {subset});

    // A list with one row that is not an object gives no options at all.
    if (const auto fixtures = JsonRead::objectListMember(activeShow, u"fixtures")) {
        applyFixtureOptions(*fixtures);
    }

    ControlArguments control;
    control.modeLerp = 0.0;
    // With an empty control state the mode, theme and dimmer all stay unset, since manualDimmer
    // gives nothing for an empty object either, so applyControl makes no script call.
    if (!controlState.isEmpty()) {
        control.modeId = JsonRead::stringMember(controlState, u"mode");
        control.modeTo = JsonRead::stringMember(controlState, u"mode_to");
        control.themeName = JsonRead::stringMember(controlState, u"theme_name");
        const QJsonValue lerp = controlState.value(QStringLiteral("mode_lerp"));
        control.modeLerp = lerp.isDouble() ? lerp.toDouble() : 0.0;
    }
    control.manualDimmer = manualDimmer(controlState);
    applyControl(control);

    if (!subset.hasValue()) {
        return std::nullopt;
    }
    const std::optional<QString> text = stringify(subset);
    if (!text) {
        return std::nullopt;
    }
    QByteArray bytes = text->toUtf8();
    cacheFixturePositions(bytes);
    return bytes;
}

// Sends the rows that have a string id, in list order, and makes no call if none has. An empty
// list returns early and therefore does not clear options sent before.
void EngineHost::applyFixtureOptions(const QList<QJsonObject>& fixtures) {
    if (!hasScript() || fixtures.isEmpty()) {
        return;
    }
    QJsonArray entries;
    for (const QJsonObject& row : fixtures) {
        const QJsonValue id = row.value(QStringLiteral("id"));
        if (!id.isString()) {
            continue;
        }
        const QJsonValue options = row.value(QStringLiteral("options"));
        // Options that are missing or not an object become {}, so the script gets an object for
        // each entry: {"id": "a", "options": null} is sent as {"id": "a", "options": {}}.
        entries.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("options"), options.isObject() ? options : QJsonObject()},
        });
    }
    if (!entries.isEmpty()) {
        session_.callMethod("applyFixtureOptions", {context_->fromJson(entries)});
    }
}

// Sends the arguments that are set, in a single call, or makes no call if there are none. Members
// left out of the payload are those the caller did not give.
void EngineHost::applyControl(const ControlArguments& arguments) {
    if (!hasScript()) {
        return;
    }
    // Built member by member rather than through JSON, so numbers reach the script as given.
    const JsValue payload = context_->newObject();
    bool any = false;
    if (arguments.themes) {
        QJsonArray themes;
        for (const QJsonObject& theme : *arguments.themes) {
            themes.append(theme);
        }
        payload.setMember("themes", context_->fromJson(themes));
        // A list that is present but empty still counts and is sent as [], unlike an absent list,
        // which is not sent.
        any = true;
    }
    // modeTo and modeLerp travel with a mode id and are ignored without one. Mode "blackout" with
    // neither of them set is sent as modeId "blackout", modeTo null, modeLerp 0, so the three are
    // replaced together.
    if (arguments.modeId && !arguments.modeId->isEmpty()) {
        payload.setMember("modeId", context_->string(*arguments.modeId));
        payload.setMember("modeTo", arguments.modeTo ? context_->string(*arguments.modeTo)
                                                     : context_->nullValue());
        payload.setMember("modeLerp", context_->number(arguments.modeLerp.value_or(0.0)));
        any = true;
    }
    if (arguments.themeName && !arguments.themeName->isEmpty()) {
        payload.setMember("themeName", context_->string(*arguments.themeName));
        any = true;
    }
    if (arguments.manualDimmer) {
        payload.setMember("manualDimmer", context_->number(unitAmount(*arguments.manualDimmer)));
        any = true;
    }
    if (any) {
        session_.callMethod("applyControl", {payload});
    }
}

std::optional<double> EngineHost::manualDimmer(const QJsonObject& from) {
    if (from.isEmpty()) {
        return std::nullopt;
    }
    const QJsonValue dimmer = from.value(QStringLiteral("manual_dimmer"));
    if (dimmer.isDouble()) {
        return unitAmount(dimmer.toDouble());
    }
    const QJsonValue perFixture = from.value(QStringLiteral("manual_fixture_dimmers"));
    if (!perFixture.isObject()) {
        return std::nullopt;
    }
    std::optional<double> largest;
    const QJsonObject levels = perFixture.toObject();
    for (auto it = levels.begin(); it != levels.end(); ++it) {
        if (it.value().isDouble()) {
            const double level = unitAmount(it.value().toDouble());
            largest = largest ? std::max(*largest, level) : level;
        }
    }
    return largest;
}

// Stepping (main thread, every tick)

bool EngineHost::hasRealizedShow() const {
    // session_ gets its value in loadHarness after context_ is set, so this test also guards the
    // dereference of context_ below.
    if (!session_.hasValue()) {
        return false;
    }
    const JsBatch batch(*context_);
    return !session_.member("director").callMethod("getRealized").isMissing();
}

// Asks the script for a realized show before stepping. stepRealizedShow leaves that question out,
// for a caller that has already had the answer from hasRealizedShow.
std::optional<UniverseBuffers> EngineHost::step(const QString& frameJSON, double dt,
                                                bool refreshVisuals) {
    if (!hasScript() || !hasRealizedShow()) {
        return std::nullopt;
    }
    return stepRealizedShow(frameJSON, dt, refreshVisuals);
}

// nullopt means that no step was made. Empty buffers mean that the session was stepped but its
// result held no usable "dmx" lists.
std::optional<UniverseBuffers> EngineHost::stepRealizedShow(const QString& frameJSON, double dt,
                                                            bool refreshVisuals) {
    if (!hasScript()) {
        return std::nullopt;
    }
    const JsBatch batch(*context_);
    // The frame text is the context's own JSON.stringify output, so reading it as JSON data
    // gives the object that evaluating it would. Evaluating it compiled a new program every tick,
    // whose code and source JavaScriptCore then kept in its caches: about a quarter more time
    // per step and some 25 MiB more memory once a show had run a few minutes.
    JsValue frame = context_->parseJson(frameJSON);
    if (!frame.hasValue()) {
        frame = context_->undefinedValue(); // as a failed evaluation gives
    }
    const JsValue result = session_.callMethod("step", {frame, context_->number(dt)});
    // When visuals are not refreshed, the plot and scheme of the last refresh stay in place; the
    // DMX channels are read on every step regardless.
    if (refreshVisuals) {
        lightingPlot_ = samplePlot(result);
        liveScheme_ = sampleScheme(result.member("color_palette"));
    }
    return parseBuffers(result.member("dmx"));
}

void EngineHost::setForcedDrop(bool active) {
    if (hasScript()) {
        session_.callMethod("setForcedDrop", {context_->boolean(active)});
    }
}

std::optional<QByteArray> EngineHost::interpretationPayload() const {
    if (!hasScript() || !hasRealizedShow()) {
        return std::nullopt;
    }
    const JsValue payload = session_.callMethod("toInterpretationPayload");
    if (!payload.hasValue()) {
        return std::nullopt;
    }
    const std::optional<QString> text = stringify(payload);
    if (!text) {
        return std::nullopt;
    }
    return text->toUtf8();
}

std::optional<QString> EngineHost::stringify(const JsValue& value) const {
    const JsValue json = context_->global().member("JSON");
    if (!isPresent(json)) {
        return std::nullopt;
    }
    const JsValue text = json.callMethod("stringify", {value});
    // JSON.stringify returns undefined for a value with no JSON form, such as undefined or a
    // function. Without this test that would come back as the text "undefined".
    if (!isPresent(text)) {
        return std::nullopt;
    }
    return text.toString();
}

UniverseBuffers EngineHost::parseBuffers(const JsValue& dmx) {
    // Every member must be an array before any universe is taken.
    std::optional<JsContext::ByteLists> lists =
        context_->byteListMembers(dmx, kMaxChannelsPerUniverse);
    if (!lists) {
        return {};
    }
    UniverseBuffers buffers;
    for (auto& [name, channels] : *lists) {
        // A name that is no universe key is skipped and the others are kept. "1" and "+1" name the
        // same universe, so the later of the two replaces the earlier.
        if (const std::optional<std::int64_t> universe = parseUniverseKey(name)) {
            buffers[*universe] = std::move(channels);
        }
    }
    return buffers;
}

// Copies the palette's colours as the script gave them, without clamping. Missing elements are
// skipped, so the result can be shorter than the palette.
QList<ThemePaletteColor> EngineHost::sampleScheme(const JsValue& palette) const {
    if (palette.isMissing()) {
        return {};
    }
    const JsValue lengthValue = palette.member("length");
    if (lengthValue.isMissing()) {
        return {};
    }
    // The cap bounds the work whatever length the script reports; a length of zero or less leaves
    // the loop unentered.
    const std::int32_t length = std::min(lengthValue.toInt32(), kMaxSchemeColors);
    QList<ThemePaletteColor> scheme;
    for (std::int32_t index = 0; index < length; ++index) {
        const JsValue color = palette.element(static_cast<std::uint32_t>(index));
        if (color.isMissing()) {
            continue;
        }
        scheme.append(ThemePaletteColor{jsNumber(color.element(0)), jsNumber(color.element(1)),
                                        jsNumber(color.element(2))});
    }
    return scheme;
}

LightingPlot EngineHost::samplePlot(const JsValue& result) const {
    if (!result.hasValue()) {
        return {};
    }
    const JsValue fixtures = result.member("fixtures");
    if (fixtures.isMissing()) {
        return {};
    }
    const JsValue lengthValue = fixtures.member("length");
    if (lengthValue.isMissing()) {
        return {};
    }
    const std::int64_t length = lengthValue.toInt32();
    if (length < 1) {
        return {};
    }
    // The stride spreads the samples over a long list. It rounds down, so it can visit more
    // fixtures than the limit: if the limit were 100, 250 fixtures would give stride 2 and 125
    // visits, and the size test in the loop stops at 100 samples.
    const std::int64_t stride = length < kMaxPlotSamples ? 1 : length / kMaxPlotSamples;
    QList<FixtureSample> samples;
    for (std::int64_t index = 0; index < length && samples.size() < kMaxPlotSamples;
         index += stride) {
        const JsValue fixture = fixtures.element(static_cast<std::uint32_t>(index));
        const auto position = fixturePositions_.constFind(fixture.member("id").toString());
        // Fixtures with no cached position, such as disabled ones, are passed over and use up none
        // of the sample limit.
        if (position == fixturePositions_.constEnd()) {
            continue;
        }
        const JsValue color = fixture.member("color");
        samples.append(FixtureSample{
            .x = position->first,
            .y = position->second,
            .red = jsNumber(color.member("r")),
            .green = jsNumber(color.member("g")),
            .blue = jsNumber(color.member("b")),
            .dimmer = jsNumber(fixture.member("dimmer")) / 255.0,
            .strobe = jsNumber(fixture.member("strobe")) / 255.0,
        });
    }
    return LightingPlot::fitting(samples);
}

void EngineHost::cacheFixturePositions(const QByteArray& subsetJSON) {
    // Cleared before parsing, so each early return leaves no positions rather than those of the
    // previous show.
    fixturePositions_.clear();
    const auto document = JsonRead::parseDocument(subsetJSON);
    const QJsonObject* subset = document ? std::get_if<QJsonObject>(&*document) : nullptr;
    if (subset == nullptr) {
        return;
    }
    const auto rows = JsonRead::objectListMember(*subset, u"fixtures");
    if (!rows) {
        return;
    }
    for (const QJsonObject& row : *rows) {
        const QJsonValue id = row.value(QStringLiteral("id"));
        const QJsonValue disabled = row.value(QStringLiteral("is_disabled"));
        const QJsonValue x = row.value(QStringLiteral("x"));
        const QJsonValue y = row.value(QStringLiteral("y"));
        // A row counts as disabled when the flag is a true boolean; a missing flag or one of
        // another type does not exclude it. Where an id repeats, the later usable row replaces the
        // earlier.
        if (!id.isString() || (disabled.isBool() && disabled.toBool()) || !x.isDouble() ||
            !y.isDouble()) {
            continue;
        }
        fixturePositions_.insert(id.toString(), {x.toDouble(), y.toDouble()});
    }
}

// Audio analysis (main thread, every tick)

std::optional<QString> EngineHost::updateClassical(std::span<const MicHop> hops) {
    if (context_ == nullptr || hops.empty()) {
        return std::nullopt;
    }
    const JsBatch batch(*context_);
    bool gaveFrame = false;
    bool beatSeen = false;
    bool downbeatSeen = false;
    for (const MicHop& hop : hops) {
        if (!updateFrame(hop.levels, hop.dt)) {
            continue;
        }
        gaveFrame = true;
        // updateFrame has just refreshed lastBeat_, so the beat is taken from there. The readout
        // has no downbeat, which is why that one is asked of the frame.
        beatSeen = beatSeen || lastBeat_.beat;
        downbeatSeen = downbeatSeen || jsBool(lastFrame_.member("downbeat"));
    }
    if (!gaveFrame) {
        return std::nullopt;
    }
    // A beat of an earlier hop is not lost when a later hop of the same tick has none.
    if (beatSeen) {
        lastFrame_.setMember("beat", context_->boolean(true));
        // Keeps the readout in agreement with the frame just changed.
        lastBeat_.beat = true;
    }
    if (downbeatSeen) {
        lastFrame_.setMember("downbeat", context_->boolean(true));
    }
    const JsValue json = lastFrame_.callMethod("toJson");
    if (!json.hasValue()) {
        return std::nullopt;
    }
    return stringify(json);
}

// Gives the stored frame again for a tick without a new one. Beat and downbeat are cleared in the
// stored frame itself, so a beat already reported is not reported twice.
std::optional<QString> EngineHost::latestFrameJSON() {
    if (context_ == nullptr || !lastFrame_.hasValue()) {
        return std::nullopt;
    }
    const JsBatch batch(*context_);
    lastFrame_.setMember("beat", context_->boolean(false));
    lastFrame_.setMember("downbeat", context_->boolean(false));
    lastBeat_.beat = false;
    // The drop is asked of the frame again rather than cleared, and updateFrame later compares the
    // next drop with this reading.
    lastBeat_.drop = jsCallNumber(lastFrame_, "get", dropKey_);
    const JsValue json = lastFrame_.callMethod("toJson");
    if (!json.hasValue()) {
        return std::nullopt;
    }
    return stringify(json);
}

// Takes one hop through the whole analysis chain. A false result leaves lastFrame_ and lastBeat_
// as they were, though the clock and the script objects already called have moved on.
bool EngineHost::updateFrame(const BandDecibelLevels& levels, double dt) {
    if (context_ == nullptr || !beatTracker_.hasValue() || !bandNormalizer_.hasValue()) {
        return false;
    }
    // A dt that is negative, NaN or infinite adds nothing, so the clock does not run backwards
    // between loads: steps of 0.02, -1 and 0.02 give 0.04.
    classicalClock_ += std::isfinite(dt) && dt > 0 ? dt : 0.0;

    const JsValue bands = applyGain(levels, dt);
    if (!bands.hasValue()) {
        return false;
    }
    const JsValue normalized =
        bandNormalizer_.callMethod("update", {bands, context_->number(classicalClock_)});
    if (!normalized.hasValue()) {
        return false;
    }
    lastNormalizedBands_ = MicBands{
        jsNumber(normalized.member("low")),
        jsNumber(normalized.member("mid")),
        jsNumber(normalized.member("high")),
        jsNumber(normalized.member("all")),
    };

    const double drop = classicalDrop(normalized, dt);
    // The tracker receives the drop along with the bands, so the detector has to run before it.
    normalized.setMember("drop", context_->number(drop));

    const JsValue frame = beatTracker_.callMethod("update", {normalized, context_->number(dt)});
    if (!frame.hasValue()) {
        return false;
    }
    const JsValue extension = context_->newObject();
    extension.setMember("drop", context_->number(drop));
    // Puts the detector's drop on the frame itself, before readBeat asks the frame for it.
    frame.callMethod("extend", {extension});

    // A drop counts once; the frame's reported drop must fall to 0 before the next one counts.
    if (drop >= 1.0 && lastBeat_.drop <= 0) {
        recordDrop();
    }
    dropArmed_ = dropDetector_.hasValue() && jsBool(dropDetector_.callMethod("isArmed"));
    readBeat(frame);
    lastFrame_ = frame;
    return true;
}

// Packs the levels into a script object and passes it through the decibel window when there is
// one. The result has no value if that call fails, which the caller checks.
JsValue EngineHost::applyGain(const BandDecibelLevels& levels, double dt) {
    const JsValue bands = context_->newObject();
    bands.setMember("low", context_->number(levels.low));
    bands.setMember("mid", context_->number(levels.mid));
    bands.setMember("high", context_->number(levels.high));
    bands.setMember("all", context_->number(levels.all));
    bands.setMember("low_dominance", context_->number(levels.lowDominance));
    bands.setMember("onset", context_->number(levels.onset));
    if (!decibelWindow_.hasValue()) {
        return bands;
    }
    const double windowDt = std::isnan(dt) || dt < 0 ? 0.0 : dt;
    return decibelWindow_.callMethod("update", {bands, context_->number(windowDt)});
}

// Gives the detector the normalized low-band readings, with a missing one sent as 0. No detector,
// a failed call or a result that is not finite all give 0, which counts as no drop.
double EngineHost::classicalDrop(const JsValue& normalized, double dt) {
    if (!dropDetector_.hasValue()) {
        return 0;
    }
    const JsValue input = context_->newObject();
    input.setMember("freq_low", context_->number(jsNumber(normalized.member("low"))));
    input.setMember("sustained_low",
                    context_->number(jsNumber(normalized.member("sustained_low"))));
    input.setMember("low_dominance",
                    context_->number(jsNumber(normalized.member("low_dominance"))));
    return jsFiniteNumber(dropDetector_.callMethod("update", {input, context_->number(dt)}));
}

void EngineHost::readBeat(const JsValue& frame) {
    BeatReadout beat;
    beat.bpm = jsNumber(frame.member("bpm"));
    // Script numbers are doubles, and casting one beyond 64 bits directly would be undefined
    // behaviour in C++.
    beat.beatCount = IntegerConversion::saturatedInt64(jsNumber(frame.member("beat_count")));
    beat.beat = jsBool(frame.member("beat"));
    beat.confidence = jsNumber(frame.member("beat_confidence"));
    beat.drop = jsCallNumber(frame, "get", dropKey_);
    lastBeat_ = beat;
}

void EngineHost::recordDrop() {
    // Stops at the largest value, because overflow of a signed integer is undefined.
    if (automaticDropCount_ < std::numeric_limits<std::int64_t>::max()) {
        ++automaticDropCount_;
    }
    // Newest first, so trimming from the end discards the oldest. A clock of 12.34 is listed as
    // "12.3s".
    recentDrops_.prepend(NumberText::formatFixed(classicalClock_, 1) + QLatin1Char('s'));
    while (recentDrops_.size() > kMaxRecentDrops) {
        recentDrops_.removeLast();
    }
}

// Starts a new detector with its own armed state, count and list. The clock and lastBeat_ are not
// touched here; loadHarness resets them before it calls this.
void EngineHost::replaceDropDetector() {
    dropDetector_ = dropDetectorConstructor_.construct();
    dropArmed_ = false;
    automaticDropCount_ = 0;
    recentDrops_.clear();
}

// Reports the state left by the last hop without calling into the script's detector. Fields not
// set here, such as the sample rate and the delays, keep their defaults.
DropDiagnostics EngineHost::dropDiagnostics() const {
    DropDiagnostics diagnostics;
    // The first match wins, so a drop hides the armed state. A drop above 0 is enough for this
    // status, while counting needs at least 1: 0.4 shows "drop" but adds no event.
    if (lastBeat_.drop > 0) {
        diagnostics.status = QStringLiteral("drop");
    } else if (dropArmed_) {
        diagnostics.status = QStringLiteral("armed");
    } else if (dropDetector_.hasValue()) {
        diagnostics.status = QStringLiteral("listening");
    } else {
        diagnostics.status = QStringLiteral("Not loaded");
    }
    diagnostics.architecture = QStringLiteral("classical");
    diagnostics.audioSeconds = classicalClock_;
    // The count covers drops since the detector was created, so it can exceed the length of the
    // trimmed recent list.
    diagnostics.eventCount = automaticDropCount_;
    diagnostics.recentEvents = recentDrops_;
    return diagnostics;
}

} // namespace harlune
