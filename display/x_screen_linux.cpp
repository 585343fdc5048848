/*
 * Answers two questions about an X display: whether a process group shows a window of a given
 * class, and which area to fill when no window manager runs. Both public methods first call
 * connect, which opens the display on demand and installs the handlers that let the process
 * outlive a lost connection. They then hold an IgnoredXErrors while helpers query windows and
 * properties, so a window that vanishes midway reads as no match. The flag lost_ is set from
 * inside Xlib and stays set for the object's life.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "display/x_screen.h"

namespace y4 {

namespace {

// Windows come and go while they are looked at; errors about vanished windows are expected
// and must not end the process (the default handler would).
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

// A broken connection is reported through XScreen's own flag; the message Xlib would write
// to standard error belongs to no one here.
int quietAboutLostConnection(Display*) {
    return 0;
}

// Swaps in the ignoring handler for one scope. Xlib keeps a single error handler per process, so
// the previous one is put back at the end; a copy would put it back twice, hence no copying.
class IgnoredXErrors {
  public:
    explicit IgnoredXErrors(Display* display)
        : display_(display), previous_(XSetErrorHandler(ignoreXError)) {}
    ~IgnoredXErrors() {
        // Errors arrive asynchronously. The sync brings in those of earlier requests while they
        // are still ignored; without it they could reach the restored handler.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    IgnoredXErrors(const IgnoredXErrors&) = delete;
    IgnoredXErrors& operator=(const IgnoredXErrors&) = delete;

  private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*);
};

std::vector<Window> childrenOf(Display* display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return {};
    }
    // For a window without children the list is null and count is 0, which gives an empty vector.
    std::vector<Window> result(children, children + count);
    if (children != nullptr) {
        XFree(children);
    }
    return result;
}

bool hasClass(Display* display, Window window, const std::string& windowClass) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) {
        return false;
    }
    // The comparison is exact, including case. Xlib allocates both strings of the hint, so each is
    // freed although only the class is used.
    bool matches = hint.res_class != nullptr && windowClass == hint.res_class;
    if (hint.res_name != nullptr) {
        XFree(hint.res_name);
    }
    if (hint.res_class != nullptr) {
        XFree(hint.res_class);
    }
    return matches;
}

// The one 32-bit value of `window`'s property `name` of type `type`; none when the window has
// no such property or it holds something else.
std::optional<unsigned long> singleProperty(Display* display, Window window, const char* name,
                                            Atom type) {
    Atom property = XInternAtom(display, name, False);
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format,
                           &count, &after, &data) != Success) {
        return std::nullopt;
    }
    std::optional<unsigned long> value;
    // A property of another type still returns Success, with its real type in actualType, so the
    // type, format and count are checked before data is read.
    if (data != nullptr && actualType == type && format == 32 && count == 1) {
        // Xlib delivers format 32 items as C longs, 8 bytes each on 64-bit Linux, so reading
        // through a 32-bit pointer type would assume the wrong layout.
        value = *reinterpret_cast<unsigned long*>(data);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return value;
}

std::optional<pid_t> windowProcess(Display* display, Window window) {
    auto pid = singleProperty(display, window, "_NET_WM_PID", XA_CARDINAL);
    if (!pid) {
        return std::nullopt;
    }
    return static_cast<pid_t>(*pid);
}

bool isKioskWindow(Display* display, Window window, pid_t group, const std::string& windowClass) {
    XWindowAttributes attributes{};
    // Viewable means that the window and all its ancestors are mapped, so a window inside an
    // unmapped frame does not count.
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable || !hasClass(display, window, windowClass)) {
        return false;
    }
    auto pid = windowProcess(display, window);
    // The pid must be positive because getpgid(0) would answer for the calling process. For a
    // process that is gone getpgid gives -1, which equals no real group.
    return pid && *pid > 0 && getpgid(*pid) == group;
}

}  // namespace

XScreen::~XScreen() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

bool XScreen::connect() {
    // A failed open leaves display_ null, so the next call tries again; a lost connection is never
    // reopened.
    if (display_ == nullptr && !lost_) {
        display_ = XOpenDisplay(nullptr);
        if (display_ != nullptr) {
            XSetIOErrorHandler(quietAboutLostConnection);
            // When the I/O error handler returns, Xlib calls this exit handler, whose default ends
            // the process. It receives this object's address, so the object must stay where it is
            // while connected.
            XSetIOErrorExitHandler(
                display_,
                [](Display*, void* screen) { static_cast<XScreen*>(screen)->lost_ = true; }, this);
        }
    }
    return display_ != nullptr && !lost_;
}

bool XScreen::showsWindowOf(pid_t group, const std::string& windowClass) {
    if (!connect()) {
        return false;
    }
    IgnoredXErrors ignored(display_);
    for (Window topLevel : childrenOf(display_, DefaultRootWindow(display_))) {
        // The connection can break during any query of the previous round, so the flag is looked
        // at again before each top-level window.
        if (lost_) {
            return false;
        }
        if (isKioskWindow(display_, topLevel, group, windowClass)) {
            return true;
        }
        // A reparenting window manager puts each application window inside a frame.
        for (Window framed : childrenOf(display_, topLevel)) {
            if (isKioskWindow(display_, framed, group, windowClass)) {
                return true;
            }
        }
    }
    return false;
}

std::optional<ScreenArea> XScreen::areaWithoutWindowManager() {
    if (!connect()) {
        return std::nullopt;
    }
    IgnoredXErrors ignored(display_);
    Window root = DefaultRootWindow(display_);
    // A window manager names its check window on the root; it places the windows itself.
    if (singleProperty(display_, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)) {
        return std::nullopt;
    }
    int monitorCount = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display_, root, True, &monitorCount);
    std::optional<ScreenArea> area;
    for (int i = 0; i < monitorCount; ++i) {
        // The first monitor is the fallback and a primary one replaces it: with the second of two
        // marked primary the second wins, and with none marked the first stays.
        if (!area || monitors[i].primary) {
            area = ScreenArea{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
        }
    }
    if (monitors != nullptr) {
        XRRFreeMonitors(monitors);
    }
    // Without any monitor reported, the whole X screen is taken, starting at 0, 0.
    if (!area) {
        int screen = DefaultScreen(display_);
        area = ScreenArea{0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
    }
    return area;
}

}  // namespace y4
