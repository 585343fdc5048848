#include <cstring>

#include "display/booth_display.h"
#include "server/command_line.h"
#include "server/serve_booth.h"
#include "server/signals.h"
#include "server/startup_error.h"

int main(int argc, char** argv) {
    y4::holdTerminationSignals();
    auto [childSelected, childResult] = y4::runEmbeddedChildMode(argc, argv);
    if (childSelected) {
        if (!childResult) {
            std::fprintf(stderr, "%s\n", childResult.error().message.c_str());
            return 1;
        }
        return 0;
    }
    bool edgeKiosk = y4::edgeKioskRequested(argc, argv);
    if (auto result = y4::serveBooth(edgeKiosk); !result) {
        y4::startupError(result.error());
        return 1;
    }
    return 0;
}
