#pragma once

namespace y4 {

// The keys the booth window decides itself, by what the key means, whatever the keyboard
// layout.
enum class WindowKey { f4, f5, f11, f12, letter, other };

struct KeyPress {
    WindowKey key = WindowKey::other;
    char letter = 0;  // upper case, for WindowKey::letter
    bool ctrl = false;
    bool alt = false;
    bool repeat = false;  // the key was already down
};

enum class KeyAction {
    passOn,        // the page gets the key
    swallow,       // nothing happens
    adminRequest,  // ask for the administrator dialog, nothing else
};

// Alt+F4 and Ctrl+W ask for the administrator dialog; the browser's own Ctrl letters and
// F5, F11, F12 do nothing; every other key, and every repeat, reaches the page.
KeyAction decideKey(const KeyPress& press);

}  // namespace y4
