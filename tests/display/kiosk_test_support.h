#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/xvfb.h"

namespace y4::test {

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    char state = 0;  // as /proc/<pid>/stat gives it: R running, S sleeping, D in the kernel...
    std::vector<std::string> arguments;
};

// The live processes (zombies left out) whose command line satisfies `wanted`.
std::vector<ProcessInfo> processesWhere(bool (*wanted)(const ProcessInfo&, const void*),
                                        const void* context);
// The live processes of process group `group`.
std::vector<ProcessInfo> processGroup(pid_t group);
// The processes descended from `root` with their state, kernel wait and first arguments: what
// a test that waited in vain prints.
std::string describeProcessesUnder(pid_t root);
// The stacks of every thread of `pid` as gdb prints them; "" where gdb is not installed.
std::string stacksOf(pid_t pid);
// The kiosk browser's main process: started with "--kiosk" and a profile below `home`.
std::optional<ProcessInfo> kioskBrowserIn(const std::filesystem::path& home);
// Waits until a kiosk browser below `home` runs that is not in group `notGroup`.
std::optional<ProcessInfo> waitForKioskBrowser(const std::filesystem::path& home,
                                               std::chrono::milliseconds limit, pid_t notGroup = 0);
// The id after "y4edge=" in the browser's address argument, or "".
std::string startupIdOf(const ProcessInfo& browser);
// The text after '#' in the browser's address argument, or "".
std::string tokenOf(const ProcessInfo& browser);

// Kills (SIGKILL) every process whose command line mentions `folder`: whatever a browser
// with its profile or home there left behind, also when a test failed half-way.
void killProcessesUsing(const std::filesystem::path& folder);

// The title of a viewable top-level window on `display` whose _NET_WM_PID is `pid`.
std::optional<std::string> windowTitleOf(const std::string& display, pid_t pid);

// Waits until `condition` holds; false when it still does not after `limit`.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace y4::test
