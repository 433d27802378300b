/*
 * Stands in for the audio server and its record streams, holding all state in memory so a test
 * decides what happens and when. A rate write is parked on its source, and no timer runs: listing
 * sources, reading one or writing a rate first applies a parked rate that is due by the clock.
 * Audio runs synchronously on the thread that delivers it, under the stream's receiver mutex.
 * Configuration and device-list changes are posted to the main thread instead, so a test must turn
 * the event loop before it sees their effect.
 */
#include "support/FakeAudioHardware.h"

#include "core/MainThread.h"

#include <algorithm>

namespace harlune::test {

FakeRecordStream::FakeRecordStream() : notifier_(std::make_unique<QObject>()) {}

FakeRecordStream::~FakeRecordStream() = default;

std::int32_t FakeRecordStream::setCurrentDevice(AudioDeviceID device) {
    // A refused bind keeps the earlier device: after binding 7, a failing bind to 9 still reports
    // 7.
    if (setDeviceStatus == 0) {
        boundDevice_ = device;
    }
    return setDeviceStatus;
}

void FakeRecordStream::setReceiver(AudioStreamFormat format, Receiver receiver) {
    std::lock_guard lock(receiverMutex_);
    receiverFormat_ = format;
    receiver_ = std::move(receiver);
}

std::optional<AudioStreamError> FakeRecordStream::start() {
    // Counted before the error check, so failed attempts show too. `startError` is not consumed
    // and fails each start until the test clears it.
    ++startCount_;
    if (startError) {
        return startError;
    }
    running_ = true;
    return std::nullopt;
}

void FakeRecordStream::stop() {
    // Waits for a delivery in progress; once this returns, no frames reach the receiver until the
    // next start. The mutex is not recursive, so a receiver must not call `stop` or `setReceiver`
    // from inside its callback.
    std::lock_guard lock(receiverMutex_);
    ++stopCount_;
    running_ = false;
}

void FakeRecordStream::setConfigurationChangeHandler(std::function<void()> handler) {
    handler_ = std::move(handler);
}

void FakeRecordStream::deliver(const float* samples, std::uint32_t frameCount,
                               std::uint32_t channelCount) {
    std::lock_guard lock(receiverMutex_);
    if (!running_ || !receiver_) {
        return;
    }
    receiver_(AudioInputFragment{samples, frameCount, channelCount});
}

void FakeRecordStream::endFromServer() {
    {
        // Leaves `stopCount_` alone, so a test can tell this ending from a `stop` by the code
        // under test.
        std::lock_guard lock(receiverMutex_);
        running_ = false;
    }
    postHandler();
}

void FakeRecordStream::postConfigurationChange() {
    postHandler();
}

void FakeRecordStream::postHandler() {
    postToMainThread(notifier_.get(), [this] {
        // Read when the posted call runs, so a handler replaced or cleared after posting is the
        // one that counts.
        if (handler_) {
            handler_();
        }
    });
}

FakeAudioHardware::FakeAudioHardware(const Clock* clock) : clock_(clock) {}

FakeAudioHardware::~FakeAudioHardware() = default;

void FakeAudioHardware::addSource(AudioSourceRecord source) {
    Source entry;
    entry.record = std::move(source);
    sources_.push_back(std::move(entry));
}

void FakeAudioHardware::removeSource(AudioDeviceID device) {
    std::erase_if(sources_, [device](const Source& source) { return source.record.id == device; });
}

void FakeAudioHardware::setSourceUnreadable(AudioDeviceID device, bool unreadable) {
    if (Source* source = find(device)) {
        source->unreadable = unreadable;
    }
}

void FakeAudioHardware::setAvailableRates(AudioDeviceID device,
                                          std::vector<std::pair<double, double>> ranges) {
    if (Source* source = find(device)) {
        source->rates = std::move(ranges);
    }
}

void FakeAudioHardware::setRateWriteStatus(AudioDeviceID device, std::int32_t status) {
    if (Source* source = find(device)) {
        source->rateWriteStatus = status;
    }
}

void FakeAudioHardware::setRateSettleDelay(AudioDeviceID device, double seconds) {
    if (Source* source = find(device)) {
        source->settleDelay = seconds;
    }
}

// Adding or removing a source does not notify by itself; the test calls this once the list is as
// it wants.
void FakeAudioHardware::notifyDeviceListChanged() {
    for (const auto& [id, listener] : listeners_) {
        postToMainThread(listener.context, listener.onChange);
    }
}

// The pointer goes into `sources_` and is valid only until a source is added or removed.
FakeAudioHardware::Source* FakeAudioHardware::find(AudioDeviceID device) {
    const auto it = std::find_if(sources_.begin(), sources_.end(), [device](const Source& source) {
        return source.record.id == device;
    });
    return it != sources_.end() ? &*it : nullptr;
}

void FakeAudioHardware::settle(Source& source) {
    // The bound is inclusive: a write at 10.0 with a delay of 0.5 still reads the old rate at 10.4
    // and the new one at 10.5.
    if (source.pendingRate && now() >= source.pendingSince + source.settleDelay) {
        source.record.sampleRate = *source.pendingRate;
        source.pendingRate.reset();
    }
}

std::vector<AudioSourceRecord> FakeAudioHardware::sources() {
    ++sourceListings_;
    std::vector<AudioSourceRecord> records;
    for (Source& source : sources_) {
        settle(source);
        records.push_back(source.record);
    }
    return records;
}

std::optional<AudioSourceRecord> FakeAudioHardware::source(AudioDeviceID device) {
    Source* source = find(device);
    if (source == nullptr || source->unreadable) {
        return std::nullopt;
    }
    settle(*source);
    return source->record;
}

std::vector<std::pair<double, double>>
FakeAudioHardware::availableSampleRates(AudioDeviceID device) {
    Source* source = find(device);
    return source != nullptr ? source->rates : std::vector<std::pair<double, double>>{};
}

std::int32_t FakeAudioHardware::setNominalSampleRate(AudioDeviceID device, double rate) {
    // Logged before any check, so writes to unknown devices and refused writes are recorded as
    // well.
    rateWrites_.emplace_back(device, rate);
    Source* source = find(device);
    if (source == nullptr) {
        return -1;
    }
    if (source->rateWriteStatus != 0) {
        return source->rateWriteStatus;
    }
    // A second write before the first settles replaces it and restarts the delay.
    source->pendingRate = rate;
    source->pendingSince = now();
    // With no delay the new rate is in place before this returns; otherwise 0 means accepted, not
    // yet switched.
    settle(*source);
    return 0;
}

std::optional<AudioHardware::ListenerID>
FakeAudioHardware::addDeviceListListener(QObject* context, std::function<void()> onChange) {
    if (failListeners_) {
        return std::nullopt;
    }
    const ListenerID id = nextListener_++;
    listeners_.emplace(id, Listener{context, std::move(onChange)});
    return id;
}

void FakeAudioHardware::removeDeviceListListener(ListenerID listener) {
    listeners_.erase(listener);
}

std::shared_ptr<AudioRecordStream> FakeAudioHardware::createRecordStream() {
    // A preset stream is handed out once; later calls make fresh ones unless the test sets
    // another.
    std::shared_ptr<FakeRecordStream> stream =
        nextStream ? std::move(nextStream) : std::make_shared<FakeRecordStream>();
    nextStream.reset();
    streams_.push_back(stream);
    return stream;
}

AudioSourceRecord fakeSource(AudioDeviceID id, const QString& name, const QString& description,
                             const QString& bus, std::uint32_t channels, double sampleRate) {
    AudioSourceRecord record;
    record.id = id;
    record.name = name;
    record.description = description;
    record.channelCount = channels;
    record.sampleRate = sampleRate;
    // Without a bus the property is absent rather than present and empty.
    if (!bus.isEmpty()) {
        record.properties.insert(QStringLiteral("device.bus"), bus);
    }
    return record;
}

} // namespace harlune::test
