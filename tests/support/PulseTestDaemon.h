#pragma once
// Access to the private PulseAudio daemon that scripts/services/pulseaudio.sh starts for the
// tests: whether it is there, pactl commands against it, modules that unload themselves and names
// no other test process uses.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace harlune::test {

// Empty when the daemon can be used; otherwise the reason and what to do, for a test failure.
QString pulseTestDaemonProblem();

// Runs pactl against the test daemon; the trimmed standard output, or absent when it failed.
std::optional<QString> pactl(const QStringList& arguments);

// A name unique to this test process and call ("harlune_usb_mic_4242_3").
QString uniquePulseName(const QString& prefix);

// A module loaded with pactl for the lifetime of this object.
class PulseModule final {
public:
    PulseModule() = default;
    // Loads `name` with `arguments`; `loaded()` tells whether it worked.
    PulseModule(const QString& name, const QStringList& arguments);
    ~PulseModule();
    PulseModule(const PulseModule&) = delete;
    PulseModule& operator=(const PulseModule&) = delete;

    bool loaded() const { return index_.has_value(); }
    // Unloads now; true when pactl confirmed it.
    bool unload();

private:
    std::optional<QString> index_;
};

// A null sink to play into and a USB-looking microphone that records what the sink plays.
struct PulseTestMicrophone {
    QString sinkName;
    QString sourceName;
    QString description;
    std::unique_ptr<PulseModule> sink;
    std::unique_ptr<PulseModule> source;

    // `sourceRate` 0 keeps the sink's 48000 Hz.
    explicit PulseTestMicrophone(const QString& description, int sourceRate = 0,
                                 const QString& bus = QStringLiteral("usb"));
    bool loaded() const { return sink->loaded() && source->loaded(); }
};

// Plays a mono sine tone of `hz` for `seconds` into `sinkName` through paplay while the event
// loop turns; the process ends by itself and is stopped at destruction.
class PulseTonePlayer final {
public:
    PulseTonePlayer(const QString& sinkName, double hz, double seconds);
    ~PulseTonePlayer();
    PulseTonePlayer(const PulseTonePlayer&) = delete;
    PulseTonePlayer& operator=(const PulseTonePlayer&) = delete;

    bool started() const { return started_; }

private:
    bool play();

    QString sinkName_;
    QByteArray pcm_;
    std::unique_ptr<QProcess> process_;
    int restarts_ = 0;
    bool started_ = false;
};

} // namespace harlune::test
