#pragma once
// Turning the calling thread's event loop for a while, so that a blocking wait on the main thread
// keeps serving queued work, timers and device notifications. Tests pass a fake that only moves
// a manual clock.

namespace harlune {

class RunLoop {
public:
    virtual ~RunLoop() = default;
    // Runs the current thread's event loop for `seconds`, then returns.
    virtual void runFor(double seconds) = 0;
};

// The Qt event loop of the calling thread.
class QtRunLoop final : public RunLoop {
public:
    void runFor(double seconds) override;
    static QtRunLoop& shared();
};

} // namespace harlune
