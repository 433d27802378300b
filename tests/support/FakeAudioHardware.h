#pragma once
// A scripted audio hardware for tests: sources, defaults, rate switching that settles after a
// delay on an injected clock, device-list notifications on demand and record streams whose frames
// a test delivers by hand.

#include "core/Clock.h"
#include "platform/AudioHardware.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace harlune::test {

class FakeRecordStream final : public AudioRecordStream {
public:
    FakeRecordStream();
    ~FakeRecordStream() override;

    // What the stream answers.
    bool inputUnit = true;
    std::int32_t setDeviceStatus = 0;
    std::optional<AudioStreamFormat> reportedInputFormat = AudioStreamFormat{48000, 2};
    std::optional<AudioStreamError> startError;

    // What the code under test did.
    std::optional<AudioDeviceID> boundDevice() const { return boundDevice_; }
    std::optional<AudioStreamFormat> receiverFormat() const { return receiverFormat_; }
    int startCount() const { return startCount_; }
    int stopCount() const { return stopCount_; }

    // Calls the receiver on the calling thread as the audio thread would; nothing when the
    // stream is not running. `samples` null delivers a hole.
    void deliver(const float* samples, std::uint32_t frameCount, std::uint32_t channelCount);
    // The input went away: the stream stops and the configuration change reaches the main thread.
    void endFromServer();
    // A configuration change that leaves the stream running.
    void postConfigurationChange();

    bool hasInputUnit() const override { return inputUnit; }
    std::int32_t setCurrentDevice(AudioDeviceID device) override;
    std::optional<AudioStreamFormat> inputFormat() override { return reportedInputFormat; }
    void setReceiver(AudioStreamFormat format, Receiver receiver) override;
    std::optional<AudioStreamError> start() override;
    void stop() override;
    bool isRunning() const override { return running_.load(); }
    void setConfigurationChangeHandler(std::function<void()> handler) override;

private:
    void postHandler();

    std::unique_ptr<QObject> notifier_;
    std::function<void()> handler_;
    std::optional<AudioDeviceID> boundDevice_;
    std::optional<AudioStreamFormat> receiverFormat_;
    Receiver receiver_;
    std::mutex receiverMutex_; // held while delivering, so `stop` waits for a running callback
    std::atomic<bool> running_{false};
    int startCount_ = 0;
    int stopCount_ = 0;
};

class FakeAudioHardware final : public AudioHardware {
public:
    // `clock` times rate switches; without one a switched rate shows at once.
    explicit FakeAudioHardware(const Clock* clock = nullptr);
    ~FakeAudioHardware() override;

    // Sources are listed in the order they were added.
    void addSource(AudioSourceRecord source);
    void removeSource(AudioDeviceID device);
    // Single reads of the source fail while it stays in the list.
    void setSourceUnreadable(AudioDeviceID device, bool unreadable);
    void setDefaultInput(std::optional<AudioDeviceID> device) { defaultInput_ = device; }
    void setDefaultOutput(std::optional<AudioOutputRecord> output) { defaultOutput_ = output; }
    void setServerResamples(bool resamples) { serverResamples_ = resamples; }
    void setAvailableRates(AudioDeviceID device, std::vector<std::pair<double, double>> ranges);
    // The status a rate write returns; 0 by default.
    void setRateWriteStatus(AudioDeviceID device, std::int32_t status);
    // How long after a write the new rate shows in reads.
    void setRateSettleDelay(AudioDeviceID device, double seconds);
    void failListenerRegistration(bool fail) { failListeners_ = fail; }

    // Posts every listener's callback to the main thread, as a real device-list change would.
    void notifyDeviceListChanged();
    int listenerCount() const { return static_cast<int>(listeners_.size()); }
    // How often the source list was read (each device-list refresh reads it once).
    int sourceListings() const { return sourceListings_; }
    const std::vector<std::pair<AudioDeviceID, double>>& rateWrites() const { return rateWrites_; }
    // The streams handed out, oldest first (the fake keeps them alive).
    const std::vector<std::shared_ptr<FakeRecordStream>>& streams() const { return streams_; }
    // What the next `createRecordStream` hands out; a fresh fake when unset.
    std::shared_ptr<FakeRecordStream> nextStream;

    std::vector<AudioSourceRecord> sources() override;
    std::optional<AudioSourceRecord> source(AudioDeviceID device) override;
    std::optional<AudioDeviceID> defaultInputDevice() override { return defaultInput_; }
    std::optional<AudioOutputRecord> defaultOutputDevice() override { return defaultOutput_; }
    bool serverResamples() const override { return serverResamples_; }
    std::vector<std::pair<double, double>> availableSampleRates(AudioDeviceID device) override;
    std::int32_t setNominalSampleRate(AudioDeviceID device, double rate) override;
    std::optional<ListenerID> addDeviceListListener(QObject* context,
                                                    std::function<void()> onChange) override;
    void removeDeviceListListener(ListenerID listener) override;
    std::shared_ptr<AudioRecordStream> createRecordStream() override;

private:
    struct Source {
        AudioSourceRecord record;
        bool unreadable = false;
        std::vector<std::pair<double, double>> rates;
        std::int32_t rateWriteStatus = 0;
        double settleDelay = 0;
        std::optional<double> pendingRate;
        double pendingSince = 0;
    };
    struct Listener {
        QObject* context;
        std::function<void()> onChange;
    };

    Source* find(AudioDeviceID device);
    double now() const { return clock_ != nullptr ? clock_->now() : 0.0; }
    void settle(Source& source);

    const Clock* clock_;
    std::vector<Source> sources_;
    std::optional<AudioDeviceID> defaultInput_;
    std::optional<AudioOutputRecord> defaultOutput_;
    bool serverResamples_ = false;
    bool failListeners_ = false;
    int sourceListings_ = 0;
    std::map<ListenerID, Listener> listeners_;
    ListenerID nextListener_ = 1;
    std::vector<std::pair<AudioDeviceID, double>> rateWrites_;
    std::vector<std::shared_ptr<FakeRecordStream>> streams_;
};

// A source record for tests; a non-empty `bus` becomes its "device.bus" property.
AudioSourceRecord fakeSource(AudioDeviceID id, const QString& name, const QString& description,
                             const QString& bus = QString(), std::uint32_t channels = 2,
                             double sampleRate = 48000);

} // namespace harlune::test
