#pragma once
// Opening web pages in the user's browser: the pairing approval page, the show editor, the
// support page. Only http and https addresses that name a host are ever handed on, whatever the
// cloud or a file supplied. `DesktopUrlOpener` is the production adopter; tests record the calls.

#include <QUrl>

namespace harlune {

// Whether `url` may be opened in the browser: http or https with a host.
bool isOpenableWebURL(const QUrl& url);

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Asks the desktop to show `url`; false when it was refused or could not be handed on.
    virtual bool open(const QUrl& url) = 0;
};

class DesktopUrlOpener final : public UrlOpener {
public:
    // Refuses every address that `isOpenableWebURL` refuses.
    bool open(const QUrl& url) override;
};

} // namespace harlune
