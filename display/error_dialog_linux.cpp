/*
 * Shows the message through GTK, blocking in the dialog's own loop.
 */
#include <gtk/gtk.h>

#include <string>

#include "display/error_dialog.h"

namespace y4 {

void showErrorDialog(std::string_view title, const std::string& message) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return;
    }
    // Passed through "%s", so a percent sign in the message is not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Lets the closed dialog leave the screen even if no main loop follows.
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

}  // namespace y4
