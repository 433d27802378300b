// Show switching and the show editor link.

#include "model/AppModel.h"

#include "cloud/BridgeServerConfig.h"

namespace harlune {

void AppModel::openEditShow() {
    if (!selectedShowId_) {
        return;
    }
    const std::optional<QUrl> editor =
        BridgeServerConfig::showEditorURL(serverURL(), *selectedShowId_);
    if (!editor) {
        return;
    }
    // The opener hands on only http and https addresses with a host, whatever the server is.
    (void)services_.urlOpener->open(*editor);
}

} // namespace harlune
