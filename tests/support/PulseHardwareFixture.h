#pragma once
// A fixture whose `hardware` is a PulseAudioHardware connected to the private test daemon of
// scripts/services/pulseaudio.sh. Without that daemon the test fails and says what to do.

#include "platform/PulseAudioHardware.h"
#include "support/EventLoop.h"
#include "support/PulseTestDaemon.h"

#include <gtest/gtest.h>

#include <memory>

namespace harlune::test {

class PulseHardwareFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const QString problem = pulseTestDaemonProblem();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        hardware = std::make_unique<PulseAudioHardware>();
        // A connection the busy daemon refused is made again within a second or so.
        ASSERT_TRUE(processEventsUntil([this] { return hardware->isConnected(); }))
            << "libpulse could not connect to the test daemon";
    }

    std::unique_ptr<PulseAudioHardware> hardware;
};

} // namespace harlune::test
