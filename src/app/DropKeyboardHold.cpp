/*
 * Records which drop keys are down and tells the caller whether an event belongs to the hold.
 */
#include "app/DropKeyboardHold.h"

namespace harlune {

const std::set<std::uint16_t>& DropKeyboardHold::keyCodes() {
    // evdev KEY_G 34, KEY_H 35, KEY_I 23, KEY_J 36.
    static const std::set<std::uint16_t> codes{42, 43, 31, 44};
    return codes;
}

bool DropKeyboardHold::update(std::uint16_t code, bool down, bool allowed) {
    if (!keyCodes().contains(code)) {
        return false;
    }
    if (down) {
        if (!allowed) {
            return false;
        }
        held.insert(code);
        return true;
    }
    // A release whose press was refused erases nothing, so it is not consumed.
    return held.erase(code) > 0;
}

} // namespace harlune
