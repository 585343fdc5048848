#pragma once

#include <gtk/gtk.h>

#include "display/window_paint.h"

namespace y4 {

// True unless the GTK theme is a high-contrast one.
bool usesNormalPalette();

// Reads the three header points of `window` from the X screen: no reading unless the window
// is in the foreground, shown, not minimised, and each point belongs to it before and after
// its pixel is read. Without an X screen (Wayland) there is never a reading.
PaintReading visibleHeaderPaint(GtkWindow* window);

}  // namespace y4
