#include "cloud/URLRequestPerforming.h"

namespace harlune {

void URLRequest::setValue(const QByteArray& value, const QByteArray& field) {
    for (auto& header : headerFields) {
        if (header.first.compare(field, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headerFields.append({field, value});
}

std::optional<QByteArray> URLRequest::value(const QByteArray& field) const {
    for (const auto& header : headerFields) {
        if (header.first.compare(field, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return std::nullopt;
}

} // namespace harlune
