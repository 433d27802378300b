#pragma once
// What a cloud operation ends with: its value, or one error of three kinds. The client's own
// errors (BridgeAPIError), the transport's errors passed on unchanged, and the errors of reading
// or writing JSON. Callers show description(); the model acts on httpStatus() and isCancelled().

#include "cloud/BridgeAPIError.h"

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace harlune {

// A transfer that did not produce an answer: no connection, a dropped connection, a time-out,
// a TLS failure, more redirects than allowed, a body that ended early or does not decompress, an
// answer larger than the request allows, or the awaiting task cancelled it.
struct TransportError {
    enum class Code { failed, timedOut, cancelled, tooLarge };

    Code code = Code::failed;
    QString description;

    bool operator==(const TransportError&) const = default;
};

// JSON that could not be read into what the request expects, or a body that could not be written.
struct DataError {
    enum class Code {
        decodingFailed, // an answer record's field is missing, null where required, or of the wrong
                        // kind
        notJSON,        // the body is not a JSON object or array
        notWritable     // a value JSON cannot represent (a number that is not finite)
    };

    Code code = Code::decodingFailed;
    QString description;

    bool operator==(const DataError&) const = default;
};

class CloudError final {
public:
    CloudError(BridgeAPIError error) : error_(error) {}
    CloudError(TransportError error) : error_(std::move(error)) {}
    CloudError(DataError error) : error_(std::move(error)) {}

    const BridgeAPIError* apiError() const { return std::get_if<BridgeAPIError>(&error_); }
    const TransportError* transportError() const { return std::get_if<TransportError>(&error_); }
    const DataError* dataError() const { return std::get_if<DataError>(&error_); }

    // The status of an httpError, so callers can tell 401 and 403 from other failures.
    std::optional<int> httpStatus() const {
        const auto* api = apiError();
        if (api != nullptr && api->kind() == BridgeAPIError::Case::httpError) {
            return api->statusCode();
        }
        return std::nullopt;
    }
    bool isCancelled() const {
        const auto* transport = transportError();
        return transport != nullptr && transport->code == TransportError::Code::cancelled;
    }

    QString description() const {
        if (const auto* api = apiError()) {
            return api->description();
        }
        if (const auto* transport = transportError()) {
            return transport->description;
        }
        return std::get<DataError>(error_).description;
    }

    bool operator==(const CloudError&) const = default;

private:
    std::variant<BridgeAPIError, TransportError, DataError> error_;
};

// A value or a CloudError. Check ok() before value(); value() of a failed result is a bug.
template <class T> class [[nodiscard]] CloudResult final {
public:
    CloudResult(T value) : result_(std::in_place_index<0>, std::move(value)) {}
    CloudResult(CloudError error) : result_(std::in_place_index<1>, std::move(error)) {}
    CloudResult(BridgeAPIError error) : CloudResult(CloudError(error)) {}
    CloudResult(TransportError error) : CloudResult(CloudError(std::move(error))) {}
    CloudResult(DataError error) : CloudResult(CloudError(std::move(error))) {}

    bool ok() const { return result_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(result_); }
    T& value() & { return std::get<0>(result_); }
    T&& value() && { return std::get<0>(std::move(result_)); }
    const CloudError& error() const { return std::get<1>(result_); }

private:
    std::variant<T, CloudError> result_;
};

template <> class [[nodiscard]] CloudResult<void> final {
public:
    CloudResult() = default;
    CloudResult(CloudError error) : error_(std::move(error)) {}
    CloudResult(BridgeAPIError error) : error_(CloudError(error)) {}
    CloudResult(TransportError error) : error_(CloudError(std::move(error))) {}
    CloudResult(DataError error) : error_(CloudError(std::move(error))) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const CloudError& error() const { return *error_; }

private:
    std::optional<CloudError> error_;
};

} // namespace harlune
