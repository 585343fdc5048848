/*
 * Maps one key press to an action through tests in a fixed order, keeping no state between
 * presses.
 */
#include "display/window_keys.h"

#include <string_view>

namespace y4 {

KeyAction decideKey(const KeyPress& press) {
    // Comes first, so holding Alt+F4 down asks for the dialog only once.
    if (press.repeat) {
        return KeyAction::passOn;
    }
    if (press.key == WindowKey::f4 && press.alt) {
        return KeyAction::adminRequest;
    }
    if (press.key == WindowKey::letter && press.ctrl) {
        if (press.letter == 'W') {
            return KeyAction::adminRequest;
        }
        // Browser commands: history, downloads, location, new window, open, print, reload,
        // save, new tab, source.
        constexpr std::string_view browserLetters = "HJLNOPRSTU";
        if (browserLetters.find(press.letter) != std::string_view::npos) {
            return KeyAction::swallow;
        }
    }
    if (press.key == WindowKey::f5 || press.key == WindowKey::f11 || press.key == WindowKey::f12) {
        return KeyAction::swallow;
    }
    // Ctrl with an unlisted letter, such as Ctrl+C, also ends up here.
    return KeyAction::passOn;
}

}  // namespace y4
