#pragma once

#include <string>

#include "platform/platform_texts.h"

namespace y4::test {

// /booth-config.js of a booth in the studio whose saved settings are `settings` (JSON text or
// "null"): the runtime switch, the settings, and the line of the booth's system (`texts`) for
// the page's texts.
inline std::string pageConfig(const std::string& settings,
                              const PlatformTexts& texts = platformTexts) {
    return "window.Y4Native=true;window.Y4SavedSettings=" + settings + ";" +
           std::string(texts.pageScript);
}

}  // namespace y4::test
