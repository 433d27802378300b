/*
 * Checks a result type that holds either a value or an error, using a lookup whose two error enums
 * share one variant.
 */
#include "core/Expected.h"

#include <QString>

#include <variant>

#include <gtest/gtest.h>

namespace harlune {
namespace {

enum class FirstError { broken };
enum class SecondError { missing };
using EitherError = std::variant<FirstError, SecondError>;

Expected<QString, EitherError> lookUp(int which) {
    if (which == 1) {
        return unexpected(FirstError::broken); // converts into the variant
    }
    if (which == 2) {
        return unexpected(SecondError::missing);
    }
    return QStringLiteral("found");
}

TEST(Expected, HoldsAValueOrAnErrorThatConvertsIntoAWiderOne) {
    const auto found = lookUp(0);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, "found");
    // The arrow reaches the held string itself, whose size is 5.
    EXPECT_EQ(found->size(), 5);

    const auto broken = lookUp(1);
    ASSERT_FALSE(broken);
    // The variant compares both the alternative and its value, so this also proves which error
    // type was stored.
    EXPECT_EQ(broken.error(), EitherError{FirstError::broken});
    EXPECT_EQ(broken.valueOr(QStringLiteral("fallback")), "fallback");
    EXPECT_EQ(lookUp(2).error(), EitherError{SecondError::missing});
    // Equality covers errors as well as values.
    EXPECT_EQ(lookUp(1), lookUp(1));
    EXPECT_NE(lookUp(0), lookUp(2));
}

} // namespace
} // namespace harlune
