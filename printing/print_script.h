#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/process.h"

namespace y4 {

// How long one run of the print script may take before it is killed.
inline constexpr std::chrono::seconds printScriptLimit{45};

// The print script and how long a run may take. The service runs the carried script; tests
// put in scripts of their own and shorter limits.
struct PrintScript {
    std::string_view text;
    std::chrono::milliseconds limit = printScriptLimit;
};

// The print script the executable carries for this system.
PrintScript carriedPrintScript();

struct ShellOutcome {
    // Everything the script wrote to standard output and standard error.
    std::string output;
    // None when the script ended with exit status 0 within its limit.
    Result<> status;
};

// Runs the print script once with Y4_MODE, Y4_QUEUE and Y4_PHOTO set to `mode`, `queue` and
// `photo` (replacing inherited values). Fails when the interpreter cannot start, the script
// exits with another status than 0, or its time limit passes (the run is killed).
ShellOutcome shell(const PrintScript& script, std::string_view mode, std::string_view queue,
                   std::string_view photo);

// How this system runs a script text: the interpreter and its arguments.
ProcessLaunch scriptProcess(std::string_view scriptText);

// The file name of this system's print script among the carried scripts.
std::string_view printScriptName();

}  // namespace y4
