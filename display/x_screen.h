#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

struct _XDisplay;

namespace y4 {

struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A connection to the X display named by DISPLAY, for looking at its windows. Connects on
// first use and tries again later when the display could not be opened. A display that
// goes away leaves the connection lost: no window is found from then on, and the process
// lives on (Xlib would end it).
class XScreen {
  public:
    XScreen() = default;
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    // Whether a visible top-level window of class `windowClass` belongs to a process of
    // process group `group` (by the window's _NET_WM_PID).
    bool showsWindowOf(pid_t group, const std::string& windowClass);

    // The primary monitor's area when no window manager runs (nothing then makes a kiosk
    // window full screen); none when one runs or there is no display.
    std::optional<ScreenArea> areaWithoutWindowManager();

  private:
    bool connect();
    _XDisplay* display_ = nullptr;
    bool lost_ = false;
};

}  // namespace y4
