/*
 * Runs the carried print script for one mode and folds the ways a run can go wrong into a single
 * ShellOutcome.
 */
#include "printing/print_script.h"

#include <span>

#include "platform/embedded_file.h"

namespace y4 {

namespace scripts {
std::span<const EmbeddedFile> files();
}

PrintScript carriedPrintScript() {
    // A script that is not found gives an empty text, which `shell` reports as an error at each
    // call.
    const EmbeddedFile* file = findEmbedded(scripts::files(), printScriptName());
    return PrintScript{file != nullptr ? file->bytes : std::string_view{}};
}

ShellOutcome shell(const PrintScript& script, std::string_view mode, std::string_view queue,
                   std::string_view photo) {
    if (script.text.empty()) {
        return {"", fail("the print script is missing")};
    }
    ProcessLaunch launch = scriptProcess(script.text);
    // The values travel as environment variables, not as script text, so quotes or spaces in a
    // queue name are not parsed as code.
    launch.environment = {
        {"Y4_MODE", std::string(mode)},
        {"Y4_QUEUE", std::string(queue)},
        {"Y4_PHOTO", std::string(photo)},
    };
    launch.timeLimit = script.limit;
    auto run = runProcess(launch);
    if (!run) {
        return {"", std::unexpected(run.error())};
    }
    ShellOutcome outcome{std::move(run->output), {}};
    // The time limit is tested before the exit status, so a killed run is reported as late.
    if (run->timedOut) {
        outcome.status = fail("the print script did not finish in time");
    } else if (!run->exitStatus) {
        outcome.status = fail("the print script was ended by a signal");
    } else if (*run->exitStatus != 0) {
        outcome.status =
            fail("the print script failed with exit status " + std::to_string(*run->exitStatus));
    }
    return outcome;
}

}  // namespace y4
