// A recording process killed with SIGKILL mid-way leaves a part that recovery turns into a WAV
// file standard tools read, holding the audio up to the last checkpoint.
//
// The recording process is this test executable itself, started again with
// HARLUNE_RECORDING_CRASH_CHILD set to the folder to record into; the hook below runs it before
// the test framework starts and never returns.

#include "audio/AudioRecordingWriter.h"
#include "audio/RecordingTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace harlune {
namespace {

constexpr const char* childVariable = "HARLUNE_RECORDING_CRASH_CHILD";
constexpr std::int64_t rate = 48000;
constexpr std::int64_t channels = 2;
constexpr std::int64_t callbackFrames = 512;

// The child: records the test tone in 512-frame callbacks, about five times faster than real
// time, and reports on stdout (8 bytes each) how many frames it has handed to the writer.
[[noreturn]] void runCrashChild(const char* folder) {
    AudioRecordingWriter writer(3600);
    auto first = writer.start(QUrl::fromLocalFile(QString::fromLocal8Bit(folder)), rate, channels,
                              [](const QString&) { ::_exit(3); });
    if (!first.ok()) {
        ::_exit(2);
    }
    std::vector<float> samples(static_cast<size_t>(callbackFrames * channels));
    std::int64_t frame = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        for (std::int64_t f = 0; f < callbackFrames; ++f) {
            for (std::int64_t c = 0; c < channels; ++c) {
                samples[static_cast<size_t>(f * channels + c)] = test::toneSample(frame + f, c);
            }
        }
        const AudioBuffer buffer{static_cast<std::uint32_t>(channels),
                                 static_cast<std::uint32_t>(samples.size() * sizeof(float)),
                                 samples.data()};
        writer.capture(AudioBufferList(&buffer, 1), callbackFrames, channels);
        frame += callbackFrames;
        if (::write(STDOUT_FILENO, &frame, sizeof frame) != sizeof frame) {
            ::_exit(4);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::_exit(5); // never killed: the parent has gone
}

[[maybe_unused]] const bool crashChildHook = [] {
    if (const char* folder = std::getenv(childVariable)) {
        runCrashChild(folder);
    }
    return false;
}();

struct Child {
    pid_t pid = -1;
    int progress = -1; // read end of the child's stdout
};

Child startRecordingChild(const QString& folder) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return {};
    }
    // Everything the child needs is built before fork: after it, only exec-safe calls.
    const std::string variable =
        std::string(childVariable) + "=" + QFile::encodeName(folder).toStdString();
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, childVariable, std::strlen(childVariable)) != 0) {
            environment.push_back(*entry);
        }
    }
    environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* arguments[] = {program, nullptr};

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::execve(program, arguments, environment.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return {};
    }
    return {pid, pipeFds[0]};
}

// The frames a standard reader finds in a WAV file: Python's wave module reads the header and
// every frame the header promises, and fails on a malformed file.
struct ToolReading {
    bool ok = false;
    QString output;
    std::int64_t rate = 0;
    std::int64_t channels = 0;
    std::int64_t sampleWidth = 0;
    std::int64_t frames = 0;
    std::int64_t framesRead = 0;
};

ToolReading readWithPythonWave(const QString& file) {
    QProcess python;
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, wave\n"
                        "w = wave.open(sys.argv[1], 'rb')\n"
                        "data = w.readframes(w.getnframes())\n"
                        "print(w.getframerate(), w.getnchannels(), w.getsampwidth(),"
                        " w.getnframes(), len(data) // (w.getnchannels() * w.getsampwidth()))\n"),
         file});
    ToolReading reading;
    if (!python.waitForFinished(30000)) {
        reading.output = QStringLiteral("python3 did not run: ") + python.errorString();
        return reading;
    }
    reading.output =
        QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
    const QStringList fields = reading.output.trimmed().split(QLatin1Char(' '));
    reading.ok =
        python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0 && fields.size() == 5;
    if (reading.ok) {
        reading.rate = fields[0].toLongLong();
        reading.channels = fields[1].toLongLong();
        reading.sampleWidth = fields[2].toLongLong();
        reading.frames = fields[3].toLongLong();
        reading.framesRead = fields[4].toLongLong();
    }
    return reading;
}

// soxi reads the header as sox sees it; "-s" prints the sample count per channel.
std::int64_t soxiFrames(const QString& file, QString* output) {
    QProcess soxi;
    soxi.start(QStringLiteral("soxi"), {QStringLiteral("-s"), file});
    if (!soxi.waitForFinished(30000)) {
        *output = QStringLiteral("soxi did not run: ") + soxi.errorString();
        return -1;
    }
    *output = QString::fromUtf8(soxi.readAllStandardOutput() + soxi.readAllStandardError());
    if (soxi.exitStatus() != QProcess::NormalExit || soxi.exitCode() != 0) {
        return -1;
    }
    return output->trimmed().toLongLong();
}

TEST(RecordingCrash, KilledRecordingIsRecoveredIntoAReadableWav) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const Child child = startRecordingChild(folder.path());
    ASSERT_GT(child.pid, 0);

    // Let it record two seconds of audio, then note the frames its header promised last.
    std::int64_t handed = 0;
    while (handed < 2 * rate) {
        const ssize_t count = ::read(child.progress, &handed, sizeof handed);
        ASSERT_EQ(count, static_cast<ssize_t>(sizeof handed)) << "the recording child ended early";
    }
    const QStringList whileRecording = test::folderEntries(folder.path());
    ASSERT_EQ(whileRecording.size(), 2);
    const QString part = QDir(folder.path()).filePath(whileRecording.at(1));
    const QByteArray headerBefore = test::readBytes(part).left(44);
    ASSERT_EQ(headerBefore.size(), 44);
    const std::int64_t checkpointed = test::le32(headerBefore, 40) / (channels * 3);

    ASSERT_EQ(::kill(child.pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    ::close(child.progress);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;

    // The record stayed behind; recovery repairs the part and removes it.
    ASSERT_EQ(test::folderEntries(folder.path()).at(0),
              WAVRecordingFile::recoveryFileName(whileRecording.at(1)));
    ASSERT_FALSE(WAVRecordingFile::recoverInterrupted(QUrl::fromLocalFile(folder.path())));
    EXPECT_EQ(test::folderEntries(folder.path()), QStringList{whileRecording.at(1)});

    const ToolReading reading = readWithPythonWave(part);
    ASSERT_TRUE(reading.ok) << qPrintable(reading.output);
    EXPECT_EQ(reading.rate, rate);
    EXPECT_EQ(reading.channels, channels);
    EXPECT_EQ(reading.sampleWidth, 3);
    EXPECT_EQ(reading.framesRead, reading.frames);
    QString soxiOutput;
    EXPECT_EQ(soxiFrames(part, &soxiOutput), reading.frames) << qPrintable(soxiOutput);

    // Every frame up to the last checkpoint, and at most about a second less than was handed over.
    EXPECT_GE(reading.frames, checkpointed);
    EXPECT_GE(reading.frames, handed - rate);
    const QByteArray bytes = test::readBytes(part);
    ASSERT_EQ(bytes.size(), 44 + reading.frames * channels * 3);
    for (std::int64_t f = 0; f < reading.frames; ++f) {
        for (std::int64_t c = 0; c < channels; ++c) {
            ASSERT_EQ(test::sample24(bytes, f * channels + c),
                      WAVRecordingFile::convertSample(test::toneSample(f, c)))
                << "frame " << f << " channel " << c;
        }
    }
}

} // namespace
} // namespace harlune
