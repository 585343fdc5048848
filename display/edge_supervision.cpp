/*
 * Keeps a kiosk browser on the booth page by running one launch after another until the quit
 * signal or a failure. Each session draws an id, puts it in the shared slot, starts the browser
 * with that id in the address, and then checks the launch tick by tick. The slot links this loop
 * to the request threads: a confirmation arriving there sets the flag that the watch reads. A
 * session yields whether its page confirmed, and the outer loop uses that to give up after too
 * many unconfirmed launches in a row.
 */
#include "display/edge_supervision.h"

#include "display/display_late.h"
#include "display/display_pulse.h"
#include "display/edge_kiosk.h"
#include "platform/folders.h"

namespace y4 {

namespace {

using Clock = std::chrono::steady_clock;

struct ExpectedStartup {
    std::shared_ptr<edgeStartup> startup;
    std::string address;
};

// Draws a new id, makes it the slot's current launch and forms the address that carries it.
Result<ExpectedStartup> expectEdgeStartup(EdgeStartupSlot& slot, const std::string& pageAddress) {
    // Tried with an empty id and the result dropped, so an unusable address fails before an id is
    // drawn or the slot changes.
    Y4_TRY(kioskAddress(pageAddress, ""));
    auto id = Y4_TRY(newStartupId());
    auto address = Y4_TRY(kioskAddress(pageAddress, id));
    auto startup = std::make_shared<edgeStartup>(id);
    // Must happen before the browser starts, or an early confirmation would find no matching
    // launch.
    slot.expect(startup);
    return ExpectedStartup{std::move(startup), std::move(address)};
}

Error withCause(std::string_view text, const Error& cause) {
    return Error{std::string(text) + cause.message};
}

// What one tick of the supervision decided.
enum class TickOutcome { keepWatching, launchEnded };

// Judges one launch from its start time. It keeps references only, so the launch, startup and
// limits must outlive it.
class SessionWatch {
  public:
    SessionWatch(EdgeLaunch& launch, const edgeStartup& startup, const EdgeKioskLimits& limits)
        : launch_(launch), startup_(startup), limits_(limits), started_(Clock::now()) {}

    Result<TickOutcome> tick(Clock::time_point now) {
        auto running = launch_.running();
        if (!running) {
            return std::unexpected(withCause(edge_text::statusFailed, running.error()));
        }
        if (!*running) {
            return TickOutcome::launchEnded;
        }
        if (launch_.showsKioskWindow()) {
            windowSeen_ = true;
            lastSighting_ = now;
        }
        // A short absence is forgiven: with a 2 s limit, a window last seen at 10.0 s ends the
        // launch at the first tick from 12.0 s on. Before the first sighting lastSighting_ means
        // nothing, hence the windowSeen_ test.
        if (windowSeen_ && now - lastSighting_ >= limits_.goneLimit) {
            return TickOutcome::launchEnded;
        }
        // The window comes first: a confirmed page without a kiosk window still fails.
        if (!windowSeen_ && now - started_ >= limits_.windowLimit) {
            return failLate(std::string(edge_text::noWindow));
        }
        if (!startup_.rendered.load() && now - started_ >= limits_.confirmLimit) {
            return failLate(std::string(edge_text::noConfirmation));
        }
        return TickOutcome::keepWatching;
    }

    Clock::time_point started() const { return started_; }

  private:
    EdgeLaunch& launch_;
    const edgeStartup& startup_;
    const EdgeKioskLimits& limits_;
    Clock::time_point started_;
    bool windowSeen_ = false;
    Clock::time_point lastSighting_;
};

// Waits until `until`; true when the quit signal was raised first.
bool quitBefore(const QuitSignal& quit, Clock::time_point until) {
    // Rounded up so the wait does not end before `until`: 249.2 ms left becomes 250. A time
    // already past gives a negative rest, raised to 0 so the signal is still asked.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    return quit.waitFor(std::max(left, std::chrono::milliseconds(0)));
}

}  // namespace

Result<bool> superviseEdgeSession(const std::filesystem::path& browser,
                                  const std::filesystem::path& profile,
                                  const std::string& pageAddress, QuitSignal& quit,
                                  const EdgeKioskSystem& system, EdgeStartupSlot& slot,
                                  const EdgeKioskLimits& limits) {
    auto expected = Y4_TRY(expectEdgeStartup(slot, pageAddress));
    const std::shared_ptr<edgeStartup> startup = expected.startup;
    auto launch = system.startBrowser(browser, profile, expected.address);
    if (!launch) {
        slot.release(startup);
        return std::unexpected(withCause(edge_text::startFailed, launch.error()));
    }
    // Y4_TRY inside the lambda returns from the lambda alone, so a failed tick still reaches the
    // cleanup below.
    Result<bool> outcome = [&]() -> Result<bool> {
        SessionWatch watch(**launch, *startup, limits);
        // Ticks follow a fixed schedule from the start, so time spent checking does not add up;
        // after a slow tick the next waits are shorter or zero.
        for (auto nextTick = watch.started() + limits.tick;; nextTick += limits.tick) {
            displayPulse().beat();
            if (quitBefore(quit, nextTick)) {
                return startup->rendered.load();
            }
            auto ticked = Y4_TRY(watch.tick(Clock::now()));
            if (ticked == TickOutcome::launchEnded) {
                return startup->rendered.load();
            }
        }
    }();
    // Ends every process of the launch before the next one may start.
    launch->reset();
    slot.release(startup);
    return outcome;
}

Result<> runEdgeKioskWith(const std::string& pageAddress, QuitSignal& quit,
                          const EdgeKioskSystem& system, EdgeStartupSlot& slot,
                          const EdgeKioskLimits& limits) {
    if (quit.raised()) {
        return {};
    }
    auto browser = Y4_TRY(system.findBrowser());
    auto profile = Y4_TRY(system.openProfile());
    int unconfirmedInARow = 0;
    for (;;) {
        auto confirmed =
            superviseEdgeSession(browser, profile, pageAddress, quit, system, slot, limits);
        // Asked before the outcome is looked at, so an error from a session cut short by quitting
        // is not reported.
        if (quit.raised()) {
            return {};
        }
        if (!confirmed) {
            return std::unexpected(confirmed.error());
        }
        // Only an unbroken run counts: with a limit of 3, unconfirmed, confirmed, unconfirmed
        // gives 1, 0, 1 and goes on, while three unconfirmed launches in a row fail.
        unconfirmedInARow = *confirmed ? 0 : unconfirmedInARow + 1;
        if (unconfirmedInARow >= limits.unconfirmedLaunchLimit) {
            return fail(std::string(edge_text::closedThreeTimes));
        }
        if (quit.waitFor(limits.pause)) {
            return {};
        }
    }
}

std::vector<std::string> edgeCommandLine(const std::filesystem::path& browser,
                                         const std::filesystem::path& profile,
                                         const std::string& kioskAddress) {
    // As UTF-8 on every system, whatever narrow encoding the standard library's
    // path::string() uses there: a Windows user's folder may hold any letter.
    auto text = [](const std::filesystem::path& path) {
        std::u8string utf8 = path.u8string();
        return std::string(utf8.begin(), utf8.end());
    };
    // The address has to stay directly behind --kiosk, which takes it as the page to open.
    return {
        text(browser),    "--kiosk",
        kioskAddress,     "--edge-kiosk-type=fullscreen",
        "--no-first-run", "--disable-background-mode",
        "--disable-gpu",  "--user-data-dir=" + text(profile),
    };
}

Result<std::filesystem::path> openEdgeProfile(const std::optional<std::filesystem::path>& localData,
                                              std::string_view noFolderReason) {
    if (!localData) {
        return fail(std::string(edge_text::profileFailed) + std::string(noFolderReason));
    }
    std::filesystem::path profile = *localData / "Y4 Ruzuvar" / "EdgeKiosk";
    if (auto made = createPrivateDirs(profile); !made) {
        return fail(std::string(edge_text::profileFailed) + made.error().message);
    }
    return profile;
}

Result<> runEdgeKiosk(const std::string& pageAddress, QuitSignal& quit,
                      const BoothSettings& settings) {
    return runEdgeKioskWith(pageAddress, quit, edgeKioskSystem(settings), currentEdgeStartup());
}

}  // namespace y4
