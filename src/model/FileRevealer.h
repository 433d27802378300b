#pragma once
// Showing a file or a folder in the desktop's file manager (the recording tile's "show
// recordings"). The production adopter asks the session's file manager over D-Bus
// (org.freedesktop.FileManager1 ShowItems and ShowFolders) and does not wait for it; tests record
// the calls.

#include <QUrl>

namespace harlune {

class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    // Asks the file manager to show `file` selected in its folder; false when `file` is not a
    // local file or the request could not be sent.
    virtual bool reveal(const QUrl& file) = 0;
    // Asks the file manager to open `folder`; false when it is not a local file or the request
    // could not be sent.
    virtual bool openFolder(const QUrl& folder) = 0;
};

class FileManagerRevealer final : public FileRevealer {
public:
    bool reveal(const QUrl& file) override;
    bool openFolder(const QUrl& folder) override;
};

} // namespace harlune
