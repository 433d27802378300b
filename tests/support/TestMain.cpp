// Shared entry point of the test executables: a QCoreApplication exists for every test, so code
// that posts to the main thread or uses Qt's event loop works as in the application. A test
// executable that needs a GUI application defines its own main(), which takes precedence.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
