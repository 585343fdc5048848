// The kiosk on Linux: Microsoft Edge for Linux where installed, else Debian's chromium, each
// launch in a process group of its own, its window looked for in the X window tree.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "display/edge_kiosk.h"
#include "display/edge_supervision.h"
#include "display/x_screen.h"
#include "platform/folders.h"
#include "platform/owned_children.h"
#include "platform/spawn_linux.h"

extern char** environ;

namespace y4 {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool isExecutableFile(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> findExecutable(std::string_view name, std::string_view searchPath) {
    if (name.find('/') != std::string_view::npos) {
        fs::path path(name);
        return isExecutableFile(path) ? std::optional(path) : std::nullopt;
    }
    std::string_view dirs = searchPath;
    while (!dirs.empty()) {
        std::size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? "" : dirs.substr(colon + 1);
        if (!dir.empty() && dir.front() == '/' && isExecutableFile(fs::path(dir) / name)) {
            return fs::path(dir) / name;
        }
    }
    return std::nullopt;
}

// The browser the setting names (a path or a name on the search path), else the first
// usual candidate there is.
Result<fs::path> edgeExecutable(const std::string& chosen, const std::string& searchPath) {
    if (!chosen.empty()) {
        if (auto browser = findExecutable(chosen, searchPath)) {
            return *browser;
        }
        return fail(std::string(edge_text::notFound));
    }
    for (std::string_view candidate :
         {"/opt/microsoft/msedge/msedge", "microsoft-edge", "chromium"}) {
        if (auto browser = findExecutable(candidate, searchPath)) {
            return *browser;
        }
    }
    return fail(std::string(edge_text::notFound));
}

// The WM_CLASS class of the browser's windows: Chromium-based browsers name it after their
// program ("Chromium", "Google-chrome"); Edge's own binary is called msedge.
std::string browserWindowClass(const fs::path& browser) {
    std::string name = browser.filename().string();
    if (name == "msedge" || name.starts_with("microsoft-edge")) {
        return "Microsoft-edge";
    }
    if (name == "chrome") {
        return "Google-chrome";
    }
    if (!name.empty()) {
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    }
    return name;
}

std::vector<std::string> linuxEdgeArguments(const fs::path& browser, const fs::path& profile,
                                            const std::string& kioskAddress,
                                            std::optional<ScreenArea> area) {
    std::vector<std::string> arguments = edgeCommandLine(browser, profile, kioskAddress);
    // The browser refuses to run as root inside its sandbox.
    if (::geteuid() == 0) {
        arguments.push_back("--no-sandbox");
    }
    // Without a window manager nothing makes the kiosk window full screen: it is placed over
    // the primary monitor, one pixel larger each way.
    if (area) {
        arguments.push_back("--window-position=" + std::to_string(area->x) + "," +
                            std::to_string(area->y));
        arguments.push_back("--window-size=" + std::to_string(area->width + 1) + "," +
                            std::to_string(area->height + 1));
    }
    return arguments;
}

// Whether any process of group `group` is alive; zombies do not count, they have ended.
Result<bool> groupAlive(pid_t group) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return fail(std::string("/proc: ") + std::strerror(errno));
    }
    bool alive = false;
    while (dirent* entry = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) {
            continue;
        }
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;  // ended meanwhile
        }
        // "pid (name) state ppid pgrp ...": the name may hold anything, so read after ')'.
        std::size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        long parent = 0;
        long processGroup = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &state, &parent, &processGroup) ==
                3 &&
            processGroup == group && state != 'Z' && state != 'X') {
            alive = true;
            break;
        }
    }
    ::closedir(proc);
    return alive;
}

class LinuxEdgeLaunch : public EdgeLaunch {
  public:
    LinuxEdgeLaunch(pid_t leader, std::string windowClass, std::shared_ptr<XScreen> screen)
        : leader_(leader), windowClass_(std::move(windowClass)), screen_(std::move(screen)) {}

    // Ends the whole group: politely first, then by force; waits a while for the first
    // process so that it does not linger as a zombie.
    ~LinuxEdgeLaunch() override {
        reapLeader();
        if (groupAlive(leader_).value_or(true)) {
            ::kill(-leader_, SIGTERM);
            waitForGroup(2s);
        }
        if (groupAlive(leader_).value_or(true)) {
            ::kill(-leader_, SIGKILL);
        }
        for (auto deadline = std::chrono::steady_clock::now() + 3s;
             !leaderReaped_ && std::chrono::steady_clock::now() < deadline;) {
            if (!reapLeader()) {
                std::this_thread::sleep_for(10ms);
            }
        }
        // One that never went is left to the orphan reaper.
        if (!leaderReaped_) {
            forgetChild(leader_);
        }
    }

    Result<bool> running() override {
        reapLeader();
        return groupAlive(leader_);
    }

    bool showsKioskWindow() override { return screen_->showsWindowOf(leader_, windowClass_); }

  private:
    bool reapLeader() {
        if (!leaderReaped_) {
            int status = 0;
            leaderReaped_ = ::waitpid(leader_, &status, WNOHANG) == leader_;
            if (leaderReaped_) {
                forgetChild(leader_);
            }
        }
        return leaderReaped_;
    }

    void waitForGroup(std::chrono::milliseconds limit) {
        for (auto deadline = std::chrono::steady_clock::now() + limit;
             std::chrono::steady_clock::now() < deadline;) {
            reapLeader();
            if (!groupAlive(leader_).value_or(true)) {
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    pid_t leader_;
    bool leaderReaped_ = false;
    std::string windowClass_;
    std::shared_ptr<XScreen> screen_;
};

// Starts the browser in a new session, so in a process group of its own, with the default
// signal handling the booth itself does not have, and without the booth's standard streams.
Result<pid_t> spawnInOwnGroup(std::vector<std::string> arguments) {
    std::vector<char*> argv = pointersTo(arguments);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    setUpChildSignals(attributes, ChildGroup::ownSession);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);

    pid_t pid = -1;
    int spawned = 0;
    {
        ChildStart start;
        spawned = posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ);
        if (spawned == 0) {
            start.keep(pid);
        }
    }
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        return fail(arguments[0] + ": " + std::strerror(spawned));
    }
    return pid;
}

}  // namespace

EdgeKioskSystem edgeKioskSystem(const BoothSettings& settings) {
    auto screen = std::make_shared<XScreen>();
    EdgeKioskSystem system;
    system.findBrowser = [chosen = settings.kioskBrowser, searchPath = settings.searchPath] {
        return edgeExecutable(chosen, searchPath);
    };
    system.openProfile = [localData = settings.folders.localData] {
        return openEdgeProfile(localData, "varken XDG_DATA_HOME eller HOME anger en mapp");
    };
    system.startBrowser =
        [screen](const fs::path& browser, const fs::path& profile,
                 const std::string& kioskAddress) -> Result<std::unique_ptr<EdgeLaunch>> {
        auto arguments =
            linuxEdgeArguments(browser, profile, kioskAddress, screen->areaWithoutWindowManager());
        auto leader = Y4_TRY(spawnInOwnGroup(arguments));
        return std::make_unique<LinuxEdgeLaunch>(leader, browserWindowClass(browser), screen);
    };
    return system;
}

}  // namespace y4
