#pragma once
// Microphone access. Linux desktops have no per-application microphone permission, so the
// production adopter always reports access as authorised; the seam keeps the four states so the
// engine loop's permission flow is the same as on systems that ask, and tests drive each state.

#include <functional>

namespace harlune {

enum class MicrophoneAuthorization { notDetermined, restricted, denied, authorized };

class MicrophoneAuthorizer {
public:
    virtual ~MicrophoneAuthorizer() = default;

    virtual MicrophoneAuthorization status() const = 0;
    // Asks the user for access. `answer` runs once, later, possibly on another thread; the
    // caller hands it to the main thread itself.
    virtual void requestAccess(std::function<void(bool granted)> answer) = 0;
};

class AlwaysAuthorizedMicrophone final : public MicrophoneAuthorizer {
public:
    MicrophoneAuthorization status() const override { return MicrophoneAuthorization::authorized; }
    // Never needed while access is authorised; answers yes on a later turn of the main loop.
    void requestAccess(std::function<void(bool granted)> answer) override;
};

} // namespace harlune
