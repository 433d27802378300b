/*
 * Drives the PulseAudio command-line tools as child processes. The daemon check and the modules go
 * through `pactl`, which blocks the calling thread until the tool succeeds, fails for good or runs
 * out of attempts. A microphone is two modules, a null sink and a source fed by that sink's
 * monitor, so a tone that paplay plays into the sink can be recorded from the source. The tone
 * player needs a running event loop after construction, both to feed paplay and to start it again.
 */
#include "support/PulseTestDaemon.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace harlune::test {

QString pulseTestDaemonProblem() {
    // Both variables are required: without PULSE_SERVER the tools would turn to the default
    // server, which may be the user's own.
    if (qEnvironmentVariable("HARLUNE_TEST_PULSE") != u"1" ||
        qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        return QStringLiteral(
            "The PulseAudio test daemon is not running. Run the tests through scripts/test, or "
            "first run `source scripts/services/pulseaudio.sh` in this shell.");
    }
    if (!pactl({QStringLiteral("info")})) {
        return QStringLiteral("The PulseAudio test daemon at %1 does not answer. Source "
                              "scripts/services/pulseaudio.sh again to restart it.")
            .arg(qEnvironmentVariable("PULSE_SERVER"));
    }
    return QString();
}

std::optional<QString> pactl(const QStringList& arguments) {
    // The daemon's socket queues only five pending connections, so clients of tests that run in
    // parallel are sometimes refused; such a refusal is tried again.
    constexpr int kAttempts = 40;
    // Has no end condition because the last attempt returns below: 40 attempts with 39 pauses of
    // 50 ms add about 2 s at most to the runs themselves.
    for (int attempt = 1;; ++attempt) {
        QProcess process;
        process.start(QStringLiteral("pactl"), arguments);
        // Also false when pactl could not be started, so a missing tool is reported as no answer
        // too. Neither case is tried again.
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(1000);
            std::fprintf(stderr, "pactl %s: no answer\n", qPrintable(arguments.join(u' ')));
            return std::nullopt;
        }
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
            return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        }
        const QByteArray error = process.readAllStandardError();
        if (!error.contains("Connection refused") || attempt == kAttempts) {
            std::fprintf(stderr, "pactl %s: %s\n", qPrintable(arguments.join(u' ')),
                         error.constData());
            return std::nullopt;
        }
        QThread::msleep(50);
    }
}

QString uniquePulseName(const QString& prefix) {
    // The process id separates test processes running in parallel, the atomic counter separates
    // calls within one, even from several threads.
    static std::atomic<int> counter{0};
    return QStringLiteral("%1_%2_%3")
        .arg(prefix)
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

// On success pactl prints the new module's index, which is kept as text because unload-module
// takes it back in that form.
PulseModule::PulseModule(const QString& name, const QStringList& arguments) {
    QStringList command{QStringLiteral("load-module"), name};
    command += arguments;
    const auto index = pactl(command);
    if (index && !index->isEmpty()) {
        index_ = *index;
    }
}

PulseModule::~PulseModule() {
    unload();
}

bool PulseModule::unload() {
    if (!index_) {
        return false;
    }
    const bool done = pactl({QStringLiteral("unload-module"), *index_}).has_value();
    // Forgotten even when pactl failed, so the destructor does not try again after an explicit
    // unload.
    index_.reset();
    return done;
}

PulseTestMicrophone::PulseTestMicrophone(const QString& description_, int sourceRate,
                                         const QString& bus)
    : sinkName(uniquePulseName(QStringLiteral("harlune_tone_sink"))),
      sourceName(uniquePulseName(QStringLiteral("harlune_usb_mic"))), description(description_),
      sink(std::make_unique<PulseModule>(QStringLiteral("module-null-sink"),
                                         QStringList{QStringLiteral("sink_name=") + sinkName,
                                                     QStringLiteral("rate=48000"),
                                                     QStringLiteral("channels=2")})),
      source(std::make_unique<PulseModule>()) {
    // `source` already holds an empty module, so `loaded()` can follow both pointers and gives
    // false. At destruction the source goes before the sink it reads from, as it is declared after
    // it.
    if (!sink->loaded()) {
        return;
    }
    QStringList arguments{QStringLiteral("master=") + sinkName + QStringLiteral(".monitor"),
                          QStringLiteral("source_name=") + sourceName,
                          QStringLiteral("source_properties='device.bus=%1 "
                                         "device.description=\"%2\"'")
                              .arg(bus, description)};
    // With 44100 the source runs at that rate while the sink stays at 48000, so the daemon
    // resamples in between.
    if (sourceRate > 0) {
        arguments << QStringLiteral("rate=%1").arg(sourceRate);
    }
    source = std::make_unique<PulseModule>(QStringLiteral("module-remap-source"), arguments);
}

PulseTonePlayer::PulseTonePlayer(const QString& sinkName, double hz, double seconds)
    : sinkName_(sinkName) {
    constexpr int rate = 48000;
    // Half a second gives 24000 mono samples, or 96000 bytes of floats. At 480 Hz one period takes
    // 100 samples, peaking at half of full scale.
    const int frames = static_cast<int>(seconds * rate);
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        samples[static_cast<size_t>(i)] =
            0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    }
    pcm_ = QByteArray(reinterpret_cast<const char*>(samples.data()),
                      static_cast<qsizetype>(samples.size() * sizeof(float)));
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A paplay that the busy daemon refused is started again, a few times.
    QObject::connect(process_.get(), &QProcess::finished, process_.get(),
                     [this](int exitCode, QProcess::ExitStatus status) {
                         // A clean exit or the twentieth restart ends the chain. Each restart
                         // plays the whole tone from its beginning, which is why `pcm_` is kept.
                         if ((exitCode != 0 || status != QProcess::NormalExit) && restarts_ < 20) {
                             ++restarts_;
                             QThread::msleep(50);
                             play();
                         }
                     });
    started_ = play();
}

bool PulseTonePlayer::play() {
    process_->start(QStringLiteral("paplay"),
                    {QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                     QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                     QStringLiteral("--device=") + sinkName_});
    if (!process_->waitForStarted(5000)) {
        return false;
    }
    process_->write(pcm_);
    // Closes paplay's input only once the buffered samples are written; that end of input is what
    // lets it finish by itself.
    process_->closeWriteChannel();
    return true;
}

PulseTonePlayer::~PulseTonePlayer() {
    // Uses up the restarts first: the kill below makes `finished` fire with a crash status, and
    // the handler would otherwise start paplay again.
    restarts_ = 20;
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(2000);
    }
}

} // namespace harlune::test
