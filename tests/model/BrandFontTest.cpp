// The brand font registers once per process, never looks again after a miss, and is really in
// the resources with its licence.

#include "model/BrandFont.h"
#include "support/FakeModelSeams.h"

#include <QFile>
#include <QFontDatabase>

#include <gtest/gtest.h>

namespace harlune {
namespace {

// Drives BrandFont's process-wide registration state, first through a counting registrar that
// records look-ups and registrations, then through the Qt registrar and the compiled-in resources.
// That state outlives a single test, so the fixture resets it both before and after each one;
// otherwise a later test would find the attempt already made and its own registrar untouched. A
// call looks the file up first and registers only a path it was given, so the two recorded lists
// show how far it got.
class BrandFontTest : public ::testing::Test {
protected:
    void SetUp() override { BrandFont::resetForTesting(); }
    void TearDown() override { BrandFont::resetForTesting(); }
};

TEST_F(BrandFontTest, ManyCallsRegisterTheFontOnce) {
    test::CountingFontRegistrar registrar;
    EXPECT_FALSE(BrandFont::didRegister());
    for (int i = 0; i < 5; ++i) {
        BrandFont::registerIfNeeded(registrar);
    }
    EXPECT_TRUE(BrandFont::didRegister());
    EXPECT_EQ(registrar.lookUps, QStringList{"Syne-Bold.ttf"});
    EXPECT_EQ(registrar.registered, QStringList{":/fonts/Syne-Bold.ttf"});
}

TEST_F(BrandFontTest, AMissingFontIsNeverLookedForAgain) {
    test::CountingFontRegistrar registrar;
    registrar.hasFont = false;
    BrandFont::registerIfNeeded(registrar);
    registrar.hasFont = true; // even if it turned up later
    BrandFont::registerIfNeeded(registrar);
    EXPECT_EQ(registrar.lookUps.size(), 1);
    EXPECT_TRUE(registrar.registered.isEmpty());
    // True although nothing was registered: the flag says that the attempt was made, not that a
    // font was found.
    EXPECT_TRUE(BrandFont::didRegister());
}

TEST_F(BrandFontTest, AFailedRegistrationIsIgnoredAndNotRetried) {
    test::CountingFontRegistrar registrar;
    registrar.registrationSucceeds = false;
    BrandFont::registerIfNeeded(registrar);
    BrandFont::registerIfNeeded(registrar);
    EXPECT_EQ(registrar.registered.size(), 1);
}

TEST_F(BrandFontTest, TheResourceHoldsSyneBoldWithItsLicence) {
    QtFontRegistrar registrar;
    const std::optional<QString> path = registrar.findFontResource("Syne-Bold", "ttf");
    ASSERT_TRUE(path.has_value()) << "the font is compiled into the model library";
    EXPECT_EQ(registrar.findFontResource("Missing", "ttf"), std::nullopt);

    const int id = QFontDatabase::addApplicationFont(*path);
    // Qt returns -1 when it cannot load a font, and the queries below need a valid id.
    ASSERT_GE(id, 0);
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains("Syne"));
    EXPECT_TRUE(QFontDatabase::styles("Syne").contains("Bold"));
    // Application fonts belong to the whole process. Left in place, this one would let the
    // production registration test find the family even if its own call had done nothing.
    QFontDatabase::removeApplicationFont(id);

    QFile licence(":/fonts/OFL.txt");
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    EXPECT_TRUE(licence.readAll().contains("SIL OPEN FONT LICENSE Version 1.1"));
}

TEST_F(BrandFontTest, TheProductionRegistrationMakesTheFamilyAvailable) {
    BrandFont::registerIfNeeded();
    EXPECT_TRUE(BrandFont::didRegister());
    EXPECT_TRUE(QFontDatabase::families().contains("Syne"));
}

} // namespace
} // namespace harlune
