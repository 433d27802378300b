/*
 * Checks how the bytes of a JSON message become one typed kind. Decoding has three outcomes:
 * nothing when the bytes aren't an object with a string type, Unsupported with that type's text
 * when the type is unknown or its data doesn't fit, and otherwise the matching kind. A table
 * compares whole kinds for most types, while bootstrap data, kept as JSON bytes, has its own test
 * because its member order may vary.
 */
#include "show/ShowUpdateMessage.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using Message = ShowUpdateMessage;

std::optional<Message> decoded(const char* text) {
    return Message::decode(QByteArray(text));
}

TEST(ShowUpdateMessageTest, EveryKindAndItsMalformedForms) {
    struct Case {
        const char* name;
        const char* message;
        Message::Kind expected;
    };
    // How strict decoding is depends on the type. A show change is still reported when its
    // revision is unusable, just without the number: 7 and 7.0 both give 7, while "7", 7.5 and
    // 1e19 give none. A force drop needs a real true or false, since guessing from "true" or 1
    // could switch it the wrong way, so those become Unsupported. Type names match exactly,
    // including letter case and blanks, and Unsupported keeps the text as it was received.
    const Case cases[] = {
        {"control state", R"({"type":"control_state","data":{"mode":"party"}})",
         Message::ControlState{QJsonObject{{"mode", "party"}}}},
        {"control state without data", R"({"type":"control_state"})",
         Message::Unsupported{"control_state"}},
        {"control state with array data", R"({"type":"control_state","data":[]})",
         Message::Unsupported{"control_state"}},
        {"show snapshot", R"({"type":"show_snapshot","data":{}})", Message::ShowSnapshot{}},
        {"show snapshot with null data", R"({"type":"show_snapshot","data":null})",
         Message::Unsupported{"show_snapshot"}},
        {"show changed without data", R"({"type":"show_changed"})", Message::ShowChanged{}},
        {"show changed with revision", R"({"type":"show_changed","data":{"revision":7}})",
         Message::ShowChanged{7}},
        {"show changed with revision written 7.0",
         R"({"type":"show_changed","data":{"revision":7.0}})", Message::ShowChanged{7}},
        {"show changed with revision as text", R"({"type":"show_changed","data":{"revision":"7"}})",
         Message::ShowChanged{}},
        {"show changed with fractional revision",
         R"({"type":"show_changed","data":{"revision":7.5}})", Message::ShowChanged{}},
        {"show changed with revision beyond 64 bits",
         R"({"type":"show_changed","data":{"revision":1e19}})", Message::ShowChanged{}},
        {"show changed with array data", R"({"type":"show_changed","data":[7]})",
         Message::ShowChanged{}},
        {"shared catalog changed ignores a revision",
         R"({"type":"shared_catalog_changed","data":{"revision":7}})", Message::ShowChanged{}},
        {"force drop on", R"({"type":"force_drop","data":{"active":true}})",
         Message::ForceDrop{true}},
        {"force drop off", R"({"type":"force_drop","data":{"active":false}})",
         Message::ForceDrop{false}},
        {"force drop without active", R"({"type":"force_drop","data":{}})",
         Message::Unsupported{"force_drop"}},
        {"force drop with active as text", R"({"type":"force_drop","data":{"active":"true"}})",
         Message::Unsupported{"force_drop"}},
        {"force drop with active as 1", R"({"type":"force_drop","data":{"active":1}})",
         Message::Unsupported{"force_drop"}},
        {"shift lighting ignores data", R"({"type":"shift_lighting_only","data":5})",
         Message::ShiftLighting{}},
        {"shift colour scheme", R"({"type":"shift_color_scheme"})", Message::ShiftColorScheme{}},
        {"bootstrap with string data", R"({"type":"bootstrap","data":"x"})",
         Message::Unsupported{"bootstrap"}},
        {"bootstrap with number data", R"({"type":"bootstrap","data":1})",
         Message::Unsupported{"bootstrap"}},
        {"bootstrap with null data", R"({"type":"bootstrap","data":null})",
         Message::Unsupported{"bootstrap"}},
        {"bootstrap without data", R"({"type":"bootstrap"})", Message::Unsupported{"bootstrap"}},
        {"type in other letter case", R"({"type":"Show_Changed"})",
         Message::Unsupported{"Show_Changed"}},
        {"type with blanks", R"({"type":" force_drop","data":{"active":true}})",
         Message::Unsupported{" force_drop"}},
        {"unknown type", R"({"type":"hello"})", Message::Unsupported{"hello"}},
        {"other members change nothing",
         R"({"id":9,"type":"force_drop","data":{"active":true},"extra":{"type":"x"}})",
         Message::ForceDrop{true}},
    };
    for (const Case& c : cases) {
        const std::optional<Message> message = decoded(c.message);
        // Stops before an empty optional is dereferenced below.
        ASSERT_TRUE(message.has_value()) << c.name;
        // Comparing the variants checks both which kind it is and its contents, so a ShowChanged
        // without a revision differs from one with revision 7.
        EXPECT_EQ(message->kind, c.expected) << c.name;
    }
}

TEST(ShowUpdateMessageTest, BootstrapDataComesBackAsCompactJson) {
    for (const char* data : {R"({"shows":[{"id":"a"}], "n":1.5})", R"([1,{"a":null}])",
                             R"({"shows":[{"\ufeffid":"\ufeffa"}]})"}) {
        const QByteArray message = QByteArray(R"({"type":"bootstrap","data":)") + data + "}";
        const std::optional<Message> decodedMessage = Message::decode(message);
        ASSERT_TRUE(decodedMessage.has_value()) << data;
        // get_if gives null when another kind is held, so an Unsupported result fails the next
        // assertion instead of throwing.
        const auto* bootstrap = std::get_if<Message::Bootstrap>(&decodedMessage->kind);
        ASSERT_NE(bootstrap, nullptr) << data;
        // Member order is free; the text is compact and reads back to the same value.
        EXPECT_FALSE(bootstrap->data.contains(' ') || bootstrap->data.contains('\n'));
        EXPECT_EQ(QJsonDocument::fromJson(bootstrap->data), QJsonDocument::fromJson(data));
    }
}

// Unsupported needs a type text to carry, so input without one gives no message: broken JSON, a
// root that isn't an object, or a type that is missing, null or a number. An array around a valid
// message isn't unwrapped.
TEST(ShowUpdateMessageTest, BytesThatAreNotAnEnvelopeGiveNothing) {
    const char* cases[] = {
        "",
        "{not json",
        "{}",
        R"([{"type":"show_changed"}])",
        R"({"type":5})",
        R"({"type":null})",
        R"({"data":{}})",
        R"("show_changed")",
        "true",
    };
    for (const char* message : cases) {
        EXPECT_EQ(decoded(message), std::nullopt) << message;
    }
}

} // namespace
} // namespace harlune
