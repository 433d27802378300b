/*
 * Checks the rules that choose an input from a device list and give it a short label. Name
 * recognition comes first, as both the USB choice and the label depend on it. resolve() then
 * combines the choice with the user's microphone preference into a source kind, an optional UID
 * and a label. The rules work on plain values, so the tests need no audio hardware. The final
 * tests cover the text form of the source kind and the equality and hashing of device records.
 */
#include "audio/AudioInputSelection.h"
#include "audio/AudioInputSourceKind.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace harlune {
namespace {

using namespace AudioInputSelection;

// The three helpers differ in their last two values, the USB flag and the built-in flag. other()
// sets neither.
AudioInputDeviceInfo usb(const char* uid, const char* name) {
    return {QString::fromUtf8(uid), QString::fromUtf8(name), true, false};
}
AudioInputDeviceInfo builtIn(const char* uid, const char* name = "Built-in Microphone") {
    return {QString::fromUtf8(uid), QString::fromUtf8(name), false, true};
}
AudioInputDeviceInfo other(const char* uid, const char* name) {
    return {QString::fromUtf8(uid), QString::fromUtf8(name), false, false};
}

TEST(AudioInputSelection, RecognisesTheMixerByName) {
    struct Case {
        const char* name;
        bool isMixer;
    };
    // A match needs "a9" together with at least one of the other two words. Letter case is
    // ignored, and the words may be separated or in a different order.
    const Case cases[] = {
        {"DJM-A9", true},
        {"pioneer djm a9", true},
        {"PIONEER A9 Mixer", true},
        {"Dj Djm-A9 Output", true},
        {"Pioneer DDJ-1000", false}, // pioneer without a9
        {"DJM-900NXS2", false},      // djm without a9
        {"Line In A9", false},       // a9 without pioneer or djm
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPioneerMixerName(QString::fromUtf8(c.name)), c.isMixer) << c.name;
    }
}

// In the first list the mixer comes last and still wins, so position decides only when no mixer is
// present. In the third list a device with a matching name is passed over because it lacks the USB
// flag.
TEST(AudioInputSelection, PrefersTheMixerThenTheFirstUSBDevice) {
    EXPECT_EQ(preferredUSBDevice({builtIn("b"), usb("u1", "Scarlett"), usb("m", "DJM-A9")}),
              usb("m", "DJM-A9"));
    EXPECT_EQ(preferredUSBDevice({builtIn("b"), usb("u1", "Scarlett"), usb("u2", "Zoom")}),
              usb("u1", "Scarlett"));
    EXPECT_EQ(preferredUSBDevice({builtIn("b"), other("o", "DJM-A9 over network")}), std::nullopt);
}

// The built-in microphone wins from the last position. Without one, a device that is neither USB
// nor built-in is taken, and a list of USB devices alone gives no result.
TEST(AudioInputSelection, PrefersABuiltInMicrophoneThenAnyNonUSBDevice) {
    EXPECT_EQ(
        preferredMicrophoneDevice({usb("u", "Scarlett"), other("o", "Loopback"), builtIn("b")}),
        builtIn("b"));
    EXPECT_EQ(preferredMicrophoneDevice({usb("u", "Scarlett"), other("o", "Loopback")}),
              other("o", "Loopback"));
    EXPECT_EQ(preferredMicrophoneDevice({usb("u", "Scarlett")}), std::nullopt);
}

TEST(AudioInputSelection, ShortDisplayNames) {
    struct Case {
        const char* what;
        AudioInputDeviceInfo device;
        const char* label;
    };
    // The mixer name is tested before the built-in flag, and a built-in device is labelled
    // "Microphone" whatever its own name. An empty name is handled differently by type: a USB
    // device keeps it, while another device falls back to "Microphone".
    const Case cases[] = {
        {"mixer on USB", usb("m", "Pioneer DJM-A9"), "DJM-A9"},
        {"mixer name wins over built-in", builtIn("b", "DJM-A9 internal"), "DJM-A9"},
        {"built-in", builtIn("b", "Built-in Audio Analog Stereo"), "Microphone"},
        {"plain USB interface keeps its name", usb("u", "Scarlett 2i2"), "Scarlett 2i2"},
        {"USB without a name stays empty", usb("u", ""), ""},
        {"other without a name", other("o", ""), "Microphone"},
        {"other with a name", other("o", "Loopback"), "Loopback"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortDisplayName(c.device), QString::fromUtf8(c.label)) << c.what;
    }
}

TEST(AudioInputSelection, ResolvesThePreferenceAgainstTheList) {
    using Kind = AudioInputSourceKind;
    struct Case {
        const char* what;
        std::vector<AudioInputDeviceInfo> devices;
        bool preferMicrophone;
        ResolvedAudioInput expected;
    };
    const std::vector<AudioInputDeviceInfo> mixerAndBuiltIn{usb("mixer", "DJM-A9"), builtIn("mic")};
    // Preferring the microphone never falls back to USB: with a USB device alone, the result is
    // the microphone kind without a UID. In the other direction there is a fallback, as the last
    // row shows: with no USB device present, the nameless device is chosen and its UID is kept.
    const Case cases[] = {
        {"mixer wins", mixerAndBuiltIn, false, {Kind::usb, QString("mixer"), "DJM-A9"}},
        {"microphone preferred",
         mixerAndBuiltIn,
         true,
         {Kind::microphone, QString("mic"), "Microphone"}},
        {"empty list", {}, false, {Kind::microphone, std::nullopt, "Microphone"}},
        {"only USB but microphone preferred",
         {usb("u", "Scarlett")},
         true,
         {Kind::microphone, std::nullopt, "Microphone"}},
        {"plain USB under its own name",
         {builtIn("mic"), usb("u", "Scarlett 2i2")},
         false,
         {Kind::usb, QString("u"), "Scarlett 2i2"}},
        {"nameless other device",
         {other("o", "")},
         false,
         {Kind::microphone, QString("o"), "Microphone"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve(c.devices, c.preferMicrophone), c.expected) << c.what;
    }
}

TEST(AudioInputSourceKind, RawValuesRoundTripAndOthersAreRejected) {
    for (const auto kind : {AudioInputSourceKind::microphone, AudioInputSourceKind::usb}) {
        EXPECT_EQ(audioInputSourceKindFromRawValue(rawValue(kind)), kind);
    }
    EXPECT_EQ(rawValue(AudioInputSourceKind::usb), QStringLiteral("usb"));
    EXPECT_EQ(rawValue(AudioInputSourceKind::microphone), QStringLiteral("microphone"));
    // Parsing is exact, so a different letter case is rejected rather than corrected.
    EXPECT_EQ(audioInputSourceKindFromRawValue(u"USB"), std::nullopt);
    EXPECT_EQ(audioInputSourceKindFromRawValue(u""), std::nullopt);
}

TEST(AudioInputDeviceInfo, EqualityAndHashingTakeEveryField) {
    const AudioInputDeviceInfo base = usb("u", "Scarlett");
    std::unordered_set<AudioInputDeviceInfo> set{base};
    // The lookup uses a separately built record, which is found only if equal records also have
    // equal hashes. The copy below differs in a single flag, enough to make it a different key.
    EXPECT_TRUE(set.contains(usb("u", "Scarlett")));
    AudioInputDeviceInfo changed = base;
    changed.isBuiltIn = true;
    EXPECT_NE(changed, base);
    EXPECT_FALSE(set.contains(changed));
}

} // namespace
} // namespace harlune
