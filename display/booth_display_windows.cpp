// The Windows build has no embedded WebView2 window: its SDK and runtime are not part of the
// build. The booth therefore shows its page in the Edge kiosk, as after a window that cannot
// start, and says why in its log (standard error).
#include <cstdio>
#include <string_view>

#include "display/booth_display.h"
#include "display/window_supervisor.h"

namespace y4 {

namespace {
constexpr std::string_view noEmbeddedWindow =
    "Den här Windows-versionen av fotobåset har inget inbyggt WebView2-fönster.";
}

std::pair<bool, Result<>> runEmbeddedChildMode(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) != embeddedWindowArgument) {
        return {false, {}};
    }
    return {true, fail(std::string(noEmbeddedWindow))};
}

Result<> runBoothWindow(const std::string&, QuitSignal&) {
    std::string text = "Fotofönstret kunde inte visa gästläget. " + std::string(noEmbeddedWindow);
    std::fprintf(stderr, "Y4 Ruzodir: %s\n", text.c_str());
    std::fflush(stderr);
    return fail(std::move(text));
}

}  // namespace y4
