/*
 * Judges the paint of a GTK window's header by reading three pixels back from the X root window.
 * visibleHeaderPaint rules out hidden windows and high-contrast themes, finds the client's
 * top-level ancestor and hands both to readHeader through a ProbedWindow. That struct asks the
 * server afresh on each call, since focus and stacking can change between two requests. The X
 * requests run inside one GDK error trap, and a failed step ends as PaintReading::none.
 */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstring>
#include <optional>

#include "display/window_paint_linux.h"

namespace y4 {

namespace {

// The window's ancestor that is a direct child of the root: what the stacking order shows.
std::optional<Window> topLevelOf(Display* x, Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Climbs one parent per round. The root has no parent, so a climb that starts there sets
    // window to 0 and ends with no result; 64 rounds bound the loop.
    for (int depth = 0; depth < 64 && window != 0; ++depth) {
        if (XQueryTree(x, window, &root, &parent, &children, &count) == 0) {
            return std::nullopt;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (parent == root) {
            return window;
        }
        window = parent;
    }
    return std::nullopt;
}

struct ProbedWindow {
    Display* x = nullptr;
    Window root = 0;
    Window top = 0;

    // The keyboard focus is in the window.
    bool foreground() const {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(x, &focus, &revert);
        // No focus at all, or focus that follows the pointer: neither value is a window to climb
        // from.
        if (focus == 0 || focus == PointerRoot) {
            return false;
        }
        // Focus may sit in a nested window, so its top-level ancestor is compared; an empty result
        // never equals top.
        return topLevelOf(x, focus) == top;
    }

    // The window is in the foreground and topmost at the root point (rx, ry).
    bool owns(int rx, int ry) const {
        int dx = 0;
        int dy = 0;
        Window child = 0;
        // Translating from root to root leaves the point unchanged; the call is made for child,
        // the root's direct child containing it. Where windows overlap this is the uppermost one,
        // so a covered point is not owned.
        return foreground() && XTranslateCoordinates(x, root, root, rx, ry, &dx, &dy, &child) &&
               child == top;
    }

    std::optional<pixelColor> pixel(int rx, int ry) const {
        XImage* image = XGetImage(x, root, rx, ry, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return std::nullopt;
        }
        unsigned long value = XGetPixel(image, 0, 0);
        auto component = [&](unsigned long mask) -> std::uint8_t {
            if (mask == 0) {
                return 0;
            }
            // Moves the channel down to bit 0 and scales it to 0..255: mask 0xF800 gives shift 11
            // and top 31, so a stored 16 becomes 16 * 255 / 31 = 131.
            int shift = __builtin_ctzl(mask);
            unsigned long bits = (value & mask) >> shift;
            unsigned long top = mask >> shift;
            return static_cast<std::uint8_t>(bits * 255 / top);
        };
        pixelColor color{component(image->red_mask), component(image->green_mask),
                         component(image->blue_mask)};
        XDestroyImage(image);
        return color;
    }
};

bool shownAndNotMinimised(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    GdkWindow* surface = gtk_widget_get_window(widget);
    return surface != nullptr && gtk_widget_get_visible(widget) && gtk_widget_get_mapped(widget) &&
           (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) == 0;
}

PaintReading readHeader(const ProbedWindow& probed, Window client) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(probed.x, client, &attributes) == 0 ||
        attributes.width < minimumProbeWidth || attributes.height < minimumProbeHeight) {
        return PaintReading::none;
    }
    std::array<pixelColor, 3> colors{};
    auto points = headerSamplePoints(attributes.width);
    for (std::size_t i = 0; i < points.size(); ++i) {
        int rx = 0;
        int ry = 0;
        Window child = 0;
        if (!XTranslateCoordinates(probed.x, client, probed.root, points[i].x, points[i].y, &rx,
                                   &ry, &child) ||
            !probed.owns(rx, ry)) {
            return PaintReading::none;
        }
        auto color = probed.pixel(rx, ry);
        // Asked again after the read: a window raised since the first check could have supplied
        // this pixel.
        if (!color || !probed.owns(rx, ry)) {
            return PaintReading::none;
        }
        colors[i] = *color;
    }
    return classifyHeader(colors);
}

}  // namespace

bool usesNormalPalette() {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) {
        return false;
    }
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-theme-name", &theme, nullptr);
    bool normal = theme == nullptr || std::strstr(theme, "HighContrast") == nullptr;
    g_free(theme);
    return normal;
}

PaintReading visibleHeaderPaint(GtkWindow* window) {
    if (!shownAndNotMinimised(window) || !usesNormalPalette()) {
        return PaintReading::none;
    }
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    GdkDisplay* display = gdk_window_get_display(surface);
    // The X11 macros below need an X11 display, so this test comes before them.
    if (!GDK_IS_X11_DISPLAY(display)) {
        return PaintReading::none;
    }
    // X calls answer in physical pixels, whatever GTK's scale.
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Window client = GDK_WINDOW_XID(surface);
    // Each push needs its pop, so nothing between the two returns early; the result waits in
    // reading until the trap has reported.
    gdk_x11_display_error_trap_push(display);
    PaintReading reading = PaintReading::none;
    if (auto top = topLevelOf(x, client)) {
        ProbedWindow probed{x, DefaultRootWindow(x), *top};
        if (probed.foreground()) {
            reading = readHeader(probed, client);
        }
    }
    // A failed X call (a window gone meanwhile) means no reading.
    if (gdk_x11_display_error_trap_pop(display) != 0) {
        return PaintReading::none;
    }
    return reading;
}

}  // namespace y4
