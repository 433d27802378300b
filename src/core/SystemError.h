#pragma once
// The C library's sentence for an errno value, safe to call from any thread.

#include <QString>

namespace harlune {

QString errnoText(int error);

} // namespace harlune
