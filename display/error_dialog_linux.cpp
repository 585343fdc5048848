#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "display/booth_display.h"
#include "display/error_dialog.h"

namespace y4 {

namespace {

bool displayAvailable() {
    if (headlessDisplayRequested()) {
        return false;
    }
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

void showErrorDialog(std::string_view title, const std::string& message) {
    if (!displayAvailable() || !gtk_init_check(nullptr, nullptr)) {
        return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

}  // namespace y4
