// The kiosk's supervision with a browser stand-in of the tests' own and shortened limits.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <regex>
#include <thread>

#include "display/display_late.h"
#include "display/edge_supervision.h"

namespace y4 {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The fragment after '#' is a 43-character token. The pattern in the first test repeats it
// literally, so change the two together.
const std::string pageAddress =
    "http://127.0.0.1:41876/#AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";

// The tests' numbers hang on these values. The failure table expects 400 ms from either start
// limit, the gap of 150 ms must stay below goneLimit, and the first test measures the pause of 20
// ms. The tick must stay far smaller than the limits, since the supervision sees changes only when
// it polls.
EdgeKioskLimits shortLimits() {
    EdgeKioskLimits limits;
    limits.tick = 10ms;
    limits.windowLimit = 400ms;
    limits.confirmLimit = 400ms;
    limits.goneLimit = 200ms;
    limits.pause = 20ms;
    return limits;
}

// How one stand-in launch behaves, in time since its start.
struct Behaviour {
    // Without a value the window never appears. A Behaviour left at its defaults shows its window
    // at once, confirms at the first status poll and runs until the kiosk ends it.
    std::optional<milliseconds> windowFrom = 0ms;
    // The window is missing in [first, second).
    std::optional<std::pair<milliseconds, milliseconds>> windowMissing;
    // When the "page" confirms through the slot, as the edge-ready route would.
    std::optional<milliseconds> confirmAt = 0ms;
    // When the last process of the launch ends by itself.
    std::optional<milliseconds> exitAt;
};

// Kept by the browser rather than by the launch, so that a test can still read it after the kiosk
// has destroyed the launch.
struct LaunchRecord {
    std::string address;
    std::string id;
    bool ended = false;
    Clock::time_point started;
    Clock::time_point ended_at;
};

// A browser that follows a script per launch (the last one repeats) and records its launches.
class StandInBrowser {
  public:
    // The slot must be the one handed to runEdgeKioskWith, or confirmations would go to a slot
    // nobody watches. The script needs at least one entry, because start() always picks one.
    StandInBrowser(EdgeStartupSlot& slot, std::vector<Behaviour> script)
        : slot_(slot), script_(std::move(script)) {}

    // Raises `quit` when launch number `launchNumber` (from 1) starts.
    void quitOnLaunch(int launchNumber, QuitSignal& quit) {
        quitOnLaunch_ = launchNumber;
        quit_ = &quit;
    }

    // The functions capture this object, so it must outlive the returned system. Tests that need a
    // failure take this system and replace a single function.
    EdgeKioskSystem system() {
        EdgeKioskSystem system;
        system.findBrowser = [this]() -> Result<std::filesystem::path> {
            // Counted so that a test can show that a run ended before even looking for a browser.
            ++searches;
            return std::filesystem::path("/stand-in/msedge");
        };
        system.openProfile = []() -> Result<std::filesystem::path> {
            return std::filesystem::path("/stand-in/profile");
        };
        system.startBrowser =
            [this](const std::filesystem::path& browser, const std::filesystem::path& profile,
                   const std::string& address) -> Result<std::unique_ptr<EdgeLaunch>> {
            // Shows that the results of the two functions above are what reaches the start of the
            // browser.
            EXPECT_EQ(browser, "/stand-in/msedge");
            EXPECT_EQ(profile, "/stand-in/profile");
            return start(address);
        };
        return system;
    }

    // Each Launch holds a reference to its record. Appending to a deque leaves such references
    // valid, while a vector could move the records when it grows.
    std::deque<LaunchRecord> launches;
    int searches = 0;

  private:
    class Launch : public EdgeLaunch {
      public:
        Launch(StandInBrowser& browser, LaunchRecord& record, Behaviour behaviour)
            : browser_(browser), record_(record), behaviour_(behaviour) {}
        // Destroying the launch is how the kiosk ends a browser, so this is the moment the record
        // counts as ended.
        ~Launch() override {
            record_.ended = true;
            record_.ended_at = Clock::now();
        }

        Result<bool> running() override {
            confirmWhenDue();
            return !behaviour_.exitAt || elapsed() < *behaviour_.exitAt;
        }

        bool showsKioskWindow() override {
            auto t = elapsed();
            // Before windowFrom the answer is no, whatever windowMissing says. With 600 ms, a
            // check at 599 ms finds no window and one at 600 ms does.
            if (!behaviour_.windowFrom || t < *behaviour_.windowFrom) {
                return false;
            }
            // The gap is half open: for (50 ms, 200 ms) the window is gone at 50 and 199 and back
            // at 200.
            auto missing = behaviour_.windowMissing;
            return !(missing && t >= missing->first && t < missing->second);
        }

      private:
        milliseconds elapsed() const {
            return std::chrono::duration_cast<milliseconds>(Clock::now() - record_.started);
        }
        void confirmWhenDue() {
            // Once due, this confirms again at every later poll. It names the id recorded at the
            // start, so it can speak only for its own launch.
            if (behaviour_.confirmAt && elapsed() >= *behaviour_.confirmAt) {
                browser_.slot_.confirm(record_.id);
            }
        }

        StandInBrowser& browser_;
        LaunchRecord& record_;
        Behaviour behaviour_;
    };

    std::unique_ptr<EdgeLaunch> start(const std::string& address) {
        // The record is added first because the size of the list then serves as the launch number,
        // counted from 1, for the script and for quitOnLaunch_.
        LaunchRecord& record = launches.emplace_back();
        record.address = address;
        record.started = Clock::now();
        // The kiosk has to put the launch into the slot before starting the browser, since a page
        // could confirm as soon as the browser runs. The id is read here so that later
        // confirmations can use it.
        auto current = slot_.current();
        EXPECT_NE(current, nullptr) << "the launch must be expected before the browser starts";
        record.id = current ? current->id : "";
        // The last entry repeats once the script runs out. With one entry the third launch takes
        // min(3, 1) - 1 = 0; with nine entries the ninth takes index 8.
        Behaviour behaviour = script_[std::min(launches.size(), script_.size()) - 1];
        // The signal is raised before the launch is handed back, so the kiosk receives a running
        // browser with the quit already pending and must still end it. The default number 0
        // matches no launch, as the size is at least 1 here.
        if (quit_ != nullptr && static_cast<int>(launches.size()) == quitOnLaunch_) {
            quit_->raise();
        }
        return std::make_unique<Launch>(*this, record, behaviour);
    }

    EdgeStartupSlot& slot_;
    std::vector<Behaviour> script_;
    int quitOnLaunch_ = 0;
    QuitSignal* quit_ = nullptr;
};

milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

TEST(EdgeKiosk, EachLaunchCarriesANewIdInItsAddressAndEndsBeforeTheNext) {
    EdgeStartupSlot slot;
    QuitSignal quit;
    // Two launches that end by themselves after the page confirmed; the third ends the run.
    StandInBrowser browser(slot, {{.exitAt = 60ms}});
    browser.quitOnLaunch(3, quit);
    // The run ends by the quit signal, which counts as success. The two launches before it ended
    // after confirmation and so brought a relaunch rather than an error.
    EXPECT_TRUE(runEdgeKioskWith(pageAddress, quit, browser.system(), slot, shortLimits()));

    ASSERT_EQ(browser.launches.size(), 3u);
    // The id goes in as a query between the path and the '#', and the token behind it must come
    // through unchanged. The id is 26 characters long, from A to Z and 2 to 7.
    const std::regex form(
        "^http://127\\.0\\.0\\.1:41876/\\?y4edge=([A-Z2-7]{26})#"
        "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE$");
    std::set<std::string> ids;
    for (std::size_t i = 0; i < browser.launches.size(); ++i) {
        const LaunchRecord& launch = browser.launches[i];
        std::smatch match;
        ASSERT_TRUE(std::regex_match(launch.address, match, form)) << launch.address;
        // The id in the address must be the one the slot expected when the browser started, or the
        // page would confirm a launch nobody waits for.
        EXPECT_EQ(match[1], launch.id);
        ids.insert(launch.id);
        EXPECT_TRUE(launch.ended);
        if (i > 0) {
            // The pause lies between the end of one launch and the start of the next.
            EXPECT_GE(launch.started - browser.launches[i - 1].ended_at, 20ms);
        }
    }
    // A set drops duplicates, so a size of 3 means that no id was used twice.
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(slot.current(), nullptr);
}

// One row of the table below. notBefore is only a lower bound: it catches a kiosk that gives up
// early, without making a slow machine fail the test.
struct FailedLaunchCase {
    const char* name;
    Behaviour behaviour;
    std::string_view error;
    milliseconds notBefore;
};

class EdgeKioskLaunchFailure : public ::testing::TestWithParam<FailedLaunchCase> {};

TEST_P(EdgeKioskLaunchFailure, EndsTheKioskWithItsTextAfterTheLimit) {
    const FailedLaunchCase& c = GetParam();
    EdgeStartupSlot slot;
    QuitSignal quit;
    // A script of one entry would repeat if the kiosk tried again, so the single launch counted
    // below proves that it did not.
    StandInBrowser browser(slot, {c.behaviour});
    auto start = Clock::now();
    auto result = runEdgeKioskWith(pageAddress, quit, browser.system(), slot, shortLimits());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.error);
    // Each of these is a kiosk that came up late, which may pass.
    EXPECT_TRUE(cameLate(result.error()));
    EXPECT_GE(since(start), c.notBefore);
    // No retry after an error, and the browser of the failed launch has been ended.
    ASSERT_EQ(browser.launches.size(), 1u);
    EXPECT_TRUE(browser.launches[0].ended);
    EXPECT_EQ(slot.current(), nullptr);
}

// Fields a row leaves out keep their defaults, so "window_but_no_confirmation" has its window from
// the start. In "window_too_late" the window would come at 600 ms, but the limit of 400 ms has
// ended the launch by then.
INSTANTIATE_TEST_SUITE_P(
    Table, EdgeKioskLaunchFailure,
    ::testing::Values(
        FailedLaunchCase{"no_window", {.windowFrom = std::nullopt}, edge_text::noWindow, 400ms},
        FailedLaunchCase{"window_but_no_confirmation",
                         {.confirmAt = std::nullopt},
                         edge_text::noConfirmation,
                         400ms},
        // The window check comes first: a confirmed page without a window still fails.
        FailedLaunchCase{"confirmed_without_window",
                         {.windowFrom = std::nullopt, .confirmAt = 0ms},
                         edge_text::noWindow,
                         400ms},
        FailedLaunchCase{"window_too_late", {.windowFrom = 600ms}, edge_text::noWindow, 400ms}),
    [](const auto& info) { return std::string(info.param.name); });

// The browser closes at 50 ms, well inside the 400 ms limits, so this is an early close and not a
// timeout. Such closes are retried until the third in a row. Unlike the failures in the table, the
// error is not marked as late.
TEST(EdgeKiosk, ThreeLaunchesClosingBeforeConfirmationEndTheKiosk) {
    EdgeStartupSlot slot;
    QuitSignal quit;
    StandInBrowser browser(slot, {{.confirmAt = std::nullopt, .exitAt = 50ms}});
    auto result = runEdgeKioskWith(pageAddress, quit, browser.system(), slot, shortLimits());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, edge_text::closedThreeTimes);
    EXPECT_FALSE(cameLate(result.error()));
    ASSERT_EQ(browser.launches.size(), 3u);
    for (const auto& launch : browser.launches) {
        EXPECT_TRUE(launch.ended);
    }
}

// The early closes count 1, 2, then the confirmed launch resets them; 1, 2 again, then the second
// reset; then 1, 2, 3 ends the run at launch 9. If the first confirmed launch did not reset the
// count, the run would stop at launch 4; if only the second did not, at launch 7.
TEST(EdgeKiosk, AConfirmedLaunchStartsTheCountAgain) {
    EdgeStartupSlot slot;
    QuitSignal quit;
    Behaviour closesEarly{.confirmAt = std::nullopt, .exitAt = 50ms};
    Behaviour confirmsThenCloses{.confirmAt = 0ms, .exitAt = 50ms};
    // Also a window gone for good ends a confirmed launch, which then counts as confirmed.
    Behaviour confirmsThenLosesItsWindow{.windowMissing = std::pair(60ms, 10min), .confirmAt = 0ms};
    StandInBrowser browser(slot,
                           {closesEarly, closesEarly, confirmsThenCloses, closesEarly, closesEarly,
                            confirmsThenLosesItsWindow, closesEarly, closesEarly, closesEarly});
    auto result = runEdgeKioskWith(pageAddress, quit, browser.system(), slot, shortLimits());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, edge_text::closedThreeTimes);
    EXPECT_EQ(browser.launches.size(), 9u);
}

TEST(EdgeKiosk, AWindowMissingForLessThanTheLimitKeepsTheLaunch) {
    EdgeStartupSlot slot;
    QuitSignal quit;
    // Missing for 150 ms of a 200 ms limit.
    StandInBrowser browser(slot, {{.windowMissing = std::pair(50ms, 200ms)}});
    // 700 ms lies well past the end of the gap at 200 ms, so a launch wrongly given up would have
    // been followed by a second one by then. The thread is declared after the signal and joins
    // first, so the signal outlives its use.
    std::jthread ender([&](std::stop_token) {
        std::this_thread::sleep_for(700ms);
        quit.raise();
    });
    EXPECT_TRUE(runEdgeKioskWith(pageAddress, quit, browser.system(), slot, shortLimits()));
    ASSERT_EQ(browser.launches.size(), 1u);
    EXPECT_TRUE(browser.launches[0].ended);
    // The thread may begin its sleep a little before the browser starts, hence 650 ms rather than
    // the full 700.
    EXPECT_GE(since(browser.launches[0].started), 650ms);
}

TEST(EdgeKiosk, AWindowMissingForTheLimitEndsTheLaunchAndStartsANewOne) {
    EdgeStartupSlot slot;
    QuitSignal quit;
    // The gap of ten minutes stands for a window that never returns. The second launch has default
    // behaviour and only serves to raise the quit signal.
    StandInBrowser browser(slot, {{.windowMissing = std::pair(50ms, 10min)}, {}});
    browser.quitOnLaunch(2, quit);
    EXPECT_TRUE(runEdgeKioskWith(pageAddress, quit, browser.system(), slot, shortLimits()));
    ASSERT_EQ(browser.launches.size(), 2u);
    // Seen at the first tick, so missing for the whole limit only 200 ms after that at least.
    auto firstLasted = browser.launches[0].ended_at - browser.launches[0].started;
    EXPECT_GE(firstLasted, 210ms);
    // A loose upper bound: it shows that the missing window ended the launch, not the end of its
    // gap.
    EXPECT_LT(firstLasted, 2s);
    EXPECT_NE(browser.launches[0].id, browser.launches[1].id);
}

TEST(EdgeKiosk, TheQuitSignalEndsARunningLaunchWithoutError) {
    EdgeStartupSlot slot;
    QuitSignal quit;
    StandInBrowser browser(slot, {{}});
    std::jthread ender([&](std::stop_token) {
        std::this_thread::sleep_for(100ms);
        quit.raise();
    });
    auto start = Clock::now();
    EXPECT_TRUE(runEdgeKioskWith(pageAddress, quit, browser.system(), slot, shortLimits()));
    // The launch would run forever by itself, so returning soon after 100 ms can only come from
    // the signal.
    EXPECT_LT(since(start), 2s);
    ASSERT_EQ(browser.launches.size(), 1u);
    EXPECT_TRUE(browser.launches[0].ended);
    EXPECT_EQ(slot.current(), nullptr);
}

// A signal raised beforehand is still a normal end. The search count of 0 shows that the signal is
// checked before the first step, not just before the browser starts.
TEST(EdgeKiosk, NothingStartsWhenTheBoothIsAlreadyEnding) {
    EdgeStartupSlot slot;
    QuitSignal quit;
    quit.raise();
    StandInBrowser browser(slot, {{}});
    EXPECT_TRUE(runEdgeKioskWith(pageAddress, quit, browser.system(), slot, shortLimits()));
    EXPECT_EQ(browser.searches, 0);
    EXPECT_TRUE(browser.launches.empty());
}

TEST(EdgeKiosk, FailuresOfTheSystemComeBackWithTheirTexts) {
    EdgeStartupSlot slot;
    QuitSignal quit;
    StandInBrowser browser(slot, {{}});

    // Each case copies the working system and breaks one function, so the steps before the broken
    // one still succeed.
    EdgeKioskSystem missing = browser.system();
    missing.findBrowser = []() -> Result<std::filesystem::path> {
        return fail(std::string(edge_text::notFound));
    };
    auto notFound = runEdgeKioskWith(pageAddress, quit, missing, slot, shortLimits());
    ASSERT_FALSE(notFound.has_value());
    EXPECT_EQ(notFound.error().message, edge_text::notFound);

    EdgeKioskSystem noProfile = browser.system();
    noProfile.openProfile = []() -> Result<std::filesystem::path> {
        return fail(std::string(edge_text::profileFailed) + "mkdir /x: Permission denied");
    };
    auto profile = runEdgeKioskWith(pageAddress, quit, noProfile, slot, shortLimits());
    ASSERT_FALSE(profile.has_value());
    // The profile text already carries its prefix when openProfile returns it and must come back
    // unchanged, without a second prefix.
    EXPECT_EQ(profile.error().message,
              std::string(edge_text::profileFailed) + "mkdir /x: Permission denied");

    EdgeKioskSystem noStart = browser.system();
    noStart.startBrowser = [](const auto&, const auto&,
                              const auto&) -> Result<std::unique_ptr<EdgeLaunch>> {
        // Here the function gives only the bare reason; the supervision itself puts startFailed in
        // front.
        return fail("msedge: No such file or directory");
    };
    auto start = runEdgeKioskWith(pageAddress, quit, noStart, slot, shortLimits());
    ASSERT_FALSE(start.has_value());
    EXPECT_EQ(start.error().message,
              std::string(edge_text::startFailed) + "msedge: No such file or directory");
    // The slot was filled before the start failed, so the kiosk has to empty it on this path too.
    EXPECT_EQ(slot.current(), nullptr);

    // An address that already has a query, and a one-letter fragment, is refused as an error
    // before any browser starts.
    auto badAddress = runEdgeKioskWith("http://127.0.0.1:41876/?x=1#t", quit, browser.system(),
                                       slot, shortLimits());
    EXPECT_FALSE(badAddress.has_value());
    EXPECT_TRUE(browser.launches.empty());
}

TEST(EdgeKiosk, AnUnreadableStatusEndsTheKioskWithItsText) {
    EdgeStartupSlot slot;
    QuitSignal quit;
    // Lives outside the launch because the kiosk destroys the launch before the test can look at
    // it.
    bool ended = false;
    class Unreadable : public EdgeLaunch {
      public:
        explicit Unreadable(bool& ended) : ended_(ended) {}
        ~Unreadable() override { ended_ = true; }
        // An error is not the same as false: false means the browser has ended and may bring a
        // relaunch, while an unreadable status ends the kiosk.
        Result<bool> running() override { return fail("/proc: Permission denied"); }
        bool showsKioskWindow() override { return true; }

      private:
        bool& ended_;
    };
    StandInBrowser browser(slot, {{}});
    EdgeKioskSystem system = browser.system();
    system.startBrowser = [&](const auto&, const auto&,
                              const auto&) -> Result<std::unique_ptr<EdgeLaunch>> {
        return std::make_unique<Unreadable>(ended);
    };
    auto result = runEdgeKioskWith(pageAddress, quit, system, slot, shortLimits());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message,
              std::string(edge_text::statusFailed) + "/proc: Permission denied");
    EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace y4
