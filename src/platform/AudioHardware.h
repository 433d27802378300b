#pragma once
// The machine's audio hardware as the capture side sees it: the capture sources with their
// properties, the default input and output, notifications when the source list changes, and one
// record stream per capture start. The production adopter talks to the PulseAudio server
// (`PulseAudioHardware`); tests use a fake adopter of the same interface.
//
// Threads: every call of `AudioHardware` and `AudioRecordStream` is made on the main thread,
// except the stream's receiver, which runs on the audio input thread.

#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace harlune {

// A capture source's id while it is present; ids are not kept across a server restart. The
// persistent identity of a source is its `name`.
using AudioDeviceID = std::uint32_t;

// One capture source as the sound server describes it.
struct AudioSourceRecord {
    AudioDeviceID id = 0;
    QString name;        // persistent identifier ("alsa_input.usb-…"); empty when none was given
    QString description; // the human-readable name; empty when none was given
    std::uint32_t channelCount = 0;
    double sampleRate = 0;  // Hz; 0 when unknown
    bool isMonitor = false; // records what a playback sink plays, not a physical input
    // The source's text properties ("device.bus", "device.form_factor", …).
    QHash<QString, QString> properties;

    bool operator==(const AudioSourceRecord&) const = default;
};

// The default playback output, as far as clocking matters.
struct AudioOutputRecord {
    QString name;
    double sampleRate = 0; // Hz; 0 when unknown

    bool operator==(const AudioOutputRecord&) const = default;
};

// The frames a record stream delivers: 32-bit float samples, interleaved by `channelCount`.
struct AudioStreamFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;

    bool operator==(const AudioStreamFormat&) const = default;
};

// One piece of captured input. `samples` holds `frameCount` × `channelCount` floats, interleaved;
// it is null for a hole (frames the server lost or never captured), which still counts
// `frameCount` frames. The pointer is valid only during the receiver call.
struct AudioInputFragment {
    const float* samples = nullptr;
    std::uint32_t frameCount = 0;
    std::uint32_t channelCount = 0;
};

// A record stream that could not start. `description` is a plain sentence for the user.
struct AudioStreamError {
    std::int32_t code = 0;
    QString description;

    bool operator==(const AudioStreamError&) const = default;
};

// One capture start's connection to an input: bind a device, set the receiver, start, stop.
// Created by `AudioHardware::createRecordStream`, used once and destroyed on the main thread.
class AudioRecordStream {
public:
    // Audio input thread; must never block and must not call back into the stream or the
    // hardware (the server's loop is held while it runs).
    using Receiver = std::function<void(const AudioInputFragment&)>;

    virtual ~AudioRecordStream() = default;

    // Whether the stream has an input to bind a device to.
    virtual bool hasInputUnit() const = 0;
    // Binds the input to a source before `start`; without a call the stream records the
    // system's default input. Returns 0 or the platform's non-zero status.
    [[nodiscard]] virtual std::int32_t setCurrentDevice(AudioDeviceID device) = 0;
    // The format the input delivers: the bound source's own rate and channels, else the default
    // input's; absent when neither can be read.
    virtual std::optional<AudioStreamFormat> inputFormat() = 0;
    // Sets the format to record in and the receiver of its frames; call before `start`.
    virtual void setReceiver(AudioStreamFormat format, Receiver receiver) = 0;
    // Says that the receiver acts only once a block of `frames` (counted from the start of the
    // stream) is complete, so a stream may gather the frames of a block and hand them over
    // together, never later than the block's last frame would have arrived. 0: hand over every
    // fragment as it comes. Call before `start`.
    virtual void setDeliveryBlock(std::uint32_t frames) { (void)frames; }
    // Connects, and waits until the stream is connected or has failed (a few seconds at most).
    [[nodiscard]] virtual std::optional<AudioStreamError> start() = 0;
    // Disconnects. Once it returns the receiver is never called again. Safe when not running.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Called on the main thread after the stream's input changed under it; a stream whose
    // source went away or whose connection failed is no longer running when it is called.
    // Never called for `stop` and never after the stream is destroyed.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

class AudioHardware {
public:
    using ListenerID = std::uint64_t;

    virtual ~AudioHardware() = default;

    // Every capture source, monitors included, in the server's order; empty when the server
    // cannot be reached.
    virtual std::vector<AudioSourceRecord> sources() = 0;
    // A fresh read of one source; absent when it is gone or cannot be read.
    virtual std::optional<AudioSourceRecord> source(AudioDeviceID device) = 0;
    // The system's default input source; absent when there is none.
    virtual std::optional<AudioDeviceID> defaultInputDevice() = 0;
    // The system's default playback output; absent when there is none.
    virtual std::optional<AudioOutputRecord> defaultOutputDevice() = 0;

    // True when the server converts every stream to the rate its client asks for, so an input
    // never has to be switched to the playback rate to capture.
    virtual bool serverResamples() const = 0;
    // The nominal rates a source can be switched to, as (minimum, maximum) Hz pairs.
    virtual std::vector<std::pair<double, double>> availableSampleRates(AudioDeviceID device) = 0;
    // Asks the source to run at `rate`; returns 0 or the platform's non-zero status. The new
    // rate may show in `source` only some time later.
    [[nodiscard]] virtual std::int32_t setNominalSampleRate(AudioDeviceID device, double rate) = 0;

    // Calls `onChange` on the main thread, within `context`, each time a source comes or goes
    // or the server's defaults change. Absent when the registration failed.
    // @warning Remove the listener before `context` is destroyed.
    [[nodiscard]] virtual std::optional<ListenerID>
    addDeviceListListener(QObject* context, std::function<void()> onChange) = 0;
    virtual void removeDeviceListListener(ListenerID listener) = 0;

    virtual std::shared_ptr<AudioRecordStream> createRecordStream() = 0;
};

} // namespace harlune
