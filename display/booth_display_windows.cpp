// The Windows build shows its page with Y4_DISPLAY=none only: the embedded window and the
// kiosk fail with a text that says so, and the booth ends with that text in its message box.
#include <string_view>

#include "display/booth_display.h"
#include "display/edge_kiosk.h"
#include "display/window_supervisor.h"

namespace y4 {

std::pair<bool, Result<>> runEmbeddedChildMode(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) != embeddedWindowArgument) {
        return {false, {}};
    }
    return {true, fail("Det inbyggda fönstret finns inte i Windows-versionen ännu.")};
}

Result<> runBoothWindow(const std::string&, QuitSignal&) {
    return fail(
        "Det inbyggda fönstret finns inte i Windows-versionen ännu. Starta med "
        "Y4_DISPLAY=none.");
}

Result<> runEdgeKiosk(const std::string&, QuitSignal&, const BoothSettings&) {
    return fail("Microsoft Edge-kiosken finns inte i Windows-versionen ännu.");
}

}  // namespace y4
