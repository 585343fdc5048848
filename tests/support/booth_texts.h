#pragma once

#include "platform/platform_texts.h"
#include "tests/support/wine_prefix.h"

namespace y4::test {

// The texts of the booth the tests start: the Windows table when they run the Windows
// executable under Wine, else this system's.
inline const PlatformTexts& boothTexts() {
    return wineBooth() ? windowsTexts : platformTexts;
}

}  // namespace y4::test
