#pragma once
// Whether the private Secret Service that scripts/services/secret-service.sh starts for the tests
// (an unlocked gnome-keyring-daemon on a private session bus) can be used.

#include <QString>

namespace harlune::test {

// Empty when a Secret Service answers on the session bus; otherwise the reason and what to do,
// for a test failure.
QString secretServiceProblem();

} // namespace harlune::test
