// The booth window against Chromium in kiosk mode, both showing the booth page served by the
// booth's routes on its port, under a private Xvfb and session bus, in one home; rounds
// interleaved (window, kiosk, window, ...), the first of each a warm-up that is not counted:
//   window   this executable as the window child ("--y4-embedded-window", the environment the
//            booth gives it), from its start until it writes "Y4-READY", and until the page is
//            on screen (the plum loading cover has gone from the page's margin);
//   kiosk    the kiosk's browser (Debian's chromium where Edge is not installed) started with
//            the kiosk's own command line, from its start until the page confirms its
//            readiness (POST /api/edge-ready), and until the page is on screen (the page's
//            light margin in place of the browser's white);
//   memory   3 s after readiness, the summed PSS and RSS of the display's processes: the
//            window child's process group (the child, WebKit's web and network processes), or
//            every process of the browser (all name its profile or crash database below the
//            home; the crash handlers leave its process group).
// Prints the medians and the ratios window/kiosk.
// Usage: y4_booth_window_bench [rounds]   (binds 127.0.0.1:41876: run it under
// flock /tmp/y4-port.lock where others share the machine)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/kiosk_alone.h"
#include "display/child_process.h"
#include "display/edge_supervision.h"
#include "display/window_supervisor.h"
#include "platform/settings.h"
#include "tests/display/booth_on_port.h"
#include "tests/display/kiosk_test_support.h"
#include "tests/display/x_session.h"
#include "tests/support/temp_home.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto roundLimit = 60s;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The page's margin beside its workspace: light, but neither the browser's empty white nor
// the window's plum cover.
bool pageOnScreen(y4::test::XClient& screen) {
    std::uint32_t rgb = screen.pixel(10, 400);
    int lightness = static_cast<int>(((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF));
    return lightness > 3 * 200 && rgb != 0xFFFFFF;
}

struct Memory {
    double pssMiB = 0;
    double rssMiB = 0;
    double processes = 0;
};

// Summed over `processes`, from /proc/<pid>/smaps_rollup.
Memory memoryOf(const std::vector<y4::test::ProcessInfo>& processes) {
    Memory sum;
    sum.processes = static_cast<double>(processes.size());
    for (const auto& process : processes) {
        std::ifstream rollup("/proc/" + std::to_string(process.pid) + "/smaps_rollup");
        std::string line;
        while (std::getline(rollup, line)) {
            std::istringstream fields(line);
            std::string name;
            double kib = 0;
            fields >> name >> kib;
            if (name == "Pss:") {
                sum.pssMiB += kib / 1024;
            } else if (name == "Rss:") {
                sum.rssMiB += kib / 1024;
            }
        }
    }
    return sum;
}

// The browser's processes: each names its profile (or, the crash handlers that leave the
// browser's process group, their database) below `home`. The browser rewrites its command
// lines into one text, so the whole text is searched.
std::vector<y4::test::ProcessInfo> processesUsing(const std::filesystem::path& home) {
    const std::string text = home.string();
    return y4::test::processesWhere(
        [](const y4::test::ProcessInfo& p, const void* wanted) {
            for (const auto& argument : p.arguments) {
                if (argument.find(*static_cast<const std::string*>(wanted)) != std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        &text);
}

struct Round {
    double ready = 0;     // to "Y4-READY" or the page's confirmation
    double onScreen = 0;  // to the page on screen
    Memory memory;
};

// The window child's process group: the process running this build's executable with the
// window argument.
std::optional<pid_t> windowChildGroup() {
    auto found = y4::test::processesWhere(
        [](const y4::test::ProcessInfo& p, const void*) {
            return p.arguments.size() == 2 && p.arguments[0] == Y4_BOOTH_EXECUTABLE &&
                   p.arguments[1] == y4::embeddedWindowArgument;
        },
        nullptr);
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front().group;
}

std::optional<Round> windowRound(y4::test::XClient& screen) {
    y4::test::BoothOnItsPort booth(y4::UserFolders::fromEnvironment());
    y4::ChildCommand command{Y4_BOOTH_EXECUTABLE,
                             {std::string(y4::embeddedWindowArgument)},
                             y4::windowChildEnvironment(y4::currentEnvironment())};
    auto start = Clock::now();
    auto child = y4::ChildProcess::start(command);
    if (!child || !child->writeInput(booth.pageAddress() + "\n")) {
        return std::nullopt;
    }
    Round round;
    std::string output;
    bool ended = false;
    while (round.onScreen == 0 && !ended && Clock::now() < start + roundLimit) {
        y4::ChildNews news = child->waitForNews(2ms, 64);
        output += news.output;
        ended = news.ended;
        if (round.ready == 0 && output.find("Y4-READY\n") != std::string::npos) {
            round.ready = millisecondsSince(start);
        }
        if (round.ready > 0 && pageOnScreen(screen)) {
            round.onScreen = millisecondsSince(start);
        }
    }
    std::optional<pid_t> group = windowChildGroup();
    if (round.onScreen == 0 || !group) {
        std::fprintf(stderr, "window: ready after %.0f ms, on screen after %.0f ms%s\n",
                     round.ready, round.onScreen, group ? "" : ", no window child found");
        return std::nullopt;
    }
    std::this_thread::sleep_for(3s);
    round.memory = memoryOf(y4::test::processGroup(*group));
    child->closeInput();
    for (auto until = Clock::now() + 10s; !child->waitForNews(50ms, 0).ended;) {
        if (Clock::now() >= until) {
            break;  // the child is killed with its group below
        }
    }
    return round;
}

std::optional<Round> kioskRound(y4::test::XClient& screen, const std::filesystem::path& home) {
    y4::test::BoothOnItsPort booth(y4::UserFolders::fromEnvironment());
    auto alone = y4::bench::KioskAlone::start(booth.pageAddress());
    if (!alone) {
        return std::nullopt;
    }
    auto start = alone->startedAt();
    Round round;
    while (round.onScreen == 0 && Clock::now() < start + roundLimit) {
        if (round.ready == 0 && alone->confirmed()) {
            round.ready = millisecondsSince(start);
        }
        if (round.ready > 0 && pageOnScreen(screen)) {
            round.onScreen = millisecondsSince(start);
        }
        std::this_thread::sleep_for(2ms);
    }
    bool measured = round.onScreen > 0;
    if (measured) {
        std::this_thread::sleep_for(3s);
        round.memory = memoryOf(processesUsing(home));
    } else {
        std::fprintf(stderr, "kiosk: ready after %.0f ms, on screen after %.0f ms\n", round.ready,
                     round.onScreen);
    }
    return measured ? std::optional(round) : std::nullopt;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Series {
    std::vector<double> ready, onScreen, pss, rss, processes;
    void add(const Round& round) {
        processes.push_back(round.memory.processes);
        ready.push_back(round.ready);
        onScreen.push_back(round.onScreen);
        pss.push_back(round.memory.pssMiB);
        rss.push_back(round.memory.rssMiB);
    }
};

void printRow(const char* name, const char* unit, const std::vector<double>& window,
              const std::vector<double>& kiosk) {
    double w = median(window);
    double k = median(kiosk);
    std::printf("%-32s %9.1f %-3s %9.1f %-3s %6.2f\n", name, w, unit, k, unit, w / k);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    y4::test::LeftoverProcessReaper reaper;
    y4::test::TempHome home;
    y4::test::SessionBus bus;  // outside the home: only the browser names the home
    home.applyToThisProcess();
    y4::test::Xvfb x({.extraArguments = {"-nocursor"}});
    if (x.display().empty() || bus.address().empty()) {
        std::fprintf(stderr, "Xvfb or the session bus could not be started\n");
        return 1;
    }
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    y4::test::XClient screen(x.display());

    Series window;
    Series kiosk;
    bool failed = false;
    for (int round = 0; round <= rounds && !failed; ++round) {
        auto w = windowRound(screen);
        auto k = kioskRound(screen, home.root());
        failed = !w || !k;
        if (!failed && round > 0) {
            window.add(*w);
            kiosk.add(*k);
        }
    }
    y4::test::killProcessesUsing(home.root());
    if (failed) {
        std::fprintf(stderr, "a display did not show the page within 60 s\n");
        return 1;
    }
    std::printf("booth window against the chromium kiosk, %d rounds each (medians)\n", rounds);
    std::printf("%-32s %13s %13s %6s\n", "", "window", "kiosk", "ratio");
    printRow("start to readiness", "ms", window.ready, kiosk.ready);
    printRow("start to the page on screen", "ms", window.onScreen, kiosk.onScreen);
    printRow("memory, summed PSS", "MiB", window.pss, kiosk.pss);
    printRow("memory, summed RSS", "MiB", window.rss, kiosk.rss);
    printRow("processes", "", window.processes, kiosk.processes);
    return 0;
}
