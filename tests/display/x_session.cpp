/*
 * Gives display tests a page to load, a window child to load it and a hand on the X display. The
 * page server answers on a fixed local port and keeps a log that the page's script fills through
 * requests, which is how a test learns what happened inside the page. The window child runs under
 * a session bus of its own, and its output is gathered only while a test waits on it. Input,
 * window lookups, screen size and pixels go through a separate X connection. Waiting is done by
 * polling in short steps up to a limit.
 */
#include "tests/display/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "display/window_supervisor.h"

extern char** environ;

namespace y4::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The handler shares the log and the load count with the test's thread, hence the mutex. When the
// port cannot be taken, `server_` stays null and `serving_` is false, which a test can tell from a
// page that was never asked for.
PageServer::PageServer(std::function<std::string(int)> page) : page_(std::move(page)) {
    server_ = TestServer::tryOn(41876, [this](http::Request& request) {
        http::Response response;
        // Keeps the browser from answering a reload out of its cache, which would leave the load
        // uncounted.
        response.headers.set("Cache-Control", "no-store");
        if (request.path() == "/log") {
            std::lock_guard lock(mutex_);
            log_.push_back(request.queryValue("entry").value_or(""));
            response.status = 204;
            return response;
        }
        if (request.path() != "/") {
            response.status = 404;
            return response;
        }
        int load = 0;
        {
            std::lock_guard lock(mutex_);
            // Loads are numbered from 1. The lock ends with this block, so the page function runs
            // without it and may take its time or ask this object for its state.
            load = ++loads_;
        }
        response.headers.set("Content-Type", "text/html; charset=utf-8");
        response.write(page_(load));
        return response;
    });
    serving_ = server_ != nullptr;
}

PageServer::~PageServer() {
    // The handler uses this object's members, so the server is shut down before they are
    // destroyed.
    if (serving_) {
        (void)server_->shutdown(5s);
    }
}

int PageServer::pageLoads() {
    std::lock_guard lock(mutex_);
    return loads_;
}

// Returns a copy, so callers can go through the entries while the page adds more.
std::vector<std::string> PageServer::log() {
    std::lock_guard lock(mutex_);
    return log_;
}

void PageServer::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

// Entries logged before the call count too: call clearLog() first to wait for a new occurrence.
// With a timeout of zero it returns false without looking.
bool PageServer::waitForLog(const std::string& entry, std::chrono::milliseconds timeout) {
    auto until = Clock::now() + timeout;
    while (Clock::now() < until) {
        for (const auto& seen : log()) {
            if (seen == entry) {
                return true;
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// `script` goes into the page unchanged, after `log` and the key listener are defined, so it can
// use `log` itself. `white` leaves out the coloured bar of 120 pixels, so that the page has
// nothing but its white background.
std::string testPage(const std::string& script, bool white) {
    std::string header = white ? "" : "<header style='height:120px;background:#360034'></header>";
    return "<!doctype html><html><head><meta charset='utf-8'><title>Test</title></head>"
           "<body style='margin:0;background:#ffffff'>" +
           header +
           "<script>'use strict';\n"
           // One report at a time, so that the server records them in the order they happened.
           "let reported = Promise.resolve();\n"
           "const log = (entry) => { reported = reported.then(() => "
           "fetch('/log?entry=' + encodeURIComponent(entry))).catch(() => {}); return reported; "
           "};\n"
           "window.Y4Admin = { open() { log('admin'); } };\n"
           "document.addEventListener('keydown', (e) => log('key:' + (e.ctrlKey ? 'Ctrl+' : '') "
           "+ (e.altKey ? 'Alt+' : '') + e.key));\n" +
           script + "\n</script></body></html>";
}

// `message` is put between single quotes without escaping, so it must not contain a quote, a
// backslash or a line break.
std::string reportAfter(const std::string& message, int delayMs) {
    return "setTimeout(() => window.chrome.webview.postMessage('" + message + "'), " +
           std::to_string(delayMs) + ");";
}

std::filesystem::path writeSessionBusConfig(const std::filesystem::path& dir) {
    std::filesystem::path path = dir / "session-bus.conf";
    // The unnamed stream is closed at the end of this statement, so the file is complete when the
    // path is returned.
    std::ofstream(path)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    return path;
}

// Runs the bus in the foreground, so that it stays this object's direct child, and reads its
// address from the first line of its output. If the start fails or no full line comes within 20 s,
// `address_` keeps its initial value.
SessionBus::SessionBus() {
    auto started =
        ChildProcess::start({"/usr/bin/dbus-daemon",
                             {"--config-file=" + writeSessionBusConfig(folder_.root()).string(),
                              "--nofork", "--nopidfile", "--print-address=1"},
                             {"PATH=/usr/bin:/bin"}});
    if (!started) {
        return;
    }
    process_.emplace(std::move(*started));
    std::string output;
    auto until = Clock::now() + 20s;
    while (output.find('\n') == std::string::npos && Clock::now() < until) {
        ChildNews news = process_->waitForNews(50ms, 4096);
        // The line may arrive in pieces, so they are joined until a line feed appears. The output
        // is added before the check for the end, so a last piece is not lost.
        output += news.output;
        if (news.ended) {
            break;
        }
    }
    if (output.find('\n') != std::string::npos) {
        address_ = output.substr(0, output.find('\n'));
    }
}

namespace {

// The ids of this process's children, from /proc.
std::vector<pid_t> childrenOfThisProcess() {
    std::vector<pid_t> children;
    const pid_t self = ::getpid();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only the directories with purely numeric names in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        auto close = line.rfind(')');
        // Also covers a process that ended since it was listed: its file cannot be read and the
        // line is empty.
        if (close == std::string::npos) {
            continue;
        }
        // From "42 (a) b) S 7 1", the text after the last parenthesis is " S 7 1", which gives
        // state S and parent 7.
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == self) {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

}  // namespace

// Makes this process the one that orphaned descendants are handed to, in place of init, so that
// they appear among its children later. The setting holds for the whole process.
LeftoverProcessReaper::LeftoverProcessReaper() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// Kills all children of this process, including any that another object still manages, so it must
// be destroyed after those objects. The 50 rounds keep it from looping for ever if new children
// keep turning up.
LeftoverProcessReaper::~LeftoverProcessReaper() {
    // Killing one may hand its own children over to this process: look again until none is
    // left.
    for (int round = 0; round < 50; ++round) {
        std::vector<pid_t> children = childrenOfThisProcess();
        if (children.empty()) {
            return;
        }
        for (pid_t child : children) {
            ::kill(child, SIGKILL);
        }
        // A killed child stays in /proc with this process as its parent until it is waited for,
        // and the next round would find it again. All are signalled first, so they can end side by
        // side.
        for (pid_t child : children) {
            ::waitpid(child, nullptr, 0);
        }
    }
}

WindowChildRun::WindowChildRun(const std::string& display,
                               std::vector<std::string> extraEnvironment,
                               const std::string& gtkTheme) {
    if (!gtkTheme.empty()) {
        // GTK reads its theme from this file when the program starts, so it must exist before the
        // child does.
        std::filesystem::create_directories(home_.configDir() / "gtk-3.0");
        std::ofstream(home_.configDir() / "gtk-3.0" / "settings.ini")
            << "[Settings]\ngtk-theme-name=" << gtkTheme << "\n";
    }
    std::vector<std::string> environment = home_.environment();
    // Of this process's own environment only these two are passed on, and only if set; the rest
    // comes from the temporary home and the lines below.
    for (const char* name : {"PATH", "LANG"}) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    environment.push_back("DISPLAY=" + display);
    environment.push_back("NO_AT_BRIDGE=1");
    // As the booth gives it; an entry of the test's own takes its place.
    environment.push_back("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--disable-gpu");
    for (const std::string& entry : extraEnvironment) {
        // The name includes its '=', so "LANG=" replaces LANG but leaves "LANGUAGE=" alone. An
        // entry must therefore contain '=': without one the name is empty and matches all entries.
        std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name); });
        // If the test gives the same name twice, the later entry wins.
        environment.push_back(entry);
    }
    const std::string busConfig = writeSessionBusConfig(home_.root()).string();
    auto started = ChildProcess::start({"/usr/bin/dbus-run-session",
                                        {"--config-file=" + busConfig, "--", Y4_BOOTH_EXECUTABLE,
                                         std::string(embeddedWindowArgument)},
                                        environment});
    // A failed start throws here, so a constructed object has a process and the other methods can
    // use `process_` without a check.
    if (!started) {
        throw std::runtime_error(started.error().message);
    }
    process_.emplace(std::move(*started));
}

namespace {

// The private session bus of dbus-run-session shares the child's streams; its own lines, and
// those of the services it starts, are not the child's.
std::string withoutBusLines(const std::string& text) {
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // Points just past the line feed, so a kept line keeps it; an unfinished last line reaches
        // to the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + start, end - start);
        if (!line.starts_with("dbus-daemon[") && !line.starts_with("SpiRegistry daemon")) {
            kept.append(line);
        }
        start = end;
    }
    return kept;
}

}  // namespace

// Reads the child's news once, waiting up to `timeout`. The waiting methods go through here, so
// output that arrives between their calls is not visible until the next one.
void WindowChildRun::pump(std::chrono::milliseconds timeout) {
    ChildNews news = process_->waitForNews(timeout, 4096);
    rawOutput_ += news.output;
    rawErrors_ += news.errorOutput;
    // Filtered from the start each time, because a line can arrive in pieces: "dbus-dae" alone
    // would pass as the child's own, and is dropped once the rest has come.
    output_ = withoutBusLines(rawOutput_);
    errors_ = withoutBusLines(rawErrors_);
    ended_ = news.ended;
}

// Searches everything gathered so far, so a text that came earlier returns at once. It stops early
// when the child has ended.
bool WindowChildRun::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    auto until = Clock::now() + timeout;
    while (output_.find(text) == std::string::npos && !ended_ && Clock::now() < until) {
        pump(50ms);
    }
    return output_.find(text) != std::string::npos;
}

// Empty when the child still runs at the limit; it is not stopped then.
std::optional<int> WindowChildRun::waitForExit(std::chrono::milliseconds timeout) {
    auto until = Clock::now() + timeout;
    while (!ended_ && Clock::now() < until) {
        pump(50ms);
    }
    if (!ended_) {
        return std::nullopt;
    }
    pump(200ms);  // the rest of its output
    // -1 stands for a child that ended without an exit status to report.
    return process_->exitStatus().value_or(-1);
}

namespace {

// Windows come and go while the window child starts (and a test looks at them): a request
// about one that is gone fails quietly instead of Xlib ending the test process.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

XClient::XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // The handler applies to all X connections of the process and stays in place after this object
    // is gone.
    XSetErrorHandler(ignoreXError);
}

XClient::~XClient() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

// Looks only at the direct children of the root window, which are the programs' own windows as
// long as no window manager puts frames around them. The title must match exactly; of several
// matches the lowest in the stack is returned, since the server lists them from bottom to top.
std::optional<unsigned long> XClient::findWindow(const std::string& title) {
    Window root = DefaultRootWindow(display_);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<unsigned long> found;
    if (XQueryTree(display_, root, &root, &parent, &children, &count) == 0) {
        return found;
    }
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        char* name = nullptr;
        // The window may vanish between the listing and these requests; they then fail and it is
        // passed over.
        if (XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable && XFetchName(display_, children[i], &name) &&
            name != nullptr) {
            if (title == name) {
                found = children[i];
            }
            XFree(name);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// Holds the modifiers in the given order and lets them go in reverse: for Ctrl and Alt with a key,
// the events are Ctrl, Alt and key down, then key, Alt and Ctrl up. The events go to whichever
// window has the keyboard focus.
void XClient::pressKey(unsigned long keysym, const std::vector<unsigned long>& modifiers) {
    for (unsigned long modifier : modifiers) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, modifier), True, 0);
    }
    KeyCode code = XKeysymToKeycode(display_, keysym);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *it), False, 0);
    }
    // Returns once the server has handled the requests, not once the program has reacted; a test
    // must still wait for the effect.
    XSync(display_, False);
}

void XClient::click(int x, int y, unsigned int button) {
    // A button event happens where the pointer is, so the pointer moves first. -1 means the screen
    // it is on already.
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XTestFakeButtonEvent(display_, button, True, 0);
    XTestFakeButtonEvent(display_, button, False, 0);
    XSync(display_, False);
}

// Counts viewable top-level windows with or without a title, so open menus and tooltips count as
// well. A failed query gives 0.
int XClient::shownWindows() {
    Window root = DefaultRootWindow(display_);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int shown = 0;
    if (XQueryTree(display_, root, &root, &parent, &children, &count) == 0) {
        return shown;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable) {
            ++shown;
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return shown;
}

namespace {

// The mode of `width` x `height`, made and offered to `output` when the server has none.
RRMode modeOfSize(Display* display, XRRScreenResources* resources, RROutput output, int width,
                  int height) {
    for (int i = 0; i < resources->nmode; ++i) {
        const XRRModeInfo& mode = resources->modes[i];
        if (static_cast<int>(mode.width) == width && static_cast<int>(mode.height) == height) {
            // A mode must belong to the output before the monitor can be switched to it.
            XRRAddOutputMode(display, output, mode.id);
            return mode.id;
        }
    }
    std::string name = std::to_string(width) + "x" + std::to_string(height);
    XRRModeInfo info{};
    info.width = static_cast<unsigned int>(width);
    info.height = static_cast<unsigned int>(height);
    // Totals equal to the visible size leave no blanking, so the clock below gives 60 Hz: 1280 x
    // 720 x 60 = 55296000.
    info.hTotal = info.width;
    info.vTotal = info.height;
    info.dotClock = static_cast<unsigned long>(width) * static_cast<unsigned long>(height) * 60;
    // `info` only points into `name`, which must live until the mode is created.
    info.name = name.data();
    info.nameLength = static_cast<unsigned int>(name.size());
    RRMode mode = XRRCreateMode(display, DefaultRootWindow(display), &info);
    XRRAddOutputMode(display, output, mode);
    return mode;
}

}  // namespace

bool XClient::resizeScreen(int width, int height) {
    Window root = DefaultRootWindow(display_);
    XRRScreenResources* resources = XRRGetScreenResources(display_, root);
    if (resources == nullptr || resources->noutput < 1 || resources->ncrtc < 1) {
        return false;
    }
    RROutput output = resources->outputs[0];
    RRCrtc crtc = resources->crtcs[0];
    RRMode mode = modeOfSize(display_, resources, output, width, height);
    // The sizes this connection caches are not updated by a change: the server is asked.
    XWindowAttributes before{};
    XGetWindowAttributes(display_, root, &before);
    int screen = DefaultScreen(display_);
    // Both old values come from the connection's cache and so belong together, which keeps the
    // pixel density: 270 mm at 1024 pixels becomes 540 mm at 2048. Multiplying first avoids losing
    // the fraction in the integer division.
    int widthMm = DisplayWidthMM(display_, screen) * width / DisplayWidth(display_, screen);
    int heightMm = DisplayHeightMM(display_, screen) * height / DisplayHeight(display_, screen);
    // The monitor must always fit on the screen: a larger screen first, a smaller one last.
    bool growing = width > before.width || height > before.height;
    if (growing) {
        XRRSetScreenSize(display_, root, width, height, widthMm, heightMm);
    }
    Status set = XRRSetCrtcConfig(display_, resources, crtc, CurrentTime, 0, 0, mode, RR_Rotate_0,
                                  &output, 1);
    if (!growing) {
        XRRSetScreenSize(display_, root, width, height, widthMm, heightMm);
    }
    XRRFreeScreenResources(resources);
    XSync(display_, False);
    XWindowAttributes now{};
    // X errors are ignored in this process, so a refused size change would go unnoticed; the real
    // size is read back and decides the result.
    XGetWindowAttributes(display_, root, &now);
    return set == RRSetConfigSuccess && now.width == width && now.height == height;
}

// Asks the way a window manager's close button does. The program decides what to do with it, so
// the window may still be there on return.
void XClient::requestClose(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the message goes to the client that created the window.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

std::uint32_t XClient::pixel(int x, int y) {
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        // Cannot be mistaken for a colour, because real values are cut to 24 bits: white is
        // 0xFFFFFF.
        return 0xFFFFFFFF;
    }
    auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return value;
}

XClient::Area XClient::area(unsigned long window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return {};
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    // The position in the attributes is relative to the parent window, so the window's origin is
    // translated to root coordinates, the same ones click() and pixel() use.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

}  // namespace y4::test
