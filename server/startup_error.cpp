/*
 * Writes the failure to standard error and flushes it before opening the dialog, so the text is
 * out before anything waits for a click.
 */
#include "server/startup_error.h"

#include <cstdio>
#include <string_view>

#include "display/error_dialog.h"

namespace y4 {

namespace {
constexpr std::string_view title = "Y4 Ruzodir";
}

void startupError(const Error& error, const BoothSettings& settings, bool underServiceManager) {
    std::fprintf(stderr, "%s: %s\n", title.data(), error.message.c_str());
    std::fflush(stderr);
    if (!settings.headless && settings.desktop && !underServiceManager) {
        showErrorDialog(title, error.message);
    }
}

}  // namespace y4
