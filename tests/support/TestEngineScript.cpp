#include "support/TestEngineScript.h"

#include <QFile>

#include <gtest/gtest.h>

namespace harlune::test {

QString testEngineScriptPath() {
    return QStringLiteral(HARLUNE_TEST_ENGINE_SCRIPT);
}

QString testEngineScript() {
    QFile file(testEngineScriptPath());
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read the test engine script " << file.fileName().toStdString()
                      << ": " << file.errorString().toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace harlune::test
