#pragma once
// Makes the brand font available as the application would, so screens, measurements and shots
// use it (the model's registrar in the test harness only counts). Needs a QGuiApplication.

#include "model/FontRegistrar.h"

#include <gtest/gtest.h>

namespace harlune::test {

inline void registerBrandFontForShots() {
    static const bool registered = [] {
        QtFontRegistrar registrar;
        const std::optional<QString> path =
            registrar.findFontResource(QStringLiteral("Syne-Bold"), QStringLiteral("ttf"));
        return path && registrar.registerFont(*path);
    }();
    EXPECT_TRUE(registered) << "the brand font is compiled into the model library";
}

} // namespace harlune::test
