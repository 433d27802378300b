#pragma once
// The audio hardware of a PulseAudio (or PipeWire-Pulse) desktop, over libpulse's threaded main
// loop. Sources, defaults and the source-list listener come from the server; every capture start
// gets its own record stream in 32-bit float at the source's own rate and channels. The server
// resamples every stream itself, so no input is ever switched to the playback rate.
//
// The server is the one the environment names (PULSE_SERVER) or the user's default; none is ever
// spawned. When the server is missing or goes away the lists read empty, the backend reconnects
// in the background and tells the listeners when the server is back.
//
// Main thread only, except the record streams' receivers (the server loop's thread).

#include "platform/AudioHardware.h"

#include <memory>

namespace harlune {

class PulseAudioHardware final : public AudioHardware {
public:
    // Waits up to about 1.5 s for the first connection.
    PulseAudioHardware();
    // Record streams share the connection and may outlive this object.
    ~PulseAudioHardware() override;

    PulseAudioHardware(const PulseAudioHardware&) = delete;
    PulseAudioHardware& operator=(const PulseAudioHardware&) = delete;

    bool isConnected() const;

    std::vector<AudioSourceRecord> sources() override;
    std::optional<AudioSourceRecord> source(AudioDeviceID device) override;
    std::optional<AudioDeviceID> defaultInputDevice() override;
    std::optional<AudioOutputRecord> defaultOutputDevice() override;

    bool serverResamples() const override { return true; }
    std::vector<std::pair<double, double>> availableSampleRates(AudioDeviceID device) override;
    [[nodiscard]] std::int32_t setNominalSampleRate(AudioDeviceID device, double rate) override;

    [[nodiscard]] std::optional<ListenerID>
    addDeviceListListener(QObject* context, std::function<void()> onChange) override;
    void removeDeviceListListener(ListenerID listener) override;

    std::shared_ptr<AudioRecordStream> createRecordStream() override;

    class Connection;

private:
    std::shared_ptr<Connection> connection_;
};

} // namespace harlune
