// The kiosk display against the browser alone, with the real chromium under a private Xvfb,
// rounds interleaved (the first of each is a warm-up and not counted):
//   start     from the booth's start (its routes on the port, then the kiosk) until the page
//             confirms the first launch;
//   relaunch  from a SIGKILL of the browser's process group until the page confirms the
//             launch that follows;
//   anchor    the browser alone, started once with the kiosk's own command line, until the
//             page confirms it.
// Prints the medians and the ratios start/anchor and relaunch/anchor.
// Usage: y4_edge_kiosk_bench [rounds]   (binds 127.0.0.1:41876: run it under
// flock /tmp/y4-port.lock where others share the machine)
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/kiosk_alone.h"
#include "display/edge_supervision.h"
#include "tests/display/booth_on_port.h"
#include "tests/display/kiosk_test_support.h"
#include "tests/support/temp_home.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using y4::test::eventually;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The confirmed launch now in the slot, other than `notId`; null when none came in time.
std::shared_ptr<y4::edgeStartup> waitForConfirmed(const std::string& notId = "") {
    std::shared_ptr<y4::edgeStartup> launch;
    auto until = Clock::now() + 60s;
    while (Clock::now() < until) {
        launch = y4::currentEdgeStartup().current();
        if (launch && launch->id != notId && launch->rendered.load()) {
            return launch;
        }
        std::this_thread::sleep_for(2ms);
    }
    return nullptr;
}

struct KioskTimes {
    double start = 0;
    double relaunch = 0;
};

std::optional<double> anchorRound() {
    y4::test::BoothOnItsPort booth(y4::UserFolders::fromEnvironment());
    auto alone = y4::bench::KioskAlone::start(booth.pageAddress());
    if (!alone) {
        return std::nullopt;
    }
    auto confirmed = waitForConfirmed();
    double took = millisecondsSince(alone->startedAt());
    return confirmed ? std::optional(took) : std::nullopt;
}

std::optional<KioskTimes> kioskRound(const std::filesystem::path& home) {
    auto start = Clock::now();
    y4::test::BoothOnItsPort booth(y4::UserFolders::fromEnvironment());
    y4::QuitSignal quit;
    std::jthread kiosk([&] {
        (void)y4::runEdgeKioskWith(booth.pageAddress(), quit,
                                   y4::edgeKioskSystem(y4::BoothSettings::fromEnvironment()),
                                   y4::currentEdgeStartup());
    });
    KioskTimes times;
    auto first = waitForConfirmed();
    times.start = millisecondsSince(start);
    auto browser = y4::test::kioskBrowserIn(home);
    std::shared_ptr<y4::edgeStartup> second;
    if (first && browser) {
        auto killed = Clock::now();
        ::kill(-browser->group, SIGKILL);
        second = waitForConfirmed(first->id);
        times.relaunch = millisecondsSince(killed);
    }
    quit.raise();
    kiosk.join();
    return second ? std::optional(times) : std::nullopt;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    y4::test::TempHome home;
    home.applyToThisProcess();
    y4::test::Xvfb x;
    if (x.display().empty()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);

    std::vector<double> anchors;
    std::vector<double> starts;
    std::vector<double> relaunches;
    bool failed = false;
    for (int round = 0; round <= rounds && !failed; ++round) {
        auto anchor = anchorRound();
        auto kiosk = kioskRound(home.root());
        failed = !anchor || !kiosk;
        if (!failed && round > 0) {
            anchors.push_back(*anchor);
            starts.push_back(kiosk->start);
            relaunches.push_back(kiosk->relaunch);
        }
    }
    y4::test::killProcessesUsing(home.root());
    if (failed) {
        std::fprintf(stderr, "a launch was not confirmed within 60 s\n");
        return 1;
    }
    double anchor = median(anchors);
    double start = median(starts);
    double relaunch = median(relaunches);
    std::printf("kiosk display, %d rounds (medians)\n", rounds);
    std::printf("anchor (browser alone to confirmation): %8.0f ms\n", anchor);
    std::printf("start (booth start to confirmation):    %8.0f ms   start/anchor:    %.2f\n", start,
                start / anchor);
    std::printf("relaunch (kill to next confirmation):   %8.0f ms   relaunch/anchor: %.2f\n",
                relaunch, relaunch / anchor);
    return 0;
}
