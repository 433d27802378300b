/*
 * Finds header fields by a linear, case-insensitive scan and decides which redirects may be
 * followed. The redirect decision rests on the origin comparison, which in turn needs ports with
 * scheme defaults filled in.
 */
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

namespace {

// An https URL without a port and one with port 443 both give 443. A scheme other than these two
// gives -1 when no port is written.
int portOrDefault(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
}

bool isHttpScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

} // namespace

bool isSameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           portOrDefault(a) == portOrDefault(b);
}

bool mayFollowRedirect(const QUrl& from, const QUrl& to, bool carriesCredential) {
    if (!to.isValid() || !isHttpScheme(to) || to.host().isEmpty()) {
        return false;
    }
    // Tested before the credential, so plain requests cannot step down either. Going up from http
    // to https passes here, but fails below for a request with a credential.
    if (from.scheme().compare(u"https", Qt::CaseInsensitive) == 0 &&
        to.scheme().compare(u"https", Qt::CaseInsensitive) != 0) {
        return false;
    }
    return !carriesCredential || isSameOrigin(from, to);
}

} // namespace harlune
