/*
 * Turns each error case into a fixed sentence, to which the HTTP case adds its status code.
 */
#include "cloud/BridgeAPIError.h"

#include "core/NumberText.h"

namespace harlune {

QString BridgeAPIError::description() const {
    switch (case_) {
    case Case::httpError:
        return QStringLiteral("Server returned HTTP ") + NumberText::formatInt(statusCode_);
    case Case::invalidResponse:
        return QStringLiteral("Invalid response from server");
    case Case::pairingExpired:
        return QStringLiteral("Pairing code expired");
    case Case::pairingUnknown:
        return QStringLiteral("Pairing code unknown");
    case Case::missingDeviceToken:
        return QStringLiteral("Server did not return a device token");
    }
    // Reached only by a value outside the enumeration; without it such a value would run off the
    // function's end.
    return QStringLiteral("Invalid response from server");
}

} // namespace harlune
