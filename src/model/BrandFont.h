#pragma once
// The brand font, Syne Bold ("Syne-Bold.ttf" in the application's resources, with its SIL Open
// Font License beside it in resources/fonts/). It is registered once per process, the first time
// anything asks for it; the flag is set before the font is looked for, so a missing font is never
// looked for again and a failed registration is not retried.
//
// Main thread only.

#include "model/FontRegistrar.h"

namespace harlune::BrandFont {

inline constexpr char resourceName[] = "Syne-Bold";
inline constexpr char resourceExtension[] = "ttf";

// Registers the brand font through `registrar` unless this process already tried.
void registerIfNeeded(FontRegistrar& registrar);
// The same through the production registrar (Qt's font database).
void registerIfNeeded();

// True once this process has tried to register the font.
bool didRegister();

// Clears the process-wide flag, so a test can show the first registration again.
void resetForTesting();

} // namespace harlune::BrandFont
