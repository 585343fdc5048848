/*
 * Runs the print script on Linux by giving its whole text to `/bin/sh -c`.
 */
#include "printing/print_script.h"

namespace y4 {

std::string_view printScriptName() {
    return "print.sh";
}

ProcessLaunch scriptProcess(std::string_view scriptText) {
    return ProcessLaunch{"/bin/sh", {"-c", std::string(scriptText)}};
}

}  // namespace y4
