// A small lighting engine written for the tests. It meets the whole engine-script contract with
// simple, predictable behaviour: audio moves the bands, the bands move the dimmers, and the
// chosen theme colours the fixtures, so a test can see sound turn into channel values.
//
// Tests steer it through BridgeEngine.testing (also reachable as session.testing):
//   testing.respond(name, value or function)  replaces what the method `name` returns; a
//                                            function is called with the method's arguments
//                                            and `this`, and its result is returned.
//   testing.respondInTurn(name, [values])     returns the values one per call, the last one
//                                            from then on.
//   testing.calls[name]                        the arguments of the latest calls, oldest first
//                                            (copied as JSON; at most 200 per name).
//   new testing.Frame(fields)                  a beat-tracker frame, for responses that make one.
// Names are "Class.method" ("session.step", "Frame.toJson", "DropSignalDetector.update", ...);
// constructions are recorded as "Class.constructor". Appending script text after this file,
// for instance `delete BridgeEngine.BeatTracker;`, takes parts of the contract away.
(function () {
    'use strict';

    const kMaxCallsPerName = 200;

    function copy(value) {
        if (value === undefined || typeof value === 'function') {
            return null;
        }
        try {
            return JSON.parse(JSON.stringify(value));
        } catch (error) {
            return String(error);
        }
    }

    const testing = {
        calls: {},
        responses: {},
        respond(name, response) {
            this.responses[name] = response;
        },
        respondInTurn(name, values) {
            let next = 0;
            this.responses[name] = function () {
                const value = values[Math.min(next, values.length - 1)];
                next += 1;
                return value;
            };
        },
        record(name, args) {
            const list = this.calls[name] || (this.calls[name] = []);
            list.push(Array.prototype.map.call(args, copy));
            if (list.length > kMaxCallsPerName) {
                list.shift();
            }
        },
    };

    // Records the call, then answers with the test's response or the engine's own behaviour.
    function handle(name, self, args, own) {
        testing.record(name, args);
        if (Object.prototype.hasOwnProperty.call(testing.responses, name)) {
            const response = testing.responses[name];
            return typeof response === 'function' ? response.apply(self, args) : response;
        }
        return own.apply(self, args);
    }

    function unit(value) {
        const number = Number(value);
        if (!(number > 0)) {
            return 0;
        }
        return number < 1 ? number : 1;
    }

    // dB levels to 0...1 over a fixed window from -90 dB to -10 dB.
    class AdaptiveDecibelWindow {
        constructor() {
            testing.record('AdaptiveDecibelWindow.constructor', []);
        }
        update(bands, dt) {
            return handle('AdaptiveDecibelWindow.update', this, arguments, function (b) {
                const level = (db) => unit((Number(db) + 90) / 80);
                return {
                    low: level(b.low),
                    mid: level(b.mid),
                    high: level(b.high),
                    all: level(b.all),
                    low_dominance: unit(b.low_dominance),
                    onset: Number(b.onset) || 0,
                };
            });
        }
    }

    class AdaptiveBandNormalizer {
        constructor() {
            this.sustainedLow = 0;
            testing.record('AdaptiveBandNormalizer.constructor', []);
        }
        update(bands, clock) {
            return handle('AdaptiveBandNormalizer.update', this, arguments, function (b) {
                const low = unit(b.low);
                this.sustainedLow += (low - this.sustainedLow) * 0.1;
                return {
                    low: low,
                    mid: unit(b.mid),
                    high: unit(b.high),
                    all: unit(b.all),
                    sustained_low: this.sustainedLow,
                    low_dominance: unit(b.low_dominance),
                };
            });
        }
    }

    // Arms after a second of quiet low end; a loud low end while armed is a drop.
    class DropSignalDetector {
        constructor() {
            this.armed = false;
            this.quietSeconds = 0;
            testing.record('DropSignalDetector.constructor', []);
        }
        update(input, dt) {
            return handle('DropSignalDetector.update', this, arguments, function (i, seconds) {
                const step = Number(seconds) > 0 ? Number(seconds) : 0;
                if (Number(i.sustained_low) < 0.3) {
                    this.quietSeconds += step;
                    if (this.quietSeconds >= 1) {
                        this.armed = true;
                    }
                    return 0;
                }
                this.quietSeconds = 0;
                if (this.armed && Number(i.freq_low) > 0.8) {
                    this.armed = false;
                    return 1;
                }
                return 0;
            });
        }
        isArmed() {
            return handle('DropSignalDetector.isArmed', this, arguments, function () {
                return this.armed;
            });
        }
    }

    class Frame {
        constructor(fields) {
            Object.assign(this, fields);
        }
        get(key) {
            return handle('Frame.get', this, arguments, function (k) {
                return this[k];
            });
        }
        extend(object) {
            return handle('Frame.extend', this, arguments, function (o) {
                Object.assign(this, o);
            });
        }
        toJson() {
            return handle('Frame.toJson', this, arguments, function () {
                return Object.assign({}, this);
            });
        }
    }

    // A beat on each rise of the low band above 0.6; four beats to the bar.
    class SimpleBeatTracker {
        constructor(name) {
            this.name = name;
            this.time = 0;
            this.lastBeatTime = null;
            this.interval = 0.5;
            this.beatCount = 0;
            this.wasHigh = false;
            testing.record(name + '.constructor', []);
        }
        update(normalized, dt) {
            return handle(this.name + '.update', this, arguments, function (n, seconds) {
                this.time += Number(seconds) > 0 ? Number(seconds) : 0;
                const high = Number(n.low) > 0.6;
                const beat = high && !this.wasHigh;
                this.wasHigh = high;
                if (beat) {
                    if (this.lastBeatTime !== null) {
                        this.interval = this.interval * 0.5 + (this.time - this.lastBeatTime) * 0.5;
                    }
                    this.lastBeatTime = this.time;
                    this.beatCount += 1;
                }
                return new Frame({
                    low: n.low,
                    mid: n.mid,
                    high: n.high,
                    all: n.all,
                    sustained_low: n.sustained_low,
                    low_dominance: n.low_dominance,
                    drop: n.drop,
                    bpm: this.interval > 0 ? 60 / this.interval : 0,
                    beat_count: this.beatCount,
                    beat: beat,
                    beat_confidence: unit(this.beatCount / 8),
                    downbeat: beat && this.beatCount % 4 === 1,
                });
            });
        }
    }

    class BeatTracker extends SimpleBeatTracker {
        constructor() {
            super('BeatTracker');
        }
    }

    class ClassicalBeatTracker extends SimpleBeatTracker {
        constructor() {
            super('ClassicalBeatTracker');
        }
    }

    function buildShowSnapshotSubset(activeShow, controlState) {
        return handle('buildShowSnapshotSubset', this, arguments, function (show, control) {
            const rows = show && Array.isArray(show.fixtures) ? show.fixtures : [];
            const summary = show && show.summary ? show.summary : {};
            return {
                show_id: typeof summary.id === 'string' ? summary.id : null,
                fixtures: rows
                    .filter((row) => row !== null && typeof row === 'object')
                    .map((row) => ({
                        id: row.id,
                        universe: row.universe,
                        address: row.address,
                        is_disabled: row.is_disabled === true,
                        x: row.x,
                        y: row.y,
                    })),
                control: control || {},
            };
        });
    }

    function channel(value) {
        return Math.round(unit(value) * 255);
    }

    class RuntimeDirectorSession {
        constructor() {
            const session = this;
            this.show = null;
            this.control = {
                modeId: 'blackout',
                modeTo: null,
                modeLerp: 0,
                themeName: 'Rave',
                themes: [],
                manualDimmer: 1,
            };
            this.fixtureOptions = {};
            this.forcedDrop = false;
            this.lightingShift = 0;
            this.colorShift = 0;
            this.director = {
                getRealized() {
                    return handle('director.getRealized', this, arguments, function () {
                        return session.show;
                    });
                },
            };
            testing.record('RuntimeDirectorSession.constructor', []);
        }
        get testing() {
            return testing;
        }
        loadShow(subset) {
            return handle('session.loadShow', this, arguments, function (s) {
                this.show = s && Array.isArray(s.fixtures) ? s : null;
            });
        }
        applyFixtureOptions(list) {
            return handle('session.applyFixtureOptions', this, arguments, function (entries) {
                for (const entry of entries) {
                    this.fixtureOptions[entry.id] = entry.options;
                }
            });
        }
        applyControl(payload) {
            return handle('session.applyControl', this, arguments, function (p) {
                Object.assign(this.control, p);
            });
        }
        setForcedDrop(active) {
            return handle('session.setForcedDrop', this, arguments, function (on) {
                this.forcedDrop = on === true;
            });
        }
        shiftLighting() {
            return handle('session.shiftLighting', this, arguments, function () {
                this.lightingShift += 1;
            });
        }
        shiftColorScheme() {
            return handle('session.shiftColorScheme', this, arguments, function () {
                this.colorShift += 1;
            });
        }
        palette() {
            const themes = Array.isArray(this.control.themes) ? this.control.themes : [];
            const theme = themes.find((t) => t && t.name === this.control.themeName);
            const colors = theme && Array.isArray(theme.palette) ? theme.palette : [];
            return colors.length > 0 ? colors : [[1, 1, 1]];
        }
        // Dimmer, red, green, blue and strobe from each fixture's address on.
        step(frame, dt) {
            return handle('session.step', this, arguments, function (f) {
                const fixtures = this.show ? this.show.fixtures : [];
                const palette = this.palette();
                const dark = this.control.modeId === 'blackout' && !this.forcedDrop;
                const level = this.forcedDrop || f.beat ? 1 : unit(f.all);
                const dimmer = dark ? 0 : level * unit(this.control.manualDimmer);
                const strobe = this.forcedDrop || Number(f.drop) >= 1 ? 1 : 0;
                const dmx = {};
                const rendered = [];
                fixtures.forEach((fixture, index) => {
                    if (fixture.is_disabled || typeof fixture.id !== 'string') {
                        return;
                    }
                    const universe = String(Number(fixture.universe) >= 1 ? fixture.universe : 1);
                    const address = Number(fixture.address) >= 1 ? Number(fixture.address) : 1;
                    const color = palette[(index + this.colorShift) % palette.length];
                    const channels = dmx[universe] || (dmx[universe] = new Array(512).fill(0));
                    const values = [dimmer, color[0], color[1], color[2], strobe];
                    values.forEach((value, offset) => {
                        if (address + offset <= channels.length) {
                            channels[address - 1 + offset] = channel(value);
                        }
                    });
                    rendered.push({
                        id: fixture.id,
                        color: { r: color[0], g: color[1], b: color[2] },
                        dimmer: channel(dimmer),
                        strobe: channel(strobe),
                    });
                });
                return { dmx: dmx, fixtures: rendered, color_palette: palette };
            });
        }
        toInterpretationPayload() {
            return handle('session.toInterpretationPayload', this, arguments, function () {
                const ids = this.show
                    ? this.show.fixtures.filter((f) => !f.is_disabled).map((f) => f.id)
                    : [];
                return {
                    mode: this.control.modeId,
                    tree: {
                        kind: 'root',
                        children: [
                            {
                                kind: 'group',
                                label: 'All fixtures',
                                children: [
                                    {
                                        kind: 'interpreter',
                                        label: 'Pulse',
                                        category: 'Dimmer',
                                        fixture_label: 'All',
                                        fixtures: ids,
                                    },
                                    {
                                        kind: 'interpreter',
                                        label: 'Palette',
                                        category: 'Color',
                                        fixture_label: 'All',
                                        fixtures: ids,
                                    },
                                ],
                            },
                        ],
                    },
                };
            });
        }
    }

    globalThis.BridgeEngine = {
        BeatTracker,
        ClassicalBeatTracker,
        AdaptiveBandNormalizer,
        AdaptiveDecibelWindow,
        RuntimeDirectorSession,
        DropSignalDetector,
        buildShowSnapshotSubset,
        testing,
    };
    testing.Frame = Frame;
})();
