#pragma once

// A display that did not come up in time: the window's page or the kiosk's window was late. On a
// slow or busy computer (the first start after a power cut, with the whole desktop starting) that
// passes, unlike a missing browser or a display that cannot be opened, so a service manager may
// start the booth again.
#include <string>
#include <utility>

#include "platform/error.h"

namespace y4 {

inline constexpr ErrorIdentity displayCameLate{"the display did not come up in time"};

// A failure with its own text that is known as a late display.
inline std::unexpected<Error> failLate(std::string message) {
    return std::unexpected(Error{std::move(message), &displayCameLate});
}

// Whether the failure, or one it wraps, is a late display.
inline bool cameLate(const Error& error) {
    for (const Error* e = &error; e != nullptr; e = e->cause.get()) {
        if (e->is(displayCameLate)) {
            return true;
        }
    }
    return false;
}

}  // namespace y4
