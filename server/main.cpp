#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/booth_display.h"
#include "platform/descendants.h"
#include "platform/service_manager.h"
#include "server/command_line.h"
#include "server/exit_status.h"
#include "server/serve_booth.h"
#include "server/signals.h"
#include "server/standard_streams.h"
#include "server/startup_error.h"

int main(int argc, char** argv) {
    y4::adoptStartingStreams();
    // Before any thread: the manager's addresses leave the environment that children inherit.
    const auto manager = y4::ServiceManager::takeFromEnvironment();
    y4::ignoreBrokenPipes();
    y4::TerminationSignalWatcher signalWatcher;
    auto [childSelected, childResult] = y4::runEmbeddedChildMode(argc, argv);
    if (childSelected) {
        if (!childResult) {
            std::fprintf(stderr, "%s\n", childResult.error().message.c_str());
            return 1;
        }
        return 0;
    }
    y4::deferTerminationSignals();
    // Whatever the display starts stays below the booth, also what detaches itself.
    y4::adoptOrphans();
    auto display = y4::edgeKioskRequested(argc, argv) ? y4::DisplayChoice::kioskOnly
                                                      : y4::DisplayChoice::windowThenKiosk;
    const auto settings = y4::BoothSettings::fromEnvironment();
    auto result = [&] {
        // What was adopted and has ended is collected all evening, not left as a zombie.
        y4::OrphanReaper reaper;
        return y4::serveBooth(settings, display, manager);
    }();
    int code = y4::boothExitStatus(result, manager.present());
    // Nothing the display started outlives the booth, however it ended.
    y4::endDescendants(std::chrono::seconds(2));
    // The booth has ended: a termination request now ends the process, also while the
    // message box waits for its OK.
    y4::endOnTerminationSignals(code);
    if (!result) {
        // Beside the booth's state, where the operator looks first.
        manager.status(result.error().message);
        y4::startupError(result.error(), settings, manager.present());
    }
    // Requests that outlived the shutdown deadline may still be running on their threads;
    // end the process without running destructors under their feet.
    std::fflush(nullptr);
    std::_Exit(code);
}
