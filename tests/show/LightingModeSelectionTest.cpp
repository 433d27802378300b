/*
 * Checks a lighting mode choice, made of a start mode, an optional next mode and a blend amount,
 * in each form it takes. A slider position becomes a choice through at and goes back through
 * position, label turns the choice into display text, and controlFields turns it into JSON. These
 * lookups work against a list of modes, and energyModes filters and sorts such a list. The helpers
 * mode, blend and ids keep the tables short.
 */
#include "show/LightingModeSelection.h"

#include <QJsonValue>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace harlune {
namespace {

// The key copies the id and the mode is shared, so tests of energyModes override just the fields
// they are about. Without a label, the upper-cased id stands in.
LightingModeOption mode(const char* id, std::int64_t orderIndex, const char* label = nullptr) {
    LightingModeOption option;
    option.id = QString::fromUtf8(id);
    option.key = option.id;
    option.label = label != nullptr ? QString::fromUtf8(label) : option.id.toUpper();
    option.orderIndex = orderIndex;
    option.shared = true;
    return option;
}

// The amount is stored as given, out of range or NaN included, which lets the tests reach the
// handling of such values.
LightingModeSelection blend(const char* from, std::optional<const char*> to, double amount) {
    return {QString::fromUtf8(from),
            to ? std::optional<QString>(QString::fromUtf8(*to)) : std::nullopt, amount};
}

QStringList ids(const QList<LightingModeOption>& modes) {
    QStringList out;
    for (const LightingModeOption& option : modes) {
        out.append(option.id);
    }
    return out;
}

TEST(LightingModeSelectionTest, ControlFieldsCarryTheChoiceUnclamped) {
    const QJsonObject plain = blend("party", std::nullopt, 0).controlFields();
    EXPECT_EQ(plain.value("mode"), QJsonValue("party"));
    // QJsonObject::value gives Undefined for a missing key, and isNull is false for that. This
    // therefore proves that "mode_to" is present with an explicit null.
    EXPECT_TRUE(plain.value("mode_to").isNull());
    EXPECT_EQ(plain.value("mode_lerp"), QJsonValue(0.0));
    EXPECT_EQ(plain.size(), 3);

    // An amount of 1.5 goes out unchanged, although label treats anything beyond 1 as a full
    // blend.
    const QJsonObject blended = blend("chill", "party", 1.5).controlFields();
    EXPECT_EQ(blended.value("mode_to"), QJsonValue("party"));
    EXPECT_EQ(blended.value("mode_lerp").toDouble(), 1.5);
}

// The higher mode is the one with the larger orderIndex, and the percentage is its share, not the
// progress of the blend. From b to a at 0.25, b still holds 1 - 0.25, hence "75% Party". The
// amount 0.125 is exact in binary, so 12.5 is a true half and rounds to 13.
TEST(LightingModeSelectionTest, LabelNamesTheHigherModeWithItsShare) {
    const QList<LightingModeOption> modes = {mode("a", 1, "Chill"), mode("b", 2, "Party")};
    struct Case {
        const char* name;
        LightingModeSelection selection;
        const char* expected;
    };
    const Case cases[] = {
        {"quarter toward the higher mode", blend("a", "b", 0.25), "25% Party"},
        {"quarter toward the lower mode names the start", blend("b", "a", 0.25), "75% Party"},
        {"halves round away from zero", blend("a", "b", 0.125), "13% Party"},
        {"full blend is the next mode", blend("a", "b", 1), "Party"},
        {"beyond full is the next mode", blend("a", "b", 3), "Party"},
        {"no blend is the start mode", blend("a", "b", 0), "Chill"},
        {"negative blend is the start mode", blend("a", "b", -0.5), "Chill"},
        {"NaN blend is the start mode", blend("a", "b", std::numeric_limits<double>::quiet_NaN()),
         "Chill"},
        {"next mode not in the list", blend("a", "zzz", 0.5), "Chill"},
        {"plain mode", blend("b", std::nullopt, 0), "Party"},
        {"absent blackout", blend("blackout", std::nullopt, 0), "Blackout"},
        {"absent other id reads as itself", blend("ghost", std::nullopt, 0), "ghost"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.selection.label(modes), QString::fromUtf8(c.expected)) << c.name;
    }
}

// The absent start has no orderIndex to compare, yet it must rank above -2. It is therefore the
// one named, with the remaining 75%.
TEST(LightingModeSelectionTest, LabelTowardALowerModeFromAnAbsentIdUsesTheId) {
    const QList<LightingModeOption> modes = {mode("low", -2, "Low")};
    EXPECT_EQ(blend("ghost", "low", 0.25).label(modes), "75% ghost");
}

class ThreeModes : public ::testing::Test {
protected:
    const QList<LightingModeOption> modes = {mode("a", 1), mode("b", 2), mode("c", 3)};
};

// The whole part of a position picks the start and the fraction is the blend: 1.25 is stop 1, b,
// and a quarter of the way to c. A whole position has no next mode. Finite positions clamp to the
// ends, but infinity goes to the first stop, not the last.
TEST_F(ThreeModes, AtTurnsSliderPositionsIntoChoices) {
    struct Case {
        const char* name;
        double position;
        LightingModeSelection expected;
    };
    const Case cases[] = {
        {"between two stops", 1.25, blend("b", "c", 0.25)},
        {"on the last stop", 2, blend("c", std::nullopt, 0)},
        {"past the end", 7, blend("c", std::nullopt, 0)},
        {"before the start", -3, blend("a", std::nullopt, 0)},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), blend("a", std::nullopt, 0)},
        {"infinity", std::numeric_limits<double>::infinity(), blend("a", std::nullopt, 0)},
        {"minus infinity", -std::numeric_limits<double>::infinity(), blend("a", std::nullopt, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LightingModeSelection::at(c.position, modes), c.expected) << c.name;
    }
}

// A forward blend adds its amount to the index of the start: 1 + 0.25. A backward blend leaves the
// knob on its start, so b to a at 0.5 gives 1.0 and not 0.5. With the start absent from the list
// there is no position at all.
TEST_F(ThreeModes, PositionPlacesTheKnob) {
    EXPECT_EQ(blend("b", "c", 0.25).position(modes), 1.25);
    EXPECT_EQ(blend("b", "a", 0.5).position(modes), 1.0);
    EXPECT_EQ(blend("c", "a", 0.5).position(modes), 2.0);
    EXPECT_EQ(blend("ghost", std::nullopt, 0).position(modes), std::nullopt);
    EXPECT_EQ(blend("a", std::nullopt, 0).position({}), std::nullopt);
}

TEST_F(ThreeModes, PositionInvertsAt) {
    // Steps of 0.125 add up exactly in binary, so the loop does reach 2 and the comparison needs
    // no tolerance.
    for (double position = 0; position <= 2; position += 0.125) {
        EXPECT_EQ(LightingModeSelection::at(position, modes).position(modes), position);
    }
}

// A single mode leaves nothing to blend towards, so 0.5 still gives amount 0. With no modes the
// choice falls back to the id "blackout", which label can name without a list.
TEST(LightingModeSelectionTest, AtOverOneOrNoModes) {
    const QList<LightingModeOption> one = {mode("solo", 0)};
    for (double position : {-1.0, 0.0, 0.5, 1.0, 9.0}) {
        EXPECT_EQ(LightingModeSelection::at(position, one), blend("solo", std::nullopt, 0));
    }
    EXPECT_EQ(LightingModeSelection::at(0.5, {}), blend("blackout", std::nullopt, 0));
}

// A mode stays if it is shared or has a global parent, and if its energy key is catalogued. The
// coreKey, when set, replaces the key: "core" stays through it and "core-other" is lost by it.
// Matching is case-sensitive, so "Party" fails. The survivors sort by orderIndex, then label,
// where "Zebra" precedes "apple" because capitals have lower code points.
TEST(LightingModeSelectionTest, EnergyModesKeepCataloguedEnergyKeysInOrder) {
    LightingModeOption showOnly = mode("show-party", 0);
    showOnly.key = "party";
    showOnly.shared = false;
    LightingModeOption parented = mode("parented", 4, "Parented");
    parented.key = "chill";
    parented.shared = false;
    parented.globalParentId = "g1";
    LightingModeOption viaCoreKey = mode("core", 1, "Core");
    viaCoreKey.key = "custom";
    viaCoreKey.coreKey = "party";
    LightingModeOption coreKeyWins = mode("core-other", 1, "Other");
    coreKeyWins.key = "party";
    coreKeyWins.coreKey = "custom";
    LightingModeOption capital = mode("capital", 1, "Capital");
    capital.key = "Party";
    LightingModeOption lower = mode("lower", 2, "apple");
    lower.key = "stroby";
    LightingModeOption upper = mode("upper", 2, "Zebra");
    upper.key = "twinkle";
    LightingModeOption blackout = mode("blackout", -1, "Blackout");
    blackout.key = "blackout";

    const QList<LightingModeOption> energy = LightingModeSelection::energyModes(
        {showOnly, parented, viaCoreKey, coreKeyWins, capital, lower, upper, blackout});
    EXPECT_EQ(ids(energy), QStringList({"core", "upper", "lower", "parented"}));
}

// The order indexes are equal, so labels alone decide. Without normalising, the plain e that opens
// the decomposed label would sort before é and swap the first two results.
TEST(LightingModeSelectionTest, EnergyModesOrderLabelsByCodePointAfterNormalising) {
    LightingModeOption decomposed = mode("decomposed", 1, "e\u0301b");
    decomposed.key = "party";
    LightingModeOption precomposed = mode("precomposed", 1, "\u00e9a");
    precomposed.key = "chill";
    LightingModeOption astral = mode("astral", 1, "\U0001F600");
    astral.key = "twinkle";
    LightingModeOption privateUse = mode("private", 1, "\uE000");
    privateUse.key = "stroby";
    const QList<LightingModeOption> energy =
        LightingModeSelection::energyModes({astral, decomposed, privateUse, precomposed});
    // "éa" < "éb" once both are composed; U+E000 sorts before U+1F600 although its UTF-16 unit
    // is larger than the surrogate's.
    EXPECT_EQ(ids(energy), QStringList({"precomposed", "decomposed", "private", "astral"}));
}

} // namespace
} // namespace harlune
