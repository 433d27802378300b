#pragma once
// An engine host running the test engine script, with helpers to read what the script was
// given and what the host printed.

#include "show/EngineHost.h"
#include "support/TestEngineScript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harlune::test {

// A hop whose levels are all `decibels`, with the given dt.
inline MicHop hopAt(double decibels, double dt = 0.0116) {
    MicHop hop;
    hop.levels = BandDecibelLevels{decibels, decibels, decibels, decibels, 0.5, 0};
    hop.dt = dt;
    hop.sampleRate = 44100;
    return hop;
}

// Lines written to standard output between construction and `lines()`.
class StdoutCapture final {
public:
    StdoutCapture() { ::testing::internal::CaptureStdout(); }
    ~StdoutCapture() {
        if (!taken_) {
            ::testing::internal::GetCapturedStdout();
        }
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    QStringList lines() {
        taken_ = true;
        const QString text = QString::fromStdString(::testing::internal::GetCapturedStdout());
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    bool taken_ = false;
};

class EngineHostTest : public ::testing::Test {
protected:
    // Loads the test engine followed by `extra` script text (responses, removed classes).
    void load(const QString& extra = {}) {
        const QString script = testEngineScript();
        ASSERT_FALSE(script.isEmpty());
        host.loadHarness(script + QLatin1Char('\n') + extra);
        ASSERT_TRUE(host.session().hasValue());
    }

    // The arguments of each recorded call to `name`, oldest first.
    QJsonArray calls(const char* name) const {
        const std::optional<QJsonValue> recorded =
            host.session().member("testing").member("calls").member(name).toJson();
        return recorded && recorded->isArray() ? recorded->toArray() : QJsonArray();
    }

    // The first argument of the latest call to `name`.
    QJsonValue lastArgument(const char* name) const {
        const QJsonArray all = calls(name);
        return all.isEmpty() ? QJsonValue(QJsonValue::Undefined) : all.last().toArray().at(0);
    }

    // Loads a show whose fixtures are `rows`, so that the director reports it realised.
    std::optional<QByteArray> loadShowWith(const QJsonArray& rows,
                                           const QJsonObject& controlState = {}) {
        const QJsonObject activeShow{
            {QStringLiteral("summary"), QJsonObject{{QStringLiteral("id"), QStringLiteral("s1")}}},
            {QStringLiteral("fixtures"), rows},
        };
        return host.loadShow(activeShow, controlState);
    }

    static QJsonObject fixtureRow(const QString& id, double x, double y) {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("universe"), 1},
                           {QStringLiteral("address"), 1},
                           {QStringLiteral("x"), x},
                           {QStringLiteral("y"), y}};
    }

    static QJsonObject parseObject(const QByteArray& json) {
        return QJsonDocument::fromJson(json).object();
    }

    static constexpr const char* kSilentFrame = R"({"all":0,"beat":false,"drop":0})";

    EngineHost host;
};

} // namespace harlune::test
