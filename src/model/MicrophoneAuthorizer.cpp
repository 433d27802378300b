/*
 * Queues the positive answer on the application object's event loop, so the callback never runs
 * inside the requesting call.
 */
#include "model/MicrophoneAuthorizer.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace harlune {

void AlwaysAuthorizedMicrophone::requestAccess(std::function<void(bool granted)> answer) {
    if (auto* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            application, [answer = std::move(answer)] { answer(true); }, Qt::QueuedConnection);
    }
}

} // namespace harlune
