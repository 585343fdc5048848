/*
 * Looks at running browsers from outside, through /proc for processes and through Xlib for
 * windows, so that tests need no help from the program they watch. Process queries go through
 * processesWhere, which reads each live process into a ProcessInfo and keeps those a predicate
 * accepts; the id and token are then cut out of the page address in its arguments. Every answer is
 * a snapshot that may be outdated at once, so callers poll or repeat. A process that vanishes
 * while being read is skipped, not reported as an error.
 */
#include "tests/display/kiosk_test_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

extern char** environ;

namespace y4::test {

namespace {

// The whole of a /proc file, or nullopt once its process is gone (a read then fails with ESRCH,
// which a stream would throw).
std::optional<std::string> readProcFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    ssize_t got = 0;
    // Files in /proc do not announce their length, so this reads until the end and may need
    // several rounds.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // A read that fails midway discards what came before, so callers never see half a file.
    if (got < 0) {
        return std::nullopt;
    }
    return content;
}

// Gives nullopt for a process that is gone or already dead. The text must start with digits, or
// the conversion of the pid below would throw.
std::optional<ProcessInfo> readProcess(const std::string& pid) {
    auto statFile = readProcFile("/proc/" + pid + "/stat");
    if (!statFile || statFile->empty()) {
        return std::nullopt;
    }
    const std::string& stat = *statFile;
    // The name in parentheses may itself hold spaces and ')'. In "12 (a) b) S 1 12" only the last
    // ')' leads to the state S, parent 1 and group 12.
    std::size_t close = stat.rfind(')');
    char state = 0;
    long parent = 0;
    long group = 0;
    // A zombie stays listed until its parent collects it. Counting it as alive would make a killed
    // process group look as if it were still running.
    if (close == std::string::npos ||
        std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) != 3 ||
        state == 'Z' || state == 'X') {
        return std::nullopt;
    }
    auto cmdline = readProcFile("/proc/" + pid + "/cmdline");
    if (!cmdline) {
        return std::nullopt;
    }
    const std::string& raw = *cmdline;
    ProcessInfo info{static_cast<pid_t>(std::stol(pid)),
                     static_cast<pid_t>(parent),
                     static_cast<pid_t>(group),
                     state,
                     {}};
    // Each argument ends with a NUL: "a\0\0b\0" gives "a", "" and "b", with no empty one at the
    // end. Text without a final NUL is taken to its end, and an empty command line gives no
    // arguments.
    for (std::size_t start = 0; start < raw.size();) {
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) {
            end = raw.size();
        }
        info.arguments.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return info;
}

std::string addressOf(const ProcessInfo& browser) {
    for (const auto& argument : browser.arguments) {
        if (argument.starts_with("http://")) {
            return argument;
        }
    }
    return "";
}

}  // namespace

// The predicate is a plain function pointer, so its lambda cannot capture; what it needs comes
// through context, which only has to live during the call. A /proc that cannot be opened gives an
// empty list, just like no match.
std::vector<ProcessInfo> processesWhere(bool (*wanted)(const ProcessInfo&, const void*),
                                        const void* context) {
    std::vector<ProcessInfo> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    while (dirent* entry = ::readdir(proc)) {
        // Process folders are named by number; this passes over entries such as "self". The cast
        // is needed because isdigit is undefined for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) {
            continue;
        }
        auto info = readProcess(entry->d_name);
        if (info && wanted(*info, context)) {
            found.push_back(std::move(*info));
        }
    }
    ::closedir(proc);
    return found;
}

// Also finds helpers whose group leader has died, so an empty result means that the whole group is
// gone.
std::vector<ProcessInfo> processGroup(pid_t group) {
    return processesWhere([](const ProcessInfo& p,
                             const void* g) { return p.group == *static_cast<const pid_t*>(g); },
                          &group);
}

std::string describeProcessesUnder(pid_t root) {
    std::vector<ProcessInfo> all =
        processesWhere([](const ProcessInfo&, const void*) { return true; }, nullptr);
    // With root 10 and a list holding 30 (parent 20) before 20 (parent 10), the first pass adds
    // 20, the second 30, and the third adds nothing and ends the loop.
    std::vector<pid_t> under{root};
    std::string text = "processes under " + std::to_string(root) + ":\n";
    // Parents come before their children in the list only by chance: widen until nothing new.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& p : all) {
            bool known = std::ranges::find(under, p.pid) != under.end();
            if (!known && std::ranges::find(under, p.parent) != under.end()) {
                under.push_back(p.pid);
                grew = true;
            }
        }
    }
    for (const auto& p : all) {
        if (std::ranges::find(under, p.pid) == under.end()) {
            continue;
        }
        // Names the kernel function the process sleeps in, which helps to tell what a hanging
        // process waits for.
        auto wchan = readProcFile("/proc/" + std::to_string(p.pid) + "/wchan");
        text += "  " + std::to_string(p.pid) + " parent " + std::to_string(p.parent) + " " +
                p.state + " " + wchan.value_or("?") + ":";
        // Three arguments are enough to recognise a process; a browser's full command line would
        // drown the report.
        for (std::size_t i = 0; i < p.arguments.size() && i < 3; ++i) {
            text += " " + p.arguments[i];
        }
        text += "\n";
    }
    return text;
}

std::string stacksOf(pid_t pid) {
    if (::access("/usr/bin/gdb", X_OK) != 0) {
        return "";
    }
    // Batch mode with empty input keeps gdb from waiting at a prompt, and -nx keeps personal
    // start-up files out. Its error output joins the text, so a refused attach is visible too.
    const std::string command = "/usr/bin/gdb -p " + std::to_string(pid) +
                                " -batch -nx -ex 'thread apply all bt' 2>&1 </dev/null";
    std::string text;
    if (FILE* gdb = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, gdb)) > 0) {
            text.append(buffer, got);
        }
        ::pclose(gdb);
    }
    return text;
}

std::optional<ProcessInfo> kioskBrowserIn(const std::filesystem::path& home) {
    // Compared as a prefix, because the profile folder lies somewhere below the home.
    const std::string profileArgument = "--user-data-dir=" + home.string();
    auto found = processesWhere(
        [](const ProcessInfo& p, const void* wanted) {
            // The browser's own process: its helpers carry "--type=".
            bool kiosk = false;
            bool inHome = false;
            for (const auto& argument : p.arguments) {
                if (argument.starts_with("--type=")) {
                    return false;
                }
                kiosk = kiosk || argument == "--kiosk";
                inHome = inHome || argument.starts_with(*static_cast<const std::string*>(wanted));
            }
            return kiosk && inHome;
        },
        &profileArgument);
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

std::optional<ProcessInfo> waitForKioskBrowser(const std::filesystem::path& home,
                                               std::chrono::milliseconds limit, pid_t notGroup) {
    std::optional<ProcessInfo> browser;
    eventually(
        [&] {
            browser = kioskBrowserIn(home);
            return browser && browser->group != notGroup;
        },
        limit);
    // When the time runs out, the last look may still have found the browser to be ignored, so the
    // group is checked once more.
    if (browser && browser->group == notGroup) {
        return std::nullopt;
    }
    return browser;
}

std::string startupIdOf(const ProcessInfo& browser) {
    std::string address = addressOf(browser);
    std::size_t at = address.find("y4edge=");
    if (at == std::string::npos) {
        return "";
    }
    // 7 is the length of "y4edge=". From "/?y4edge=ABC#t" this takes "ABC"; without a '#', the
    // count is huge and substr stops at the end of the text.
    std::size_t start = at + 7;
    return address.substr(start, address.find('#', start) - start);
}

std::string tokenOf(const ProcessInfo& browser) {
    std::string address = addressOf(browser);
    std::size_t hash = address.find('#');
    return hash == std::string::npos ? "" : address.substr(hash + 1);
}

// Kills every process with the folder's path anywhere in its arguments, the caller included if its
// own arguments name it. It repeats because a process may start another between listing and kill,
// and gives up silently after 50 rounds, about five seconds.
void killProcessesUsing(const std::filesystem::path& folder) {
    const std::string text = folder.string();
    for (int round = 0; round < 50; ++round) {
        auto found = processesWhere(
            [](const ProcessInfo& p, const void* t) {
                for (const auto& argument : p.arguments) {
                    if (argument.find(*static_cast<const std::string*>(t)) != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            &text);
        if (found.empty()) {
            return;
        }
        for (const auto& process : found) {
            ::kill(process.pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::optional<std::string> windowTitleOf(const std::string& display, pid_t pid) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) {
        return std::nullopt;
    }
    // A window can disappear between the listing and the questions about it, and Xlib's default
    // handler would then end the whole test process. The handler is shared by the process, so the
    // earlier one is put back below.
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::optional<std::string> title;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Atom pidAtom = XInternAtom(x, "_NET_WM_PID", False);
    // Only direct children of the root are examined, so a window that a window manager has put
    // inside a frame would not be found.
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count && !title; ++i) {
            XWindowAttributes attributes{};
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowAttributes(x, children[i], &attributes) == 0 ||
                attributes.map_state != IsViewable ||
                XGetWindowProperty(x, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &items, &after, &data) != Success ||
                data == nullptr) {
                continue;
            }
            // Xlib hands out 32-bit properties as unsigned long, even where that has 64 bits, so
            // the value must be read in that type.
            bool same = items == 1 &&
                        *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
            XFree(data);
            unsigned char* name = nullptr;
            // Chromium writes its title as UTF8_STRING, which XFetchName does not hand out.
            if (same &&
                XGetWindowProperty(x, children[i], XA_WM_NAME, 0, 1024, False, AnyPropertyType,
                                   &type, &format, &items, &after, &name) == Success &&
                name != nullptr) {
                // The length comes from the item count, as the title has one byte per item. A
                // matching window without a title leaves the result empty, and the search goes on.
                title = std::string(reinterpret_cast<char*>(name), items);
                XFree(name);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    // Waits until the server has answered everything, so that late errors still meet the quiet
    // handler.
    XSync(x, False);
    XSetErrorHandler(previous);
    XCloseDisplay(x);
    return title;
}

}  // namespace y4::test
