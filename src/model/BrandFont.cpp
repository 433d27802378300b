/*
 * One process-wide flag guards both overloads, and the one without arguments delegates with a
 * registrar built just for the call, so whichever runs first spends the single attempt until
 * `resetForTesting` clears it.
 */
#include "model/BrandFont.h"

namespace harlune::BrandFont {

namespace {

bool registered = false;

} // namespace

void registerIfNeeded(FontRegistrar& registrar) {
    if (registered) {
        return;
    }
    registered = true;
    const std::optional<QString> path = registrar.findFontResource(
        QString::fromLatin1(resourceName), QString::fromLatin1(resourceExtension));
    if (!path) {
        return;
    }
    (void)registrar.registerFont(*path);
}

void registerIfNeeded() {
    QtFontRegistrar registrar;
    registerIfNeeded(registrar);
}

bool didRegister() {
    return registered;
}

void resetForTesting() {
    registered = false;
}

} // namespace harlune::BrandFont
