/*
 * Exercises the steps that prepare an input device for capture: find it by UID or take the
 * default, bring its sample rate to the output's where the two share a clock, then bind it to a
 * record stream. Fake hardware, a manual clock and a manual run loop stand in for the system, so
 * waits for a rate change take no real time. A failure in an earlier step ends the sequence with
 * an error value and leaves the stream unbound. The last tests cover the capture format, which is
 * read without binding anything, and the error texts.
 */
#include "audio/AudioInputDeviceConfigurator.h"
#include "audio/AudioOutputClockPolicy.h"
#include "support/FakeAudioHardware.h"
#include "support/ManualRunLoop.h"

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::FakeAudioHardware;
using test::FakeRecordStream;
using test::fakeSource;
using namespace AudioInputDeviceConfigurator;

constexpr AudioDeviceID kBuiltIn = 10;
constexpr AudioDeviceID kUSB = 20;

// Gives each test a built-in and a USB input, both at 44100 Hz, against a 48000 Hz output. The
// mismatch is deliberate: aligning the built-in input must write a rate, while the USB input must
// keep its own.
class AudioInputDeviceConfiguratorTest : public ::testing::Test {
protected:
    AudioInputDeviceConfiguratorTest() {
        hardware.addSource(fakeSource(kBuiltIn, "builtin", "Built-in Microphone", "pci", 2, 44100));
        hardware.addSource(fakeSource(kUSB, "usb", "USB Mic", "usb", 1, 44100));
        hardware.setDefaultInput(kBuiltIn);
        hardware.setDefaultOutput(AudioOutputRecord{"speakers", 48000});
    }

    Environment environment() { return Environment{hardware, clock, runLoop}; }
    // The device must have been added to the fixture's hardware, because the lookup result is
    // dereferenced without a check.
    double rateOf(AudioDeviceID device) { return hardware.source(device)->sampleRate; }

    // The clock has to be declared first. Members are initialised in declaration order, and both
    // the run loop and the hardware are handed this clock when they are built.
    test::ManualClock clock;
    test::ManualRunLoop runLoop{clock};
    FakeAudioHardware hardware{&clock};
    FakeRecordStream stream;
};

TEST(AudioOutputClockPolicy, BuiltInDisplayAndThunderboltFollowTheOutputClock) {
    using T = AudioClockTransport;
    struct Case {
        AudioClockTransport transport;
        const char* name;
        bool follows;
    };
    // Either the transport or the name is enough. The rows with an empty name match by transport
    // alone, while a USB or other device matches when its name contains one of the display names,
    // whatever the letter case. "Studio" without "Display" does not match.
    const Case cases[] = {
        {T::builtIn, "Mic", true},
        {T::displayPort, "", true},
        {T::thunderbolt, "", true},
        {T::usb, "Mic", false},
        {T::other, "Mic", false},
        {T::usb, "Desk STUDIO DISPLAY Mic", true},
        {T::other, "Pro Display XDR", true},
        {T::other, "Studio Monitor", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioOutputClockPolicy::followsOutputClock(c.transport, c.name), c.follows)
            << c.name;
    }
}

TEST_F(AudioInputDeviceConfiguratorTest, AlignsInputsThatFollowTheOutputClock) {
    struct Case {
        const char* what;
        AudioDeviceID device;
        double inputRate;
        double outputRate;
        std::vector<std::pair<double, double>> ranges;
        std::optional<double> written; // the rate written, if any
        std::optional<AudioInputDeviceError> error;
    };
    // The tolerance lies between 0.4 and 0.6 Hz, both for comparing the two rates and for matching
    // a range. With a range at 47999.6 the difference is 0.4, so the switch goes ahead, and the
    // value written is the output's 48000 rather than the range's own. In the row at 48000.4 Hz
    // the rates already count as equal, so the lack of a 48000 range raises no error. A rate of 0
    // means unknown and leads to neither a write nor an error.
    const Case cases[] = {
        {"built-in switched to the output rate",
         kBuiltIn,
         44100,
         48000,
         {{44100, 44100}, {48000, 48000}},
         48000,
         std::nullopt},
        {"no ranges listed: switched", kBuiltIn, 44100, 48000, {}, 48000, std::nullopt},
        {"output rate not available",
         kBuiltIn,
         44100,
         48000,
         {{44100, 44100}},
         std::nullopt,
         AudioInputDeviceError::inputClockMismatch(44100, 48000)},
        {"range 0.4 Hz below still admits it",
         kBuiltIn,
         44100,
         48000,
         {{47999.6, 47999.6}},
         48000,
         std::nullopt},
        {"range 0.6 Hz below does not",
         kBuiltIn,
         44100,
         48000,
         {{47999.4, 47999.4}},
         std::nullopt,
         AudioInputDeviceError::inputClockMismatch(44100, 48000)},
        {"USB input left alone", kUSB, 44100, 48000, {{48000, 48000}}, std::nullopt, std::nullopt},
        {"0.4 Hz apart counts as equal",
         kBuiltIn,
         48000.4,
         48000,
         {{44100, 44100}},
         std::nullopt,
         std::nullopt},
        {"unknown output rate", kBuiltIn, 44100, 0, {}, std::nullopt, std::nullopt},
        {"unknown input rate", kBuiltIn, 0, 48000, {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New hardware for each case keeps the list of rate writes free of earlier cases. The
        // source record is copied from the fixture, so it keeps its transport and only its rate is
        // replaced.
        FakeAudioHardware fresh{&clock};
        AudioSourceRecord input = *hardware.source(c.device);
        input.sampleRate = c.inputRate;
        fresh.addSource(input);
        fresh.setAvailableRates(c.device, c.ranges);
        fresh.setDefaultOutput(AudioOutputRecord{"speakers", c.outputRate});
        const auto error = alignInputClock(Environment{fresh, clock, runLoop}, c.device);
        EXPECT_EQ(error, c.error);
        if (c.written) {
            // The count is asserted first because the next line indexes the list.
            ASSERT_EQ(fresh.rateWrites().size(), 1u);
            EXPECT_EQ(fresh.rateWrites()[0].second, *c.written);
            EXPECT_EQ(fresh.source(c.device)->sampleRate, *c.written);
        } else {
            EXPECT_TRUE(fresh.rateWrites().empty());
        }
    }
}

TEST_F(AudioInputDeviceConfiguratorTest, DoesNothingWithoutADefaultOutputOrWhenTheServerResamples) {
    // The output is still at 48000 Hz here, so the resampling server alone accounts for the
    // missing write. It is switched off again before the default output is removed, so that the
    // second call tests that condition by itself.
    hardware.setServerResamples(true);
    EXPECT_EQ(alignInputClock(environment(), kBuiltIn), std::nullopt);
    hardware.setServerResamples(false);
    hardware.setDefaultOutput(std::nullopt);
    EXPECT_EQ(alignInputClock(environment(), kBuiltIn), std::nullopt);
    EXPECT_TRUE(hardware.rateWrites().empty());
    EXPECT_EQ(rateOf(kBuiltIn), 44100);
}

TEST_F(AudioInputDeviceConfiguratorTest, WaitsForTheNewRateUntilTheDeadline) {
    struct Case {
        const char* what;
        double settleDelay;
        std::optional<AudioInputDeviceError> error;
        bool reachedTheDeadline;
    };
    // The wait gives up after 1.5 s. With a delay of 2 s the device still reports 44100 at that
    // point, and this becomes the input rate in the error.
    const Case cases[] = {
        {"reported at once", 0, std::nullopt, false},
        {"reported after 0.5 s", 0.5, std::nullopt, false},
        {"reported after 2 s fails with the rate read at 1.5 s", 2.0,
         AudioInputDeviceError::inputClockMismatch(44100, 48000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAudioHardware fresh{&clock};
        fresh.addSource(fakeSource(kBuiltIn, "builtin", "Built-in", "pci", 2, 44100));
        fresh.setRateSettleDelay(kBuiltIn, c.settleDelay);
        // A new loop makes turns() count this case alone. The clock is shared and keeps running on
        // from case to case, so the wait is measured as a difference from its starting value.
        test::ManualRunLoop loop{clock};
        const double started = clock.now();
        EXPECT_EQ(setNominalSampleRate(Environment{fresh, clock, loop}, 48000, kBuiltIn), c.error);
        const double waited = clock.now() - started;
        if (c.reachedTheDeadline) {
            EXPECT_NEAR(waited, 1.5, 0.021);
        } else {
            // A wait ends on a whole turn of 0.02 s, so it may overshoot the delay by one turn.
            // The margin of 0.021 covers that turn plus rounding. A delay of 0.5 s takes about 25
            // turns.
            EXPECT_NEAR(waited, c.settleDelay, 0.021);
        }
        // The run loop turns in 0.02 s steps while it waits.
        EXPECT_NEAR(loop.turns() * 0.02, waited, 1e-9);
    }
}

TEST_F(AudioInputDeviceConfiguratorTest, ARejectedRateWriteReportsItsStatus) {
    hardware.setRateWriteStatus(kBuiltIn, -50);
    EXPECT_EQ(setNominalSampleRate(environment(), 48000, kBuiltIn),
              AudioInputDeviceError::setDeviceFailed(-50));
    // A refused write returns before the wait begins, so the loop never turns.
    EXPECT_EQ(runLoop.turns(), 0);
    // Through the binding, the status ends the capture start before the device is bound.
    EXPECT_EQ(setInputDevice(environment(), QString("builtin"), stream),
              AudioInputDeviceError::setDeviceFailed(-50));
    EXPECT_EQ(stream.boundDevice(), std::nullopt);
}

TEST_F(AudioInputDeviceConfiguratorTest, BindsTheChosenOrDefaultDevice) {
    EXPECT_EQ(setInputDevice(environment(), QString("usb"), stream), std::nullopt);
    EXPECT_EQ(stream.boundDevice(), kUSB);

    // A second stream is used so that the device bound above cannot be mistaken for the result of
    // this call.
    FakeRecordStream defaultStream;
    EXPECT_EQ(setInputDevice(environment(), std::nullopt, defaultStream), std::nullopt);
    EXPECT_EQ(defaultStream.boundDevice(), kBuiltIn);
    EXPECT_EQ(rateOf(kBuiltIn), 48000); // aligned on the way
}

TEST_F(AudioInputDeviceConfiguratorTest, BindingErrors) {
    // An unknown UID is an error when binding, unlike in captureFormat, which falls back to the
    // default input.
    EXPECT_EQ(setInputDevice(environment(), QString("gone"), stream),
              AudioInputDeviceError::deviceNotFound("gone"));

    // The stream is shared by the steps of this test, so each step restores the setting that the
    // previous one broke. Otherwise the earlier error could hide the one being tested.
    stream.inputUnit = false;
    EXPECT_EQ(setInputDevice(environment(), QString("usb"), stream),
              AudioInputDeviceError::audioUnitUnavailable());

    stream.inputUnit = true;
    // This status comes from the stream's own binding call, not from a rate write, yet both are
    // reported as setDeviceFailed with the status they carry.
    stream.setDeviceStatus = -5;
    EXPECT_EQ(setInputDevice(environment(), QString("usb"), stream),
              AudioInputDeviceError::setDeviceFailed(-5));

    // The built-in input is still at 44100 Hz, since the steps above never reached its alignment.
    // With 44100 as its sole range it cannot follow the output.
    hardware.setAvailableRates(kBuiltIn, {{44100, 44100}});
    stream.setDeviceStatus = 0;
    EXPECT_EQ(setInputDevice(environment(), QString("builtin"), stream),
              AudioInputDeviceError::inputClockMismatch(44100, 48000));
    // Covers the four failures together: none of them may leave a device bound.
    EXPECT_EQ(stream.boundDevice(), std::nullopt);
}

TEST_F(AudioInputDeviceConfiguratorTest, WithoutADefaultInputNothingIsBound) {
    hardware.setDefaultInput(std::nullopt);
    // Having no default input is not treated as a failure: the call returns no error and leaves
    // the stream as it was.
    EXPECT_EQ(setInputDevice(environment(), std::nullopt, stream), std::nullopt);
    EXPECT_EQ(stream.boundDevice(), std::nullopt);
    EXPECT_TRUE(hardware.rateWrites().empty());
}

TEST_F(AudioInputDeviceConfiguratorTest, CaptureFormatIsTheDevicesRateAndChannels) {
    // The channel counts tell the devices apart, as both run at 44100 Hz: 1 means the USB input
    // and 2 the built-in one.
    EXPECT_EQ(captureFormat(hardware, QString("usb")), (AudioStreamFormat{44100, 1}));
    // No UID, or one that is not found: the default input.
    EXPECT_EQ(captureFormat(hardware, std::nullopt), (AudioStreamFormat{44100, 2}));
    EXPECT_EQ(captureFormat(hardware, QString("gone")), (AudioStreamFormat{44100, 2}));

    hardware.setDefaultInput(std::nullopt);
    EXPECT_EQ(captureFormat(hardware, std::nullopt), std::nullopt);

    // A rate or a channel count of 0 makes the format unusable, so no format is returned rather
    // than one containing a zero.
    hardware.addSource(fakeSource(30, "no-rate", "No Rate", "usb", 2, 0));
    hardware.addSource(fakeSource(31, "no-channels", "No Channels", "usb", 0, 48000));
    EXPECT_EQ(captureFormat(hardware, QString("no-rate")), std::nullopt);
    EXPECT_EQ(captureFormat(hardware, QString("no-channels")), std::nullopt);
}

TEST(AudioInputDeviceError, Descriptions) {
    struct Case {
        AudioInputDeviceError error;
        const char* text;
    };
    // Rates are shown as whole numbers, and NaN is shown as 0 Hz. In the last row 47999.5 rounds
    // up to 48000.
    const Case cases[] = {
        {AudioInputDeviceError::deviceNotFound("alsa_input.usb-1"),
         "Audio input device not found (alsa_input.usb-1)"},
        {AudioInputDeviceError::setDeviceFailed(-5),
         "Failed to select audio input device (status -5)"},
        {AudioInputDeviceError::audioUnitUnavailable(), "Audio input unit unavailable"},
        {AudioInputDeviceError::inputClockMismatch(44100, 48000),
         "Audio input is 44100 Hz but playback is 48000 Hz, so the meter stays silent. The input "
         "can't switch to match."},
        // Halves round away from zero: 44099.5 is 44100, and 44100.4 stays 44100.
        {AudioInputDeviceError::inputClockMismatch(44099.5, 44100.4),
         "Audio input is 44100 Hz but playback is 44100 Hz, so the meter stays silent. The input "
         "can't switch to match."},
        {AudioInputDeviceError::inputClockMismatch(std::nan(""), 47999.5),
         "Audio input is 0 Hz but playback is 48000 Hz, so the meter stays silent. The input "
         "can't switch to match."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.text));
    }
}

} // namespace
} // namespace harlune
