/*
 * Prints the failure to standard error first, so the message is out even when no window can open.
 * A GTK message dialog follows if the environment offers a display, and it blocks until the
 * operator closes it.
 */
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/startup_error.h"

namespace y4 {

namespace {
constexpr const char* title = "Y4 Ruzodir";

bool displayAvailable() {
    const char* mode = std::getenv("Y4_DISPLAY");
    // Only the exact word "none" turns the dialog off; an unset variable or another value leaves
    // the choice to the display variables.
    if (mode != nullptr && std::strcmp(mode, "none") == 0) {
        return false;
    }
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An empty variable counts as unset.
    return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}
}  // namespace

void startupError(const Error& error) {
    std::fprintf(stderr, "%s: %s\n", title, error.message.c_str());
    // The short circuit keeps GTK from being initialised without a display. gtk_init_check reports
    // failure, where gtk_init would end the process.
    if (!displayAvailable() || !gtk_init_check(nullptr, nullptr)) {
        return;
    }
    // The message goes in through "%s", so a percent sign in it is not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", error.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // No main loop runs after this, so the pending events are handled here to let the window
    // really disappear.
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

}  // namespace y4
