#pragma once
// The cloud client's own errors, each with the sentence the operator sees. The client raises
// httpError and invalidResponse; the pairing flow on top of it raises the other three.

#include <QString>

namespace harlune {

class BridgeAPIError final {
public:
    enum class Case {
        httpError,
        invalidResponse,
        pairingExpired,
        pairingUnknown,
        missingDeviceToken
    };

    static BridgeAPIError httpError(int statusCode) { return {Case::httpError, statusCode}; }
    static BridgeAPIError invalidResponse() { return {Case::invalidResponse, 0}; }
    static BridgeAPIError pairingExpired() { return {Case::pairingExpired, 0}; }
    static BridgeAPIError pairingUnknown() { return {Case::pairingUnknown, 0}; }
    static BridgeAPIError missingDeviceToken() { return {Case::missingDeviceToken, 0}; }

    Case kind() const { return case_; }
    // The HTTP status of an httpError; 0 for the other cases.
    int statusCode() const { return statusCode_; }

    QString description() const;

    bool operator==(const BridgeAPIError&) const = default;

private:
    BridgeAPIError(Case kind, int statusCode) : case_(kind), statusCode_(statusCode) {}

    Case case_;
    int statusCode_; // only httpError carries one, so equality compares case and payload
};

} // namespace harlune
