/*
 * Lists PulseAudio sources, finds the default devices and records from a source. Connection owns
 * the loop thread and the server context, reconnects about a second after a failure, and turns
 * asynchronous requests into blocking calls: a caller locks the loop, sends a request and waits
 * until a callback signals. PulseRecordStream shares that Connection, so it can outlive the
 * PulseAudioHardware that made it. Its callbacks on the loop thread hand samples to the receiver,
 * while list changes and a lost stream are posted to the main thread. Call setReceiver before
 * start, which builds the stream from the format given there.
 */
#include "platform/PulseAudioHardware.h"

#include "core/MainThread.h"
#include "platform/PulseLoop.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace harlune {

namespace {

// The longest the constructor holds up its caller while the first connection attempt is undecided.
constexpr pa_usec_t kFirstConnectTimeout = 1500 * PA_USEC_PER_MSEC;
// Applies to each request, not to each public call: finding the default input takes two requests,
// so it can block for up to about 4 seconds.
constexpr pa_usec_t kRequestTimeout = 2 * PA_USEC_PER_SEC;
constexpr pa_usec_t kStreamStartTimeout = 3 * PA_USEC_PER_SEC;
constexpr pa_usec_t kReconnectInterval = 1 * PA_USEC_PER_SEC;
// Frames per fragment the server is asked to deliver: 4 ms at 48 kHz, so a hop is complete
// within a few milliseconds of its last sample instead of waiting for a fragment as long as the
// hop itself (and not for the server's default of up to two seconds). A device's source then
// runs at that period; the stream's hold (`holdUntilBlockEnds`) keeps the audio thread to about
// one wake-up per hop all the same.
constexpr std::uint32_t kFragmentFrames = 192;

const char* const kClientName = "Harlune";

QString utf8(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

// A source as read from the server, with what a record stream needs to match it exactly.
struct SourceSnapshot {
    AudioSourceRecord record;
    pa_channel_map channelMap{};
};

// Copies the strings and properties out, because `info` and what it points to are valid only
// during the callback that received it.
SourceSnapshot snapshotOf(const pa_source_info& info) {
    SourceSnapshot snapshot;
    AudioSourceRecord& record = snapshot.record;
    record.id = info.index;
    record.name = utf8(info.name);
    record.description = utf8(info.description);
    record.channelCount = info.sample_spec.channels;
    record.sampleRate = static_cast<double>(info.sample_spec.rate);
    record.isMonitor = info.monitor_of_sink != PA_INVALID_INDEX;
    if (info.proplist != nullptr) {
        void* state = nullptr;
        while (const char* key = pa_proplist_iterate(info.proplist, &state)) {
            // pa_proplist_gets gives null for a property that is not text, so binary properties
            // are left out.
            if (const char* value = pa_proplist_gets(info.proplist, key)) {
                record.properties.insert(QString::fromUtf8(key), QString::fromUtf8(value));
            }
        }
    }
    snapshot.channelMap = info.channel_map;
    return snapshot;
}

// Holds the loop lock for a scope, so early returns release it too. The loop must not be null and
// must outlive the guard, which is why callers test loop() first.
class LoopLock {
public:
    explicit LoopLock(PulseLoop* loop) : loop_(loop) { loop_->lock(); }
    ~LoopLock() { loop_->unlock(); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    PulseLoop* loop_;
};

} // namespace

// The threaded main loop and the current server connection. Every member is touched with the
// loop locked; the loop's own thread runs the callbacks with the lock held.
class PulseAudioHardware::Connection {
public:
    Connection() {
        loop_ = PulseLoop::start("harlune-audio");
        if (loop_ == nullptr) {
            return;
        }
        LoopLock lock(loop_.get());
        connectLocked();
        // A refused first attempt ends the wait at once through failedAttempts_. After a timeout
        // the attempt goes on in the background, and ready_ turns true if it succeeds.
        waitLocked([this] { return ready_.load() || failedAttempts_ > 0; }, kFirstConnectTimeout);
    }

    ~Connection() {
        if (loop_ == nullptr) {
            return;
        }
        {
            // The guard must end before loop_.reset() below, or it would unlock a destroyed loop.
            // The timer and the context go first because freeing them needs the loop's API.
            LoopLock lock(loop_.get());
            shuttingDown_ = true;
            if (reconnectTimer_ != nullptr) {
                api()->time_free(reconnectTimer_);
                reconnectTimer_ = nullptr;
            }
            disposeContextLocked();
            listeners_.clear();
        }
        loop_.reset();
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    PulseLoop* loop() const { return loop_.get(); }
    pa_context* contextLocked() const { return context_; }
    bool isReady() const { return ready_.load(); }

    // Waits, with the loop locked, until `done` holds or `timeout` passes; returns `done()`.
    // Never called on the loop's own thread.
    template <typename Done> bool waitLocked(Done done, pa_usec_t timeout) {
        if (done()) {
            return true;
        }
        // Waiting here would block the very thread that has to run the callback being waited for.
        if (loop_->inThread()) {
            return false;
        }
        // Lives in this stack frame, so the timer that points at it must be freed before
        // returning.
        struct Expiry {
            PulseLoop* loop;
            bool expired = false;
        } expiry{loop_.get()};
        pa_time_event* timer = newTimerLocked(
            timeout,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
                auto* state = static_cast<Expiry*>(userdata);
                state->expired = true;
                state->loop->signal();
            },
            &expiry);
        // Other callbacks use the same signal, so a wake-up alone proves nothing and the condition
        // is tested again each time.
        while (!done() && !expiry.expired) {
            loop_->wait();
        }
        if (timer != nullptr) {
            api()->time_free(timer);
        }
        return done();
    }

    // Runs one request to its end, with the loop locked; false when it failed or timed out.
    bool finishLocked(pa_operation* operation) {
        if (operation == nullptr) {
            return false;
        }
        const bool finished = waitLocked(
            [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
            kRequestTimeout);
        if (!finished) {
            // After a cancel the library no longer calls the request's callback. That matters
            // because the callback writes to a query struct on the caller's stack, which is gone
            // soon after this returns.
            pa_operation_cancel(operation);
        }
        // Read before the unref, which may free the operation. A cancelled operation is not DONE
        // and so counts as failed.
        const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        pa_operation_unref(operation);
        return done;
    }

    std::vector<SourceSnapshot> sourcesLocked() {
        struct Query {
            Connection* self;
            std::vector<SourceSnapshot> found;
            bool failed = false;
        } query{this, {}};
        if (!ready_.load()) {
            return {};
        }
        pa_operation* operation = pa_context_get_source_info_list(
            context_,
            [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                auto* q = static_cast<Query*>(userdata);
                // The callback runs once per source with eol 0, then once more with a positive eol
                // at the end or a negative one on error. Three sources give four calls, and the
                // fourth signals.
                if (eol < 0) {
                    q->failed = true;
                } else if (eol == 0 && info != nullptr) {
                    q->found.push_back(snapshotOf(*info));
                }
                if (eol != 0) {
                    q->self->loop_->signal();
                }
            },
            &query);
        // A failure part-way drops what was collected, so the caller gets a whole list or an empty
        // one.
        if (!finishLocked(operation) || query.failed) {
            return {};
        }
        return std::move(query.found);
    }

    std::optional<SourceSnapshot> sourceByIndexLocked(AudioDeviceID device) {
        return oneResultLocked<SourceSnapshot>([&](auto* query) {
            return pa_context_get_source_info_by_index(context_, device, &onOneInfo<pa_source_info>,
                                                       query);
        });
    }

    std::optional<SourceSnapshot> sourceByNameLocked(const QByteArray& name) {
        // serverDefaultsLocked leaves a name empty when the server reports none, so no request is
        // made for it.
        if (name.isEmpty()) {
            return std::nullopt;
        }
        return oneResultLocked<SourceSnapshot>([&](auto* query) {
            return pa_context_get_source_info_by_name(context_, name.constData(),
                                                      &onOneInfo<pa_source_info>, query);
        });
    }

    struct ServerDefaults {
        QByteArray sourceName;
        QByteArray sinkName;
    };

    std::optional<ServerDefaults> serverDefaultsLocked() {
        return oneResultLocked<ServerDefaults>([&](auto* query) {
            return pa_context_get_server_info(
                context_,
                [](pa_context*, const pa_server_info* info, void* userdata) {
                    auto* q = static_cast<OneResult<ServerDefaults>*>(userdata);
                    // Server info comes in a single call without an end marker, so this callback
                    // signals straight away. A null `info` means failure and leaves the result
                    // empty.
                    if (info != nullptr) {
                        ServerDefaults defaults;
                        if (info->default_source_name != nullptr) {
                            defaults.sourceName = QByteArray(info->default_source_name);
                        }
                        if (info->default_sink_name != nullptr) {
                            defaults.sinkName = QByteArray(info->default_sink_name);
                        }
                        q->found = std::move(defaults);
                    }
                    q->self->loop_->signal();
                },
                query);
        });
    }

    // The server's default input source; nothing when there is none or it cannot be read.
    std::optional<SourceSnapshot> defaultSourceLocked() {
        const auto defaults = serverDefaultsLocked();
        if (!defaults) {
            return std::nullopt;
        }
        return sourceByNameLocked(defaults->sourceName);
    }

    std::optional<AudioOutputRecord> sinkByNameLocked(const QByteArray& name) {
        if (name.isEmpty()) {
            return std::nullopt;
        }
        return oneResultLocked<AudioOutputRecord>([&](auto* query) {
            return pa_context_get_sink_info_by_name(context_, name.constData(),
                                                    &onOneInfo<pa_sink_info>, query);
        });
    }

    // Listeners belong to this object and not to a server context, so they survive reconnects. Ids
    // count up from 1 and are not reused after a removal.
    ListenerID addListenerLocked(QObject* context, std::function<void()> onChange) {
        const ListenerID id = nextListener_++;
        listeners_.push_back(Listener{id, context, std::move(onChange)});
        return id;
    }

    void removeListenerLocked(ListenerID id) {
        std::erase_if(listeners_, [id](const Listener& listener) { return listener.id == id; });
    }

private:
    struct Listener {
        ListenerID id;
        QObject* context;
        std::function<void()> onChange;
    };

    pa_mainloop_api* api() const { return loop_->api(); }

    // A one-shot timer `after` from now, on the monotonic clock while a context exists.
    pa_time_event* newTimerLocked(pa_usec_t after, pa_time_event_cb_t callback, void* userdata) {
        if (context_ != nullptr) {
            return pa_context_rttime_new(context_, pa_rtclock_now() + after, callback, userdata);
        }
        // pa_context_rttime_new needs a context, so without one the time is worked out from the
        // wall clock. A connectLocked that fails at once schedules its retry this way, having no
        // context left by then.
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, after);
        return api()->time_new(api(), &when, callback, userdata);
    }

    // What a request for one record collects: the record, when the server had one.
    template <typename T> struct OneResult {
        Connection* self;
        std::optional<T> found;
    };

    // Runs the request that `start` makes for one record; nothing when the connection is not
    // ready, the request failed or timed out, or the server had no such record.
    template <typename T, typename Start> std::optional<T> oneResultLocked(Start start) {
        if (!ready_.load()) {
            return std::nullopt;
        }
        OneResult<T> query{this, std::nullopt};
        if (!finishLocked(start(&query))) {
            return std::nullopt;
        }
        return std::move(query.found);
    }

    static SourceSnapshot recordOf(const pa_source_info& info) { return snapshotOf(info); }
    static AudioOutputRecord recordOf(const pa_sink_info& info) {
        return AudioOutputRecord{utf8(info.name), static_cast<double>(info.sample_spec.rate)};
    }

    // The info callback of a request for one source or sink, whose query is a OneResult.
    template <typename Info>
    static void onOneInfo(pa_context*, const Info* info, int eol, void* userdata) {
        using Record = decltype(recordOf(*info));
        // The cast is right only when the request was made through oneResultLocked with this same
        // record type: pa_source_info goes with SourceSnapshot, pa_sink_info with
        // AudioOutputRecord.
        auto* q = static_cast<OneResult<Record>*>(userdata);
        if (eol == 0 && info != nullptr) {
            q->found = recordOf(*info);
        }
        if (eol != 0) {
            q->self->loop_->signal();
        }
    }

    void connectLocked() {
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, kClientName);
        context_ = pa_context_new_with_proplist(api(), kClientName, properties);
        pa_proplist_free(properties);
        if (context_ == nullptr) {
            ++failedAttempts_;
            scheduleReconnectLocked();
            return;
        }
        pa_context_set_state_callback(context_, &Connection::onContextState, this);
        // PA_CONTEXT_NOAUTOSPAWN keeps the library from starting a server itself; the timed
        // retries pick one up when it appears. A negative result is an immediate failure, while a
        // later one arrives in onContextState.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            ++failedAttempts_;
            disposeContextLocked();
            scheduleReconnectLocked();
        }
    }

    void disposeContextLocked() {
        if (context_ == nullptr) {
            return;
        }
        // The callbacks go first: disconnecting changes the context's state, and onContextState
        // would count that as a failure and schedule another reconnect.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
        ready_ = false;
    }

    void scheduleReconnectLocked() {
        // At most one retry is pending, so repeated failures do not pile up timers, and none is
        // armed during destruction.
        if (shuttingDown_ || reconnectTimer_ != nullptr) {
            return;
        }
        reconnectTimer_ = newTimerLocked(
            kReconnectInterval,
            [](pa_mainloop_api* api, pa_time_event* timer, const timeval*, void* userdata) {
                auto* self = static_cast<Connection*>(userdata);
                // A time event exists until it is freed, even after it has fired. Clearing the
                // member lets a failure inside connectLocked schedule the next retry.
                api->time_free(timer);
                self->reconnectTimer_ = nullptr;
                // The failed context was kept until now rather than released inside its own state
                // callback. It is replaced, because a context cannot be connected a second time.
                self->disposeContextLocked();
                self->connectLocked();
            },
            this);
    }

    static void onContextState(pa_context* context, void* userdata) {
        auto* self = static_cast<Connection*>(userdata);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            self->ready_ = true;
            pa_context_set_subscribe_callback(context, &Connection::onSubscription, self);
            const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                                  PA_SUBSCRIPTION_MASK_SERVER);
            // Subscriptions belong to a context, so each new connection asks again. Nothing waits
            // for the result; the unref only gives up this reference.
            if (pa_operation* operation = pa_context_subscribe(context, mask, nullptr, nullptr)) {
                pa_operation_unref(operation);
            }
            self->notifyListenersLocked();
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            // The exchange tells a lost connection from an attempt that never succeeded. Listeners
            // hear of the first only, since the second changes nothing they could see.
            const bool wasReady = self->ready_.exchange(false);
            ++self->failedAttempts_;
            if (wasReady) {
                self->notifyListenersLocked();
            }
            self->scheduleReconnectLocked();
            break;
        }
        default:
            break;
        }
        // Wakes the constructor's wait and any request in progress, which then test their own
        // conditions.
        self->loop_->signal();
    }

    static void onSubscription(pa_context*, pa_subscription_event_type_t event, std::uint32_t,
                               void* userdata) {
        auto* self = static_cast<Connection*>(userdata);
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // A source's own changes (volume, running or idle) are not list changes and are left
        // out: they come with every stream start.
        const bool sourceCameOrWent =
            facility == PA_SUBSCRIPTION_EVENT_SOURCE &&
            (type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_REMOVE);
        // A new default device arrives as a SERVER event, so it is reported as well.
        if (sourceCameOrWent || facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            self->notifyListenersLocked();
        }
    }

    void notifyListenersLocked() {
        for (const Listener& listener : listeners_) {
            // Listeners are not called here, on the loop thread, because a call back into this
            // class from this thread could not wait for the server's reply.
            postToMainThread(listener.context, listener.onChange);
        }
    }

    std::unique_ptr<PulseLoop> loop_;
    pa_context* context_ = nullptr;
    pa_time_event* reconnectTimer_ = nullptr;
    // Atomic because isConnected reads it without the loop lock.
    std::atomic<bool> ready_{false};
    // Not reset on success: it exists for the constructor's wait, which needs to know only that an
    // attempt has failed.
    int failedAttempts_ = 0;
    bool shuttingDown_ = false;
    std::vector<Listener> listeners_;
    ListenerID nextListener_ = 1;
};

namespace {

AudioStreamError streamError(int code, const QString& reason) {
    return AudioStreamError{code, QStringLiteral("Audio input could not start: %1.").arg(reason)};
}

AudioStreamError streamError(int code) {
    return streamError(code, utf8(pa_strerror(code)));
}

// One capture start's record stream.
class PulseRecordStream final : public AudioRecordStream {
public:
    explicit PulseRecordStream(std::shared_ptr<PulseAudioHardware::Connection> connection)
        : connection_(std::move(connection)), notifier_(std::make_unique<QObject>()) {}

    // The stream callbacks hold a raw pointer to this object, so stop() clears them before the
    // members go.
    ~PulseRecordStream() override { stop(); }

    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    bool hasInputUnit() const override { return connection_->loop() != nullptr; }

    // Returns 0 or a PA_ERR code, and a failure leaves the earlier choice in place. The snapshot
    // is kept, so start() uses the source's name and channel map as they were read here.
    std::int32_t setCurrentDevice(AudioDeviceID device) override {
        if (connection_->loop() == nullptr) {
            return PA_ERR_CONNECTIONREFUSED;
        }
        LoopLock lock(connection_->loop());
        if (!connection_->isReady()) {
            return PA_ERR_CONNECTIONREFUSED;
        }
        std::optional<SourceSnapshot> source = connection_->sourceByIndexLocked(device);
        if (!source) {
            return PA_ERR_NOENTITY;
        }
        device_ = std::move(source);
        return 0;
    }

    std::optional<AudioStreamFormat> inputFormat() override {
        // A bound source answers from its snapshot without asking the server; with none bound, the
        // current default is looked up on each call.
        if (device_) {
            return formatOf(device_->record);
        }
        if (connection_->loop() == nullptr) {
            return std::nullopt;
        }
        LoopLock lock(connection_->loop());
        const auto source = connection_->defaultSourceLocked();
        if (!source) {
            return std::nullopt;
        }
        return formatOf(source->record);
    }

    void setReceiver(AudioStreamFormat format, Receiver receiver) override {
        if (stream_ != nullptr) {
            return; // the receiver of a running stream is fixed
        }
        format_ = format;
        receiver_ = std::move(receiver);
    }

    // Zero turns off the hold that otherwise follows each read.
    void setDeliveryBlock(std::uint32_t frames) override { blockFrames_ = frames; }

    std::optional<AudioStreamError> start() override {
        // Starting again replaces the current stream. This call takes and releases the loop lock
        // by itself, before the lock is taken below.
        stop();
        if (connection_->loop() == nullptr) {
            return streamError(PA_ERR_INTERNAL, QStringLiteral("the audio system is unavailable"));
        }
        const double rate = format_.sampleRate;
        const std::uint32_t channels = format_.channelCount;
        // Written as a negated range so that NaN is refused too. It also guards the narrowing
        // casts below: 44100.4 rounds to 44100, and a channel count up to PA_CHANNELS_MAX fits in
        // 8 bits.
        if (!(rate >= 1.0 && rate <= static_cast<double>(PA_RATE_MAX)) || channels == 0 ||
            channels > PA_CHANNELS_MAX) {
            return streamError(PA_ERR_INVALID);
        }
        pa_sample_spec spec{};
        // Native-endian floats let deliver() pass the server's buffer on without converting it.
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = static_cast<std::uint32_t>(std::lround(rate));
        spec.channels = static_cast<std::uint8_t>(channels);

        // The bound source's own channel map where the channel counts agree, so the server
        // neither remixes nor reorders the channels.
        pa_channel_map map{};
        if (device_ && device_->channelMap.channels == channels &&
            pa_channel_map_valid(&device_->channelMap)) {
            map = device_->channelMap;
        } else {
            // The extended form also covers channel counts that have no standard layout, where the
            // plain one would fail.
            pa_channel_map_init_extend(&map, channels, PA_CHANNEL_MAP_DEFAULT);
        }

        LoopLock lock(connection_->loop());
        if (!connection_->isReady()) {
            return streamError(PA_ERR_CONNECTIONREFUSED,
                               QStringLiteral("the sound server is not running"));
        }
        pa_context* context = connection_->contextLocked();
        stream_ = pa_stream_new(context, "Audio input", &spec, &map);
        if (stream_ == nullptr) {
            return streamError(pa_context_errno(context));
        }
        // Bytes in one frame: 4 for each float sample, so 8 for stereo.
        frameBytes_ = pa_frame_size(&spec);
        framesDelivered_ = 0;
        stopping_ = false;
        // Set before connecting so that no state change is missed. The wait below lets the loop
        // thread run, so fragments may reach the receiver before start() returns.
        pa_stream_set_state_callback(stream_, &PulseRecordStream::onState, this);
        pa_stream_set_read_callback(stream_, &PulseRecordStream::onRead, this);

        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(-1);
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
        // Given in bytes: stereo makes it 192 * 8 = 1536. Of the other fields only maxlength
        // concerns recording, and -1 leaves its value to the server.
        attributes.fragsize = static_cast<std::uint32_t>(kFragmentFrames * frameBytes_);
        // PA_STREAM_ADJUST_LATENCY lets the server tune the source itself to the fragment size.
        // PA_STREAM_DONT_MOVE keeps the stream from being moved to another source, which would no
        // longer match the bound device.
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        // Kept in a local so that the pointer stays valid during the connect call. With no device
        // bound, null leaves the choice of source to the server.
        const QByteArray deviceName = device_ ? device_->record.name.toUtf8() : QByteArray();
        if (pa_stream_connect_record(stream_,
                                     deviceName.isEmpty() ? nullptr : deviceName.constData(),
                                     &attributes, flags) < 0) {
            const int code = pa_context_errno(context);
            releaseStreamLocked();
            return streamError(code);
        }
        pa_stream* stream = stream_;
        connection_->waitLocked(
            [stream] {
                const pa_stream_state_t state = pa_stream_get_state(stream);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            },
            kStreamStartTimeout);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            // Read before the stream is released. A stream still being created has run out of
            // time, so it is reported as a timeout; PA_OK is replaced as well, since an error
            // carrying it would read as success.
            int code = pa_context_errno(context);
            if (pa_stream_get_state(stream_) == PA_STREAM_CREATING || code == PA_OK) {
                code = PA_ERR_TIMEOUT;
            }
            releaseStreamLocked();
            return streamError(code);
        }
        // Set last, so a failure during the start is reported by the return value and not through
        // the handler as well.
        running_ = true;
        return std::nullopt;
    }

    void stop() override {
        if (connection_->loop() == nullptr) {
            return;
        }
        LoopLock lock(connection_->loop());
        releaseStreamLocked();
    }

    bool isRunning() const override { return running_.load(); }

    void setConfigurationChangeHandler(std::function<void()> handler) override {
        handler_ = std::move(handler);
    }

private:
    static AudioStreamFormat formatOf(const AudioSourceRecord& record) {
        return AudioStreamFormat{record.sampleRate, record.channelCount};
    }

    void releaseStreamLocked() {
        running_ = false;
        if (stream_ == nullptr) {
            return;
        }
        stopping_ = true;
        // With the callbacks cleared under the lock, neither can run again with this object, and
        // the state change caused by the disconnect goes unreported.
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    static void onState(pa_stream* stream, void* userdata) {
        auto* self = static_cast<PulseRecordStream*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        // Exchanging running_ rather than reading it posts the handler at most once for each
        // successful start.
        if (!PA_STREAM_IS_GOOD(state) && !self->stopping_ && self->running_.exchange(false)) {
            // The source went away or the connection broke under a running stream. The job is
            // dropped with the notifier when the stream is destroyed first.
            QObject* notifier = self->notifier_.get();
            postToMainThread(notifier, [self] {
                if (self->handler_) {
                    self->handler_();
                }
            });
        }
        self->connection_->loop()->signal();
    }

    static void onRead(pa_stream* stream, size_t, void* userdata) {
        auto* self = static_cast<PulseRecordStream*>(userdata);
        for (;;) {
            const void* data = nullptr;
            size_t bytes = 0;
            // A size of zero means the buffer is empty, and then nothing may be dropped. Null data
            // with a size is a gap in the recording, which must be dropped like any other piece.
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
                break;
            }
            // The data is valid only until the drop, so a receiver must copy what it wants to
            // keep.
            self->deliver(data, bytes);
            pa_stream_drop(stream);
        }
        self->holdUntilBlockEnds();
    }

    // Everything that has arrived is handed over: the server's next pieces belong to a block
    // that cannot be complete before its remaining frames have been captured, so the loop need
    // not wake for them before then. The frames just taken were captured no later than now.
    void holdUntilBlockEnds() {
        if (blockFrames_ == 0 || format_.sampleRate <= 0) {
            return;
        }
        // Never zero: right after a full block, the whole next one is missing. With blocks of 960
        // frames and 1152 delivered, 1152 % 960 = 192, so 768 are missing, which is 16 ms at 48
        // kHz.
        const std::uint64_t missing = blockFrames_ - framesDelivered_ % blockFrames_;
        const auto wait =
            static_cast<std::int64_t>(static_cast<double>(missing) * 1e9 / format_.sampleRate);
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // The hold takes a point in time, not a duration, so the wait is added to the current time
        // in nanoseconds and then split: 5,250,000,000 becomes 5 s and 250,000,000 ns.
        const std::int64_t until = std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec + wait;
        connection_->loop()->holdPollUntil(timespec{static_cast<time_t>(until / 1'000'000'000),
                                                    static_cast<long>(until % 1'000'000'000)});
    }

    void deliver(const void* data, size_t bytes) {
        if (frameBytes_ == 0 || !receiver_) {
            return;
        }
        // Counts whole frames and caps them at what the fragment's 32-bit field can hold; 1536
        // bytes of stereo give 192.
        const size_t frames = std::min<size_t>(bytes / frameBytes_, UINT32_MAX);
        if (frames == 0) {
            return;
        }
        // Gaps count too, so the position within the block keeps pace with the capture.
        framesDelivered_ += frames;
        AudioInputFragment fragment;
        fragment.frameCount = static_cast<std::uint32_t>(frames);
        fragment.channelCount = format_.channelCount;
        // A gap reaches the receiver as a frame count for which no sample pointer is set here.
        if (data != nullptr) {
            if (reinterpret_cast<std::uintptr_t>(data) % alignof(float) == 0) {
                fragment.samples = static_cast<const float*>(data);
            } else {
                // Reading floats through a misaligned pointer is undefined behaviour, so the bytes
                // are copied. scratch_ is a member so that its memory is reused between calls.
                scratch_.resize(frames * format_.channelCount);
                std::memcpy(scratch_.data(), data, frames * frameBytes_);
                fragment.samples = scratch_.data();
            }
        }
        try {
            receiver_(fragment);
        } catch (...) {
            // A receiver must not throw; an exception must not unwind through the server loop.
        }
    }

    std::shared_ptr<PulseAudioHardware::Connection> connection_;
    std::unique_ptr<QObject> notifier_; // main thread; carries the configuration-change jobs
    std::function<void()> handler_;     // main thread
    std::optional<SourceSnapshot> device_;
    AudioStreamFormat format_;
    Receiver receiver_;
    // Guarded by the loop lock.
    pa_stream* stream_ = nullptr;
    size_t frameBytes_ = 0;
    std::uint32_t blockFrames_ = 0;
    std::uint64_t framesDelivered_ = 0; // loop thread only
    bool stopping_ = false;
    std::vector<float> scratch_;
    std::atomic<bool> running_{false};
};

} // namespace

PulseAudioHardware::PulseAudioHardware() : connection_(std::make_shared<Connection>()) {}

PulseAudioHardware::~PulseAudioHardware() = default;

bool PulseAudioHardware::isConnected() const {
    return connection_->isReady();
}

std::vector<AudioSourceRecord> PulseAudioHardware::sources() {
    if (connection_->loop() == nullptr) {
        return {};
    }
    std::vector<SourceSnapshot> snapshots;
    {
        LoopLock lock(connection_->loop());
        snapshots = connection_->sourcesLocked();
    }
    std::vector<AudioSourceRecord> records;
    records.reserve(snapshots.size());
    for (SourceSnapshot& snapshot : snapshots) {
        records.push_back(std::move(snapshot.record));
    }
    return records;
}

// An empty result does not tell the causes apart: no loop, no ready connection, a failed or late
// request, or no such source.
std::optional<AudioSourceRecord> PulseAudioHardware::source(AudioDeviceID device) {
    if (connection_->loop() == nullptr) {
        return std::nullopt;
    }
    LoopLock lock(connection_->loop());
    auto snapshot = connection_->sourceByIndexLocked(device);
    if (!snapshot) {
        return std::nullopt;
    }
    return std::move(snapshot->record);
}

std::optional<AudioDeviceID> PulseAudioHardware::defaultInputDevice() {
    if (connection_->loop() == nullptr) {
        return std::nullopt;
    }
    LoopLock lock(connection_->loop());
    const auto snapshot = connection_->defaultSourceLocked();
    if (!snapshot) {
        return std::nullopt;
    }
    return snapshot->record.id;
}

std::optional<AudioOutputRecord> PulseAudioHardware::defaultOutputDevice() {
    if (connection_->loop() == nullptr) {
        return std::nullopt;
    }
    LoopLock lock(connection_->loop());
    // The sink's name comes from one request and its details from a second, so a sink that
    // vanishes in between gives nothing.
    const auto defaults = connection_->serverDefaultsLocked();
    if (!defaults) {
        return std::nullopt;
    }
    return connection_->sinkByNameLocked(defaults->sinkName);
}

std::vector<std::pair<double, double>> PulseAudioHardware::availableSampleRates(AudioDeviceID) {
    // The server converts to whatever rate a stream asks for.
    return {{1.0, static_cast<double>(PA_RATE_MAX)}};
}

std::int32_t PulseAudioHardware::setNominalSampleRate(AudioDeviceID, double) {
    // A source's rate is fixed by the server's configuration; clients cannot switch it.
    return PA_ERR_NOTSUPPORTED;
}

std::optional<AudioHardware::ListenerID>
PulseAudioHardware::addDeviceListListener(QObject* context, std::function<void()> onChange) {
    // A loop that could not be started stays null for good, so a listener registered without one
    // would never be called.
    if (connection_->loop() == nullptr || context == nullptr || !onChange) {
        return std::nullopt;
    }
    LoopLock lock(connection_->loop());
    return connection_->addListenerLocked(context, std::move(onChange));
}

void PulseAudioHardware::removeDeviceListListener(ListenerID listener) {
    if (connection_->loop() == nullptr) {
        return;
    }
    LoopLock lock(connection_->loop());
    // Only takes the entry off the list: an unknown id removes nothing, and a notification already
    // posted is not recalled here.
    connection_->removeListenerLocked(listener);
}

std::shared_ptr<AudioRecordStream> PulseAudioHardware::createRecordStream() {
    // The stream takes its own share of the connection, so the loop thread keeps running until the
    // last stream is gone as well.
    return std::make_shared<PulseRecordStream>(connection_);
}

} // namespace harlune
