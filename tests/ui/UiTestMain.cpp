// The view tests need a GUI application; this main() takes precedence over the shared one.
// They run on the offscreen platform, so no display is needed, and draw the standard controls in
// the application's own style.

#include "ui/ControlStyle.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    QApplication::setStyle(new harlune::ControlStyle);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
