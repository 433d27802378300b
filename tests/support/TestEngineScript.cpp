/*
 * Reads the engine script from a path fixed at compile time and returns it as text, either
 * unchanged or with an override appended.
 */
#include "support/TestEngineScript.h"

#include <QFile>

#include <gtest/gtest.h>

namespace harlune::test {

QString testEngineScriptPath() {
    return QStringLiteral(HARLUNE_TEST_ENGINE_SCRIPT);
}

QString testEngineScript() {
    QFile file(testEngineScriptPath());
    // The failure is recorded but the caller continues with an empty string.
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read the test engine script " << file.fileName().toStdString()
                      << ": " << file.errorString().toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QString lowBandFollowingEngineScript() {
    // The override maps decibels to 0..1: -100 gives 0, -70 gives 0.5, -40 and above give 1.
    return testEngineScript() + QStringLiteral(R"(
BridgeEngine.testing.respond('AdaptiveDecibelWindow.update', function (b) {
    const low = Math.max(0, Math.min(1, (Number(b.low) + 100) / 60));
    return {low: low, mid: 0, high: 0, all: low, low_dominance: 1, onset: 0};
});
)");
}

} // namespace harlune::test
