#pragma once
// What this build is: the identifier of the cloud API version it was made against, 40
// lower-case hexadecimal digits fixed when the build is configured. It is compared with what the
// cloud announces to tell the operator of a newer build, and never sent.

#include <QString>

namespace harlune::BuildIdentity {

QString apiVersionIdentifier();

} // namespace harlune::BuildIdentity
