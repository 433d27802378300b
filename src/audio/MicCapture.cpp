#include "audio/MicCapture.h"

#include "core/MainThread.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace harlune {

namespace {

constexpr double kFallbackSampleRate = 44100.0;
constexpr double kLowCutoffHz = 250.0;
constexpr double kHighCutoffHz = 4000.0;
constexpr double kHighCeilingHz = 16000.0;

BandEnergyExtractor captureExtractor(double sampleRate) {
    return BandEnergyExtractor(sampleRate, kLowCutoffHz, kHighCutoffHz, kHighCeilingHz);
}

// One fragment of the stream as the one-entry buffer list the writer and the chunker read. The
// byte size is held to what 32 bits can say, in whole frames; frames beyond it read as silence.
AudioBuffer bufferOf(const AudioInputFragment& fragment) {
    const std::uint64_t frameBytes = std::uint64_t{fragment.channelCount} * sizeof(float);
    std::uint64_t bytes = std::uint64_t{fragment.frameCount} * frameBytes;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    if (bytes > largest) {
        bytes = largest - largest % frameBytes;
    }
    return AudioBuffer{fragment.channelCount, static_cast<std::uint32_t>(bytes), fragment.samples};
}

} // namespace

QString MicCaptureError::description() const {
    return std::visit(
        [](const auto& error) -> QString {
            if constexpr (std::is_same_v<std::decay_t<decltype(error)>, AudioStreamError>) {
                return error.description;
            } else {
                return error.description();
            }
        },
        value_);
}

MicCapture::MicCapture(AudioInputDeviceConfigurator::Environment environment,
                       std::optional<BandEnergyExtractor> extractor, double sampleRate,
                       QObject* parent)
    : QObject(parent), environment_(environment),
      chunker_(std::make_shared<HopChunker>(extractor ? std::move(*extractor)
                                                      : captureExtractor(sampleRate),
                                            sampleRate, std::nullopt)),
      sampleRate_(sampleRate) {}

MicCapture::~MicCapture() {
    if (engine_) {
        engine_->setConfigurationChangeHandler({});
        engine_->stop();
    }
}

std::optional<MicCaptureError> MicCapture::start(const std::optional<QString>& deviceUID,
                                                 std::optional<std::int64_t> channelCount) {
    stop();

    std::shared_ptr<AudioRecordStream> engine = environment_.hardware.createRecordStream();
    if (auto error =
            AudioInputDeviceConfigurator::setInputDevice(environment_, deviceUID, *engine)) {
        return MicCaptureError(std::move(*error));
    }

    std::optional<AudioStreamFormat> format =
        AudioInputDeviceConfigurator::captureFormat(environment_.hardware, deviceUID);
    if (!format) {
        format = engine->inputFormat();
    }
    const AudioStreamFormat captured = format.value_or(AudioStreamFormat{});
    // A rate the input cannot give (0, or not a number) falls back, so hops keep a finite length
    // in time and the analysis a sound bin width.
    const double rate = std::isfinite(captured.sampleRate) && captured.sampleRate > 0
                            ? captured.sampleRate
                            : kFallbackSampleRate;
    sampleRate_ = rate;

    if (channelCount && *channelCount < 1) {
        channelCount.reset();
    }
    chunker_ = std::make_shared<HopChunker>(captureExtractor(rate), rate, channelCount);
    const std::int64_t formatChannels = captured.channelCount;
    recordingChannels_ = std::min(channelCount.value_or(formatChannels), formatChannels);

    // The receiver keeps its own start's chunker, so a callback of an earlier stream still
    // running down never touches this one's; the capture and the stream are held weakly and the
    // hops reach the capture only through the main thread, where the identity check runs.
    AudioRecordingWriter* writer = &recording_.writer();
    const std::int64_t channels = recordingChannels_;
    std::shared_ptr<HopChunker> chunker = chunker_;
    const QPointer<MicCapture> weakCapture(this);
    const std::weak_ptr<AudioRecordStream> weakEngine = engine;
    std::shared_ptr<HopQueue> queue = hopQueue_;
    const std::uint64_t stream = queue ? queue->beginStream() : 0;
    auto receiver = [writer, channels, chunker, weakCapture, weakEngine, queue,
                     stream](const AudioInputFragment& fragment) {
        const AudioBuffer buffer = bufferOf(fragment);
        const AudioBufferList buffers(&buffer, 1);
        writer->capture(buffers, fragment.frameCount, channels);
        std::vector<MicHop> hops = chunker->pushMono(buffers, fragment.frameCount);
        if (hops.empty()) {
            return;
        }
        if (queue) {
            // Straight to the output thread: the lights never wait for the main thread.
            for (MicHop& hop : hops) {
                (void)queue->push(hop, stream);
            }
            return;
        }
        // The application object outlives every capture, so the task is never posted to an
        // object that another thread may be destroying; the weak references decide on arrival.
        postToMainThread(QCoreApplication::instance(),
                         [weakCapture, weakEngine, hops = std::move(hops)]() mutable {
                             if (weakCapture && weakCapture->isCurrentEngine(weakEngine)) {
                                 weakCapture->publish(std::move(hops));
                             }
                         });
    };
    engine->setReceiver(AudioStreamFormat{rate, captured.channelCount}, std::move(receiver));
    // Hop boundaries fall on whole hops from the stream's start (the chunker starts empty), and
    // nothing of a hop reaches the lights before its last frame.
    engine->setDeliveryBlock(static_cast<std::uint32_t>(HopChunker::hopFrames));

    if (auto error = engine->start()) {
        if (queue) {
            queue->endStream();
        }
        return MicCaptureError(std::move(*error));
    }

    engine_ = engine;
    activeDeviceUID_ = deviceUID;
    isCapturing_ = true;

    // The check runs in a task of its own, so the stream is never released from inside its own
    // handler.
    engine_->setConfigurationChangeHandler([weakCapture, weakEngine] {
        if (weakCapture) {
            postToMainThread(weakCapture.data(), [weakCapture, weakEngine] {
                if (weakCapture) {
                    weakCapture->handleConfigurationChange(weakEngine);
                }
            });
        }
    });
    configurationObserver_ = true;
    return std::nullopt;
}

void MicCapture::stop() {
    if (configurationObserver_) {
        if (engine_) {
            engine_->setConfigurationChangeHandler({});
        }
        configurationObserver_ = false;
    }
    if (engine_) {
        engine_->stop();
    }
    if (hopQueue_) {
        hopQueue_->endStream();
    }
    recording_.stop(inputStoppedReason);
    engine_.reset();
    activeDeviceUID_.reset();
    isCapturing_ = false;
    pendingHops_.clear();
    setBandLevels(BandDecibelLevels{});
}

void MicCapture::publish(std::vector<MicHop> hops) {
    if (hops.empty()) {
        return;
    }
    isCapturing_ = true;
    const BandDecibelLevels latest = hops.back().levels;
    pendingHops_.insert(pendingHops_.end(), std::make_move_iterator(hops.begin()),
                        std::make_move_iterator(hops.end()));
    if (pendingHops_.size() > maximumPendingHops) {
        pendingHops_.erase(pendingHops_.begin(),
                           pendingHops_.end() - static_cast<std::ptrdiff_t>(maximumPendingHops));
    }
    setBandLevels(latest);
}

std::vector<MicHop> MicCapture::drainPendingHops() {
    return std::exchange(pendingHops_, {});
}

bool MicCapture::isCurrentEngine(const std::weak_ptr<AudioRecordStream>& engine) const {
    // Compared by ownership, without locking the weak reference: a stream released since can
    // never match, even when a new one took its address.
    return engine_ && !engine.owner_before(engine_) && !engine_.owner_before(engine);
}

void MicCapture::handleConfigurationChange(const std::weak_ptr<AudioRecordStream>& engine) {
    if (isCurrentEngine(engine) && !engine_->isRunning()) {
        stop();
    }
}

void MicCapture::setBandLevels(const BandDecibelLevels& levels) {
    bandLevels_ = levels;
    emit bandLevelsChanged();
}

} // namespace harlune
