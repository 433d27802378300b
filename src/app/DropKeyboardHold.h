#pragma once
// The key state of the keyboard drop hold: which of the four drop keys are down. Holding any of
// them forces a drop for as long as at least one stays down. Keys are named by position, not by
// character, so other layouts use the keys where G, H, I and J sit on a US keyboard. Plain value;
// main thread.

#include <cstdint>
#include <set>

namespace harlune {

struct DropKeyboardHold {
    // The XKB key codes (evdev code + 8, as X11 and Wayland report them) of the keys at the
    // positions of G, H, I and J.
    static const std::set<std::uint16_t>& keyCodes();

    // The drop keys held down now.
    std::set<std::uint16_t> held;

    // One press (`down`) or release of `code`. A press is taken only when `allowed`; a release
    // of a held key is always taken. True when the event belongs to the drop hold and is to be
    // consumed.
    bool update(std::uint16_t code, bool down, bool allowed);
};

} // namespace harlune
