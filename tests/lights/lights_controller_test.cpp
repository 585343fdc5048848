/*
 * Drives a LightsController against a simulated central, a clock that only the test moves, and a
 * lights file in a private folder. A test usually arranges the fake lights and the file first,
 * then calls rig.load(), and from then on the controller's workers run on threads of their own.
 * For that reason a test waits for a worker to reach a known state, such as a count of attempts or
 * a sleep towards a certain deadline, before it moves the clock or checks a result. Simulated time
 * decides when retries, link checks and scans come due, while the waits for threads to catch up
 * run in real time.
 */
#include "lights/lights_controller.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <stop_token>
#include <thread>
#include <vector>

#include "lights/light_frames.h"
#include "tests/lights/lights_test_support.h"

namespace y4 {
namespace {

using namespace std::chrono_literals;
using test::FakeLight;
using test::lightA;
using test::lightB;

// Two scenes whose frames differ, so the bytes a light received tell which of the two reached it.
const LightScene daylight{"white", 65, 5000, 0, 0};
const LightScene magenta{"color", 40, 0, 332, 90};

// GoogleTest builds a new fixture for each test, so no clock, light or file carries over. The rig
// starts without a controller: a test calls rig.load() itself once its setup is in place.
class LightsControllerTest : public ::testing::Test {
  protected:
    test::LightsRig rig;

    // Has to run before rig.load(), which is when the controller takes in the remembered lights.
    void rememberA(const std::string& model = "TL21C") {
        rig.writeLightsFile("[" + test::rememberedEntry(lightA, model) + "]");
    }
    void setA(const std::function<void(FakeLight&)>& edit) { rig.central->change(lightA, edit); }
    // Compares for equality, so a count that has already gone past the expected one does not
    // satisfy the wait.
    bool waitForAttempts(int count) {
        return rig.central->waitForLight(
            lightA, [&](const FakeLight& light) { return light.connectAttempts == count; });
    }
    bool waitForFrames(std::size_t count) {
        return rig.central->waitForLight(
            lightA, [&](const FakeLight& light) { return light.frames.size() == count; });
    }
};

// Failed attempts come at 0, 2, 6, 14, 30 and 46 s of test time: the wait doubles from 2 s and
// stays at 16 s. The test then lets the light connect and drop, to see the wait start over at 2 s.
TEST_F(LightsControllerTest, BacksOffAndScansAtMostEveryTwentySeconds) {
    setA([](FakeLight& light) { light.reachable = false; });
    // A scan that fails ends at once. One that listened would sleep on the test clock and add a
    // second sleeper to the ones this test steps through.
    rig.central->setScanFailure("radio off");
    rememberA();
    rig.load();
    ASSERT_TRUE(waitForAttempts(1));
    // The clock has not moved yet, so equality with the start shows that the first attempt is made
    // without any wait.
    EXPECT_EQ(rig.central->light(lightA).attemptTimes[0], rig.time.start());
    // The first attempt's scan fails at once, but a request while it is still ending joins it
    // instead of starting one: the rest counts from its end.
    ASSERT_TRUE(test::eventually([&] { return rig.central->scans() == 1; }));
    // A null result means that no scan is running and the spacing refused a new one, so there is
    // nothing to wait for. The limit uses the system clock because the test clock stands still
    // here.
    if (auto first = rig.lights->scan(LightsController::Spacing::respect)) {
        ASSERT_TRUE(first->waitDone(systemTimebase(), std::chrono::steady_clock::now() + 30s));
    }

    // Each failed attempt asks for a scan; only those 20 s after the last one start.
    const std::chrono::seconds waits[] = {2s, 4s, 8s, 16s, 16s};
    // The scans seen before each wait, at 0, 2, 6, 14 and 30 s. The attempts at 2, 6 and 14 s fall
    // within 20 s of the first scan and start none; the one at 30 s starts the second.
    const int scansBefore[] = {1, 1, 1, 1, 2};
    for (std::size_t i = 0; i < std::size(waits); ++i) {
        // Finding a sleeper at exactly this deadline proves the length of the wait. Moving the
        // clock first would only show that the wait was no longer than that.
        ASSERT_TRUE(rig.time.waitForSleeper(rig.time.now() + waits[i])) << "wait " << i;
        EXPECT_TRUE(test::eventually([&] { return rig.central->scans() == scansBefore[i]; }))
            << "before wait " << i;
        ASSERT_TRUE(rig.time.advanceToSleeper(waits[i]));
        // One attempt came before the loop, so wait 0 leads to attempt 2 and wait 4 to attempt 6.
        ASSERT_TRUE(waitForAttempts(static_cast<int>(i) + 2));
        EXPECT_EQ(rig.central->light(lightA).attemptTimes.back(), rig.time.now());
    }

    // Reached at last, then the link drops: noticed at the next check, retried after 2 s.
    setA([](FakeLight& light) { light.reachable = true; });
    // The sixth failure, at 46 s, still waits 16 s, so attempt 7 comes at 62 s and is the first to
    // succeed.
    ASSERT_TRUE(rig.time.advanceToSleeper(16s));
    ASSERT_TRUE(rig.waitForLink(lightA, true));
    setA([](FakeLight& light) { light.linked = false; });
    ASSERT_TRUE(rig.time.advanceToSleeper(linkCheckInterval));
    ASSERT_TRUE(rig.waitForLink(lightA, false));
    // The successful connection has reset the wait to 2 s; without the reset the sleeper would be
    // 16 s away and this step would fail.
    ASSERT_TRUE(rig.time.advanceToSleeper(2s));
    // Six failures, the connection at 62 s and this reconnection make eight.
    ASSERT_TRUE(waitForAttempts(8));
    ASSERT_TRUE(rig.waitForLink(lightA, true));
    // The failure at 46 s came only 16 s after the second scan, and the later attempts succeeded,
    // so the count stays at two.
    EXPECT_EQ(rig.central->scans(), 2);
}

// When the preparation ahead of an attempt fails, the worker does not touch the light but still
// waits as after a failed attempt: 2 s, then 4 s.
TEST_F(LightsControllerTest, AFailedApartmentSkipsTheAttemptAndBacksOff) {
    rig.central->prepareFails = true;
    rememberA();
    rig.load();
    ASSERT_TRUE(rig.time.waitForSleeper(rig.time.now() + 2s));
    ASSERT_TRUE(rig.time.advanceToSleeper(2s));
    // Succeeds only if a sleeper waits 4 s from now, which shows that the second failure doubled
    // the wait.
    ASSERT_TRUE(rig.time.advanceToSleeper(4s));
    EXPECT_EQ(rig.central->light(lightA).connectAttempts, 0);
}

TEST_F(LightsControllerTest, ASceneWaitingForALightReachesItOnConnect) {
    setA([](FakeLight& light) { light.reachable = false; });
    rig.central->setScanFailure("radio off");
    rememberA();
    rig.load();
    ASSERT_TRUE(waitForAttempts(1));
    auto publication = rig.lights->publish(daylight);
    // The light is not connected, yet the publication lists its worker: the scene stays pending
    // there until the link is up.
    EXPECT_EQ(publication.connected, 0u);
    EXPECT_EQ(publication.workers.size(), 1u);

    setA([](FakeLight& light) { light.reachable = true; });
    ASSERT_TRUE(rig.time.advanceToSleeper(2s));
    ASSERT_TRUE(waitForFrames(1));
    auto frame = rig.central->light(lightA).frames[0];
    EXPECT_EQ(frame.bytes, lightFrame("TL21C", daylight));
    EXPECT_TRUE(frame.withResponse);
    // The confirmation may come a moment after the central has recorded the frame, so it is polled
    // for.
    EXPECT_TRUE(test::eventually([&] { return rig.lights->progress(publication).confirmed == 1; }));
}

TEST_F(LightsControllerTest, NothingIsWrittenBeforeTheFirstScene) {
    rememberA();
    rig.load();
    ASSERT_TRUE(rig.waitForLink(lightA, true));
    ASSERT_TRUE(rig.time.advanceToSleeper(linkCheckInterval));
    // A new sleeper one interval further on shows that the worker has finished the link check just
    // triggered. Only then does the empty list of frames mean that the check wrote nothing.
    ASSERT_TRUE(rig.time.waitForSleeper(rig.time.now() + linkCheckInterval));
    EXPECT_TRUE(rig.central->light(lightA).frames.empty());
}

// The first write is held open so that the second scene surely arrives in the middle of it. The
// worker must then go on to the newer scene instead of stopping at the one it had begun.
TEST_F(LightsControllerTest, TwoQuickScenesEndWithTheSecond) {
    rememberA("TL98C");
    rig.load();
    ASSERT_TRUE(rig.waitForLink(lightA, true));
    setA([](FakeLight& light) { light.holdWrites = true; });
    rig.lights->publish(daylight);
    // The first write is under way when the second scene comes.
    ASSERT_TRUE(rig.central->waitForLight(
        lightA, [](const FakeLight& light) { return light.writesStarted == 1; }));
    auto second = rig.lights->publish(magenta);
    rig.central->releaseWrites(lightA);
    ASSERT_TRUE(rig.central->waitForLight(lightA, [](const FakeLight& light) {
        return !light.frames.empty() && light.frames.back().bytes == lightFrame("TL98C", magenta);
    }));
    EXPECT_TRUE(test::eventually([&] { return rig.lights->progress(second).confirmed == 1; }));
    // At most the daylight frame already under way and one magenta frame; more would mean that a
    // scene was written twice.
    EXPECT_LE(rig.central->light(lightA).frames.size(), 2u);
}

TEST_F(LightsControllerTest, RemovingAConnectedLightDisconnectsAndEndsItsWorker) {
    rememberA();
    rig.load();
    ASSERT_TRUE(rig.waitForLink(lightA, true));
    // remove() answers with the lights that are left, here none.
    auto left = rig.lights->remove(lightA);
    ASSERT_TRUE(left.has_value());
    EXPECT_TRUE(left->empty());
    ASSERT_TRUE(rig.central->waitForLight(
        lightA, [](const FakeLight& light) { return light.disconnects == 1 && !light.linked; }));
    ASSERT_TRUE(rig.time.waitForNoSleepers());
    // Longer than the 16 s limit of the retry wait, so a worker left behind would have tried again
    // by now and raised the count of attempts.
    rig.time.advance(60s);
    EXPECT_EQ(rig.central->light(lightA).connectAttempts, 1);
    EXPECT_EQ(rig.readLightsFile(), "[]\n");
}

// The clock stands still between the removal and the wait for no sleepers, so the worker can only
// have ended because the removal woke it from its 2 s wait.
TEST_F(LightsControllerTest, RemovingAWaitingLightEndsWithoutAnotherAttempt) {
    setA([](FakeLight& light) { light.reachable = false; });
    rig.central->setScanFailure("radio off");
    rememberA();
    rig.load();
    ASSERT_TRUE(rig.time.waitForSleeper(rig.time.now() + 2s));
    ASSERT_TRUE(rig.lights->remove(lightA).has_value());
    ASSERT_TRUE(rig.time.waitForNoSleepers());
    rig.time.advance(60s);
    EXPECT_EQ(rig.central->light(lightA).connectAttempts, 1);
}

// A link is kept only if the light has exactly one control service holding exactly one control
// characteristic with a write property. If both write types are offered, the write with response
// is chosen, as the third case expects.
TEST_F(LightsControllerTest, ConnectsOnlyToAWritableControlCharacteristic) {
    struct Case {
        const char* what;
        std::size_t services;
        std::size_t characteristics;
        std::uint32_t properties;
        bool connects;
        bool withResponse;
    } cases[] = {
        {"write", 1, 1, ble::propertyWrite, true, true},
        {"write without response", 1, 1, ble::propertyWriteWithoutResponse, true, false},
        {"both", 1, 1, ble::propertyWrite | ble::propertyWriteWithoutResponse, true, true},
        {"read only", 1, 1, 0x02 | 0x10, false, false},
        {"no service", 0, 1, ble::propertyWrite, false, false},
        {"two services", 2, 1, ble::propertyWrite, false, false},
        {"two characteristics", 1, 2, ble::propertyWrite, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A rig for each case gives it fresh counters and a clock at its start, and shuts its
        // controller down before the next case begins.
        test::LightsRig local;
        local.central->setScanFailure("radio off");
        local.central->change(lightA, [&](FakeLight& light) {
            light.services = c.services;
            light.characteristics = c.characteristics;
            light.properties = c.properties;
        });
        local.writeLightsFile("[" + test::rememberedEntry(lightA, "TL21C") + "]");
        local.load();
        // Published in the refused cases too: a scene is then pending, so the absence of frames
        // shows that the refusal held it back.
        local.lights->publish(daylight);
        if (c.connects) {
            ASSERT_TRUE(local.central->waitForLight(
                lightA, [](const FakeLight& light) { return light.frames.size() == 1; }));
            EXPECT_EQ(local.central->light(lightA).frames[0].withResponse, c.withResponse);
            EXPECT_TRUE(local.waitForLink(lightA, true));
        } else {
            // The attempt ends with the link closed and the worker waiting for its retry.
            ASSERT_TRUE(local.time.waitForSleeper(local.time.now() + 2s));
            auto light = local.central->light(lightA);
            EXPECT_EQ(light.disconnects, 1);
            EXPECT_TRUE(light.frames.empty());
            EXPECT_FALSE(local.lights->devices()[0].connected);
        }
    }
}

// Discovery is held open to freeze the light between linked and usable. In that state neither the
// device list nor a publication may count it as connected.
TEST_F(LightsControllerTest, ALightCountsAsConnectedOnlyOnceItsControlIsFound) {
    setA([](FakeLight& light) { light.holdDiscovery = true; });
    rememberA();
    rig.load();
    // Linked, but the control characteristic is still being looked for.
    ASSERT_TRUE(rig.central->waitForLight(
        lightA, [](const FakeLight& light) { return light.linked && light.discovering; }));
    EXPECT_FALSE(rig.lights->devices()[0].connected);
    EXPECT_EQ(rig.lights->publish(daylight).connected, 0u);
    setA([](FakeLight& light) { light.holdDiscovery = false; });
    EXPECT_TRUE(rig.waitForLink(lightA, true));
}

TEST_F(LightsControllerTest, NoBackgroundScanStartsWhileOneRuns) {
    // No light is remembered, so no worker asks for scans of its own and the count below comes
    // from this test alone.
    rig.load();
    // Keeps the scan running until finishHungScans(), however far the test clock moves.
    rig.central->setScanIgnoresStop(true);
    auto running = rig.lights->scan(y4::LightsController::Spacing::ignore);
    ASSERT_TRUE(running);
    ASSERT_TRUE(rig.central->waitFor([&] { return rig.central->scanCount == 1; }));
    // Long enough that the spacing alone would let a background scan start.
    rig.time.advance(scanSpacing + 1s);
    // Comparing the shared pointers shows that both kinds of request join the run under way:
    // respect does not start a second one although the spacing has passed, and neither does
    // ignore.
    EXPECT_EQ(rig.lights->scan(y4::LightsController::Spacing::respect), running);
    EXPECT_EQ(rig.lights->scan(y4::LightsController::Spacing::ignore), running);
    rig.central->finishHungScans();
    ASSERT_TRUE(running->waitDone(systemTimebase(),
                                  std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    EXPECT_EQ(rig.central->scans(), 1);
}

// Scans asked for from several threads share the run under way; a shutdown among them stops
// its listening and waits for it, and after that no scan starts.
TEST_F(LightsControllerTest, ScansAskedForAtOnceShareOneRunThatTheShutdownEnds) {
    rig.load();
    rig.central->setAdverts({{lightA, "NW-TL21C", {}}});
    std::atomic<bool> stopping = false;
    // One list for each thread, so they can append without a lock. The lists are declared outside
    // the block below because the threads write to them until they are joined at its end.
    std::vector<std::vector<std::shared_ptr<BleScan>>> seen(4);
    {
        // Each asks until it is told to stop and the controller has refused a scan.
        std::vector<std::jthread> askers;
        for (auto& runs : seen) {
            askers.emplace_back([&](std::stop_token stop) {
                for (;;) {
                    auto run = rig.lights->scan(y4::LightsController::Spacing::ignore);
                    // A refusal is legitimate only once the shutdown has been announced; before
                    // that each request must yield a run.
                    EXPECT_TRUE(run || stopping);
                    if (!run && stop.stop_requested()) {
                        return;
                    }
                    runs.push_back(std::move(run));
                }
            });
        }
        // Makes sure that the shutdown meets a scan under way rather than coming before the first
        // one.
        EXPECT_TRUE(rig.central->waitFor([&] { return rig.central->scanCount == 1; }));
        // Set before shutdown() is called. In the other order a thread could be refused while the
        // flag was still false and fail its check.
        stopping = true;
        rig.lights->shutdown();
    }
    std::shared_ptr<BleScan> first;
    for (const auto& runs : seen) {
        for (const auto& run : runs) {
            // Takes the first run that is not null as the reference; the nulls are refusals during
            // the shutdown, recorded before the thread was told to stop.
            first = first ? first : run;
            EXPECT_TRUE(run == first || run == nullptr);
        }
    }
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->done());
    ASSERT_TRUE(first->outcome().has_value());
    // The light heard before the shutdown cut the listening short is still part of the outcome.
    EXPECT_EQ(first->outcome()->size(), 1u);
    EXPECT_EQ(rig.central->scans(), 1);
}

// A write that the light takes only in part does not count as delivered. The worker gives up the
// link, waits 2 s, connects again and writes the same scene once more, without a new publish().
TEST_F(LightsControllerTest, AShortWriteEndsTheLinkAndTheSceneIsWrittenAgain) {
    setA([](FakeLight& light) { light.shortWrites = true; });
    rememberA();
    rig.load();
    ASSERT_TRUE(rig.waitForLink(lightA, true));
    rig.lights->publish(daylight);
    // The short write is recorded as a frame too, so the repeat after the reconnection is the
    // second one.
    ASSERT_TRUE(waitForFrames(1));
    ASSERT_TRUE(rig.waitForLink(lightA, false));
    setA([](FakeLight& light) { light.shortWrites = false; });
    ASSERT_TRUE(rig.time.advanceToSleeper(2s));
    ASSERT_TRUE(waitForFrames(2));
    EXPECT_EQ(rig.central->light(lightA).frames[1].bytes, lightFrame("TL21C", daylight));
}

TEST_F(LightsControllerTest, RestoresAtMostSixWellFormedLightsInFileOrder) {
    // The first entry is dropped for its lower-case model and the second for its lower-case
    // address. 0B and 01 are kept, and the repeated 01 is skipped. The loop adds 02 to 09, of
    // which 02 to 05 fill the remaining four of six places and 06 to 09 are left out.
    std::string entries = test::rememberedEntry("AA:00:00:00:00:00", "tl21c") + "," +
                          test::rememberedEntry("aa:00:00:00:00:0a", "TL21C") + "," +
                          test::rememberedEntry("AA:00:00:00:00:0B", "TL21C") + "," +
                          test::rememberedEntry("AA:00:00:00:00:01", "TL21C") + "," +
                          test::rememberedEntry("AA:00:00:00:00:01", "TL98C");
    for (int i = 2; i <= 9; ++i) {
        entries += "," + test::rememberedEntry("AA:00:00:00:00:0" + std::to_string(i), "TL98C");
    }
    rig.writeLightsFile("[" + entries + "]");
    rig.central->setScanFailure("radio off");
    rig.load();
    std::vector<std::string> ids;
    for (const auto& light : rig.lights->devices()) {
        ids.push_back(light.id);
    }
    // The first six usable entries in file order, listed by address.
    EXPECT_EQ(ids, (std::vector<std::string>{"AA:00:00:00:00:01", "AA:00:00:00:00:02",
                                             "AA:00:00:00:00:03", "AA:00:00:00:00:04",
                                             "AA:00:00:00:00:05", "AA:00:00:00:00:0B"}));
    // Of two entries with the same address the earlier one counts: TL21C, not the TL98C that
    // follows it.
    EXPECT_EQ(rig.lights->devices()[0].model, "TL21C");
}

TEST_F(LightsControllerTest, ADamagedFileRemembersNothing) {
    // Text cut short, an object in place of the list, an id that is not a string, and a list with
    // a bare number in it: each must load as an empty list, not as an error.
    for (std::string text : {"{", "{}", R"([{"id":5}])", R"([{"id":"AA:00:00:00:00:01"},3])"}) {
        test::LightsRig local;
        local.writeLightsFile(text);
        local.load();
        EXPECT_TRUE(local.lights->devices().empty()) << text;
    }
}

TEST_F(LightsControllerTest, AFailedSaveChangesNothingAndLeavesNoTemporaryFile) {
    rig.load();
    // The light has to be heard first, so that the add gets as far as saving and fails there.
    rig.scanFinds({{lightA, "NW-TL21C", {}}});
    // A folder in the place of lights.json makes the final rename fail.
    std::filesystem::create_directories(rig.lightsFile());
    auto added = rig.lights->add(lightA, "");
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(), AddRefusal::notSaved);
    EXPECT_TRUE(rig.lights->devices().empty());
    // The new list goes to a file whose name starts with "lights-" before the rename, so such a
    // name left in the folder would be a leftover of the failed save.
    for (const auto& entry : std::filesystem::directory_iterator(rig.lightsFile().parent_path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("lights-")) << entry.path();
    }
    EXPECT_TRUE(std::filesystem::is_directory(rig.lightsFile()));
}

// Holds the size of files this process may write to `bytes` while it lives; writes past it
// fail instead of ending the process.
class FileSizeLimit {
  public:
    // Saves the old limit first, then ignores SIGXFSZ, then lowers the limit. With the signal at
    // its default, a write past the limit would end the test process. Limit and signal apply to
    // the whole process, so the controller's threads are covered as well.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // Lowers only the soft limit. The hard limit stays as it was, so the destructor may raise
        // the soft one again without privileges.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the constructor in reverse: the limit goes back up before SIGXFSZ gets its former
    // handling, so no write meets the low limit with the signal active.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    // A copy would restore the limit and the signal a second time, possibly while another object
    // still relies on them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(LightsControllerTest, AFailedWriteKeepsTheRememberedFileAsItWas) {
    const std::string before = "[" + test::rememberedEntry(lightA, "TL21C") + "]";
    rig.writeLightsFile(before);
    rig.load();
    rig.scanFinds({{lightB, "NW-TL98C", {}}});
    {
        // The new list is longer than the limit, so writing it fails half-way.
        FileSizeLimit limit(before.size() / 2);
        // The limit is half the length of the old one-entry list, and the new list holds two
        // entries, so it cannot fit.
        auto added = rig.lights->add(lightB, "");
        ASSERT_FALSE(added.has_value());
        EXPECT_EQ(added.error(), AddRefusal::notSaved);
    }
    // The test wrote this text without a final newline, while the controller's own saves end with
    // one, so equality shows that the file was not rewritten at all.
    EXPECT_EQ(rig.readLightsFile(), before);
    EXPECT_EQ(rig.lights->devices().size(), 1u);
    for (const auto& entry : std::filesystem::directory_iterator(rig.lightsFile().parent_path())) {
        EXPECT_EQ(entry.path().filename(), "lights.json");
    }
}

TEST_F(LightsControllerTest, SavesRememberedLightsWithEscapedNames) {
    rig.load();
    // One light has characters that need escaping in its name. The other sends no name, only the
    // service's UUID, and is saved under a name made from its address.
    rig.scanFinds({{lightB, "NW-<TL21C>&", {}}, {lightA, "", {std::string(lightServiceUuid)}}});
    ASSERT_TRUE(rig.lights->add(lightB, "").has_value());
    ASSERT_TRUE(rig.lights->add(lightA, "").has_value());
    // The file keeps the order in which the lights were added, B before A, whereas devices() lists
    // them by address. An empty second argument to add() leaves the model to be derived: TL21C is
    // found within the first name, and the nameless light gets TL98C.
    EXPECT_EQ(
        rig.readLightsFile(),
        R"([{"id":"BB:00:00:00:00:02","name":"NW-\u003cTL21C\u003e\u0026","model":"TL21C","connected":false},)"
        R"({"id":"AA:00:00:00:00:01","name":"NEEWER AA:00:00:00:00:01","model":"TL98C","connected":false}])"
        "\n");
    // The exact comparison demands that the owner can read and write and that group and others
    // have no access.
    auto status = std::filesystem::status(rig.lightsFile());
    EXPECT_EQ(status.permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A light removed while its task is still setting up the link, then added straight back: the
// removed task ends its link before the new task connects, so the new link stays up.
TEST_F(LightsControllerTest, ALightAddedBackKeepsTheLinkOfItsNewTask) {
    rig.load();
    rig.scanFinds({{lightB, "NW-TL21C", {}}});
    auto holdB = [&](bool hold) {
        rig.central->change(lightB, [hold](FakeLight& light) { light.holdDiscovery = hold; });
    };
    holdB(true);
    // The first task gets as far as the held discovery, so the removal meets it with the link up
    // but not yet ready.
    ASSERT_TRUE(rig.lights->add(lightB, "").has_value());
    ASSERT_TRUE(rig.central->waitForLight(
        lightB, [](const FakeLight& light) { return light.linked && light.discovering; }));
    // Discovery is still held here, so remove() and the add() after it return without waiting for
    // the old task to finish.
    ASSERT_TRUE(rig.lights->remove(lightB).has_value());
    ASSERT_TRUE(rig.lights->add(lightB, "").has_value());
    std::this_thread::sleep_for(200ms);  // room for the new task to connect too early
    holdB(false);
    // The removed task closes its link once; the new one connects after that and keeps it,
    // without the test clock moving on to a link check or a retry.
    ASSERT_TRUE(rig.central->waitForLight(
        lightB, [](const FakeLight& light) { return light.disconnects == 1; }));
    ASSERT_TRUE(rig.waitForLink(lightB, true));
    auto publication = rig.lights->publish(magenta);
    EXPECT_TRUE(test::eventually([&] { return rig.lights->progress(publication).confirmed == 1; }));
    // Leaves time for a late disconnect by the old task to show up before the counters are read.
    std::this_thread::sleep_for(200ms);
    auto light = rig.central->light(lightB);
    EXPECT_TRUE(light.linked);
    EXPECT_EQ(light.disconnects, 1);
    // One attempt by each task; a third would mean that the new link was lost and made again.
    EXPECT_EQ(light.connectAttempts, 2);
}

// Scenes published from several threads while a light is added and removed again and again,
// with the lists read meanwhile: every call answers consistently, and the scene published
// last ends on every remembered light.
TEST_F(LightsControllerTest, ScenesPublishedWhileALightComesAndGoesEndOnEveryLight) {
    rememberA("TL98C");
    rig.load();
    rig.scanFinds({{lightB, "NW-TL21C", {}}});
    ASSERT_TRUE(rig.waitForLink(lightA, true));

    auto listed = [](const std::vector<LightInfo>& lights, const std::string& id) {
        return std::ranges::any_of(lights, [&](const LightInfo& light) { return light.id == id; });
    };
    const LightScene scenes[] = {daylight, magenta};
    // Declared after the lambda and the scenes that the threads use by reference, so the threads
    // are joined before those go out of scope.
    std::vector<std::jthread> publishers;  // asked to stop and joined on every way out
    for (std::size_t p = 0; p < 3; ++p) {
        // Takes p by value, since the loop changes it while the threads are already running.
        publishers.emplace_back([&, p](std::stop_token stop) {
            for (std::size_t i = p; !stop.stop_requested(); ++i) {
                auto publication = rig.lights->publish(scenes[i % 2]);
                auto progress = rig.lights->progress(publication);
                EXPECT_LE(progress.confirmed, publication.workers.size());
                // Another thread may have published in the meantime, so the revision can be ahead
                // of this publication's but never behind it.
                EXPECT_GE(progress.revision, publication.revision);
                EXPECT_TRUE(listed(rig.lights->devices(), lightA));
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        auto added = rig.lights->add(lightB, "");
        ASSERT_TRUE(added.has_value()) << "round " << round;
        EXPECT_TRUE(listed(*added, lightB));
        auto left = rig.lights->remove(lightB);
        ASSERT_TRUE(left.has_value()) << "round " << round;
        EXPECT_FALSE(listed(*left, lightB));
        EXPECT_TRUE(listed(*left, lightA));
    }
    // The last round ended with a removal, so light B has to be added once more to be there for
    // the final scene.
    ASSERT_TRUE(rig.lights->add(lightB, "").has_value());
    // Stops and joins the publishers, so that no scene of theirs can follow the one published
    // next.
    publishers.clear();

    // The scene published last reaches both lights; the clock moves on in case a link is still
    // being set up or waits for a retry.
    auto last = rig.lights->publish(magenta);
    EXPECT_TRUE(test::eventually([&] {
        // Each poll moves the clock by 100 ms, so a worker in a 2 s retry wait comes due after
        // about twenty polls.
        rig.time.advance(100ms);
        return rig.lights->progress(last).confirmed == 2;
    }));
    for (const auto& [id, model] : {std::pair{lightA, "TL98C"}, std::pair{lightB, "TL21C"}}) {
        auto frames = rig.central->light(id).frames;
        ASSERT_FALSE(frames.empty()) << id;
        EXPECT_EQ(frames.back().bytes, lightFrame(model, magenta)) << id;
    }
    EXPECT_NE(rig.readLightsFile().find(lightB), std::string::npos);
}

}  // namespace
}  // namespace y4
