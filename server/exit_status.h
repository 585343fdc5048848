#pragma once

// The status the booth ends with.
#include "display/display_late.h"
#include "platform/error.h"

namespace y4 {

// A display that came up late, under a service manager: EX_TEMPFAIL, which the user unit
// starts again after its pause (RestartForceExitStatus=), where any other failure to start is
// not started again.
inline constexpr int lateDisplayExitStatus = 75;

// 0 when the booth ended as asked; 1 when it cannot start (the port, the code, no display);
// a late display counts as a failure that may pass only where a manager starts the booth again:
// by hand the operator reads the reason and starts it.
inline int boothExitStatus(const Result<>& result, bool underServiceManager) {
    if (result) {
        return 0;
    }
    return underServiceManager && cameLate(result.error()) ? lateDisplayExitStatus : 1;
}

}  // namespace y4
