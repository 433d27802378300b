#include "core/SystemError.h"

#include <cstring>

namespace harlune {

QString errnoText(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not live in `buffer`.
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

} // namespace harlune
