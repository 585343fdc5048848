#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display/child_process.h"
#include "http/server.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_server.h"

struct _XDisplay;

#include "tests/support/xvfb.h"

namespace y4::test {

// A private X server (Xvfb, 1280x800), on a display number it chooses itself.
class XvfbServer : public Xvfb {
  public:
    XvfbServer() : Xvfb({.extraArguments = {"-nocursor", "-terminate"}}) {}
};

// Pages for the window on the booth's own address, 127.0.0.1:41876: `page(n)` answers the
// n-th request for "/" (from 1); every request to "/log?..." is recorded.
class PageServer {
  public:
    explicit PageServer(std::function<std::string(int)> page);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;
    bool serving() const { return serving_; }

    int pageLoads();
    std::vector<std::string> log();
    void clearLog();
    // Waits until the log holds `entry`.
    bool waitForLog(const std::string& entry, std::chrono::milliseconds timeout);

  private:
    std::function<std::string(int)> page_;
    std::mutex mutex_;
    int loads_ = 0;
    std::vector<std::string> log_;
    std::unique_ptr<TestServer> server_;
    bool serving_ = false;
};

// A page with a plum header band (or none when `white`); it logs its keys and admin dialog
// requests, and runs `script`.
std::string testPage(const std::string& script, bool white = false);
// The script that reports the page ready (or broken) after `delayMs`.
std::string reportAfter(const std::string& message, int delayMs);

// A session bus configuration without activatable services: nothing can start a service on
// it, so no accessibility bus (which WebKit asks for on its own, whatever NO_AT_BRIDGE says)
// nor any other helper outlives the bus. Written into `dir`; returns the file's path.
std::filesystem::path writeSessionBusConfig(const std::filesystem::path& dir);

// A private session bus (dbus-daemon, with the configuration above) for a booth that is not
// started through dbus-run-session; ended with its process group.
class SessionBus {
  public:
    SessionBus();
    const std::string& address() const { return address_; }

  private:
    TempHome folder_;
    std::optional<ChildProcess> process_;
    std::string address_;
};

// Makes this process the reaper of its orphaned descendants while it lives. At its end every
// child process still left (a helper that left its process group, say) is killed and reaped,
// also when the test failed half-way. Declared first in a fixture, it ends last.
class LeftoverProcessReaper {
  public:
    LeftoverProcessReaper();
    ~LeftoverProcessReaper();
    LeftoverProcessReaper(const LeftoverProcessReaper&) = delete;
    LeftoverProcessReaper& operator=(const LeftoverProcessReaper&) = delete;
};

// The window child of the real executable on an X display, under its own session bus
// (dbus-run-session), in a home of its own.
class WindowChildRun {
  public:
    // `extraEnvironment`: "NAME=value" entries, each in place of one of that name (the
    // browser arguments are "--disable-gpu" otherwise, as the booth gives them). `gtkTheme`:
    // the GTK theme named in the home's GTK settings, when not empty.
    WindowChildRun(const std::string& display, std::vector<std::string> extraEnvironment = {},
                   const std::string& gtkTheme = "");
    bool sendLine(const std::string& line) { return process_->writeInput(line + "\n"); }
    void closeInput() { process_->closeInput(); }
    // Waits until standard output holds `text`.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);
    // Waits for the end; its exit status, or none when still running.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_; }
    bool ended() const { return ended_; }

  private:
    void pump(std::chrono::milliseconds timeout);

    TempHome home_;
    std::optional<ChildProcess> process_;
    std::string rawOutput_;
    std::string rawErrors_;
    std::string output_;
    std::string errors_;
    bool ended_ = false;
};

// A client of the X display for what a user or a window manager would do.
class XClient {
  public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    bool connected() const { return display_ != nullptr; }

    // The top-level window titled `title`, when shown.
    std::optional<unsigned long> findWindow(const std::string& title);
    // Presses and releases the key `keysym` with the modifier keysyms held, through XTest.
    void pressKey(unsigned long keysym, const std::vector<unsigned long>& modifiers = {});
    // Clicks mouse button `button` at (x, y) on the screen, through XTest.
    void click(int x, int y, unsigned int button);
    // How many top-level windows are shown (menus and other pop-ups included).
    int shownWindows();
    // Asks the window to close as a window manager does (WM_DELETE_WINDOW).
    void requestClose(unsigned long window);
    // The colour of the screen at (x, y) as 0xRRGGBB.
    std::uint32_t pixel(int x, int y);
    // Changes the size of the screen and of its one monitor through RandR, as a change of the
    // display's resolution does; false when the server refused.
    bool resizeScreen(int width, int height);
    // The window's position and size on the screen.
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Area area(unsigned long window);

  private:
    ::_XDisplay* display_ = nullptr;
};

}  // namespace y4::test
