#pragma once
// The local test cloud dressed as a small working account: the test engine script as the
// harness, one active show "Test show" with four dimmers on each of virtual universes 1 and 2 and
// three lighting modes, two colour themes, and pairing that approves itself at once. Used by the
// standalone test cloud program (scripts/run --local-cloud) and the test of the program itself.

#include <QString>

namespace harlune::test {

class TestCloud;

inline constexpr char testShowId[] = "test-show";

// Installs the documents on `cloud` (before or after it started). `engineScript` is the test
// engine script's text. `universes` above 2 adds four more dimmers on each further virtual
// universe, for runs that weigh the bridge with more output.
void serveTestShow(TestCloud& cloud, const QString& engineScript, int universes = 2);

} // namespace harlune::test
