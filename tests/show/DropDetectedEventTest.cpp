// The stored form of a detected drop.

#include "show/DropDiagnostics.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace harlune {
namespace {

// Pins the stored JSON of a detected drop from both ends: the exact compact text written, and the
// objects the reader refuses.
TEST(DropDetectedEvent, RoundTripsThroughItsJsonObject) {
    const DropDetectedEvent event{12.5, 12.25, QStringLiteral("classical")};
    const QJsonObject object = event.toJson();
    EXPECT_EQ(QJsonDocument(object).toJson(QJsonDocument::Compact),
              R"({"emittedAt":12.5,"proposalAt":12.25,"source":"classical"})");
    EXPECT_EQ(DropDetectedEvent::fromJson(object), event);
}

TEST(DropDetectedEvent, NeedsEveryKeyOfItsKind) {
    // Only one key is bad per object: emittedAt is absent, proposalAt is a string, source is null.
    // A refusal can therefore be blamed on that key.
    const char* objects[] = {
        R"({"proposalAt": 1, "source": "a"})",
        R"({"emittedAt": 1, "proposalAt": "1", "source": "a"})",
        R"({"emittedAt": 1, "proposalAt": 1, "source": null})",
    };
    for (const char* json : objects) {
        SCOPED_TRACE(json);
        EXPECT_EQ(DropDetectedEvent::fromJson(QJsonDocument::fromJson(json).object()),
                  std::nullopt);
    }
}

} // namespace
} // namespace harlune
