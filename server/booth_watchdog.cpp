#include "server/booth_watchdog.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace y4 {

namespace {

void watch(std::stop_token stop, const ServiceManager& manager, const BoothLiveness& liveness) {
    const auto round = BoothWatchdog::roundFor(manager);
    // Until the booth is ready it is looked at often, so the manager hears of it soon.
    const auto readinessRound = std::min(round, std::chrono::milliseconds(200));
    std::mutex mu;
    std::condition_variable_any wake;
    bool readySent = false;
    std::uint64_t lastBeats = liveness.displayBeats();
    for (;;) {
        {
            // Nothing but the stop request ends the wait early.
            std::unique_lock lock(mu);
            wake.wait_for(lock, stop, readySent ? round : readinessRound, [] { return false; });
        }
        if (stop.stop_requested()) {
            return;
        }
        // The display must have gone round its loop since the last look, and the service
        // must answer now, within one round.
        std::uint64_t beats = liveness.displayBeats();
        bool displayRuns = beats != lastBeats;
        lastBeats = beats;
        if (!displayRuns || !liveness.serves(round)) {
            continue;
        }
        if (!readySent) {
            manager.ready();
            readySent = true;
            if (!manager.watchdogInterval()) {
                return;
            }
        }
        manager.alive();
    }
}

}  // namespace

std::chrono::milliseconds BoothWatchdog::roundFor(const ServiceManager& manager) {
    auto interval = manager.watchdogInterval();
    if (!interval) {
        return std::chrono::milliseconds(500);
    }
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(*interval / 3),
                    std::chrono::milliseconds(100));
}

BoothWatchdog::BoothWatchdog(const ServiceManager& manager, BoothLiveness liveness) {
    if (!manager.present()) {
        return;
    }
    thread_ = std::jthread([&manager, liveness = std::move(liveness)](std::stop_token stop) {
        watch(stop, manager, liveness);
    });
}

}  // namespace y4
