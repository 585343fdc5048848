/*
 * Sets up a LightsController for tests on a simulated central, a clock moved by hand and a
 * temporary home folder. A test fills the lights file and arranges the central, calls load() to
 * create the controller, and then uses the rig's helpers to wait for links or to run a scan.
 * Waiting for threads uses real time, while the controller itself sees only the simulated clock.
 */
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "lights/lights_controller.h"
#include "tests/lights/fake_central.h"
#include "tests/lights/manual_time.h"
#include "tests/support/temp_home.h"

namespace y4::test {

// Two lights' addresses for the simulated central.
inline const std::string lightA = "AA:00:00:00:00:01";
inline const std::string lightB = "BB:00:00:00:00:02";

// Polls `done` in real time for at most thirty seconds.
inline bool eventually(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        // Checked only after the condition has failed, so the condition is tried at least once.
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A controller on simulated lights, a hand-moved time and a private configuration folder.
struct LightsRig {
    TempHome home;
    // Declared before the central and the controller, which both refer to it, so it is destroyed
    // after them.
    ManualTime time;
    std::shared_ptr<FakeCentral> central = std::make_shared<FakeCentral>(time);
    // Null until load() is called.
    std::shared_ptr<LightsController> lights;

    std::filesystem::path lightsFile() const {
        return home.configDir() / "Y4 Ruzuvar" / "lights.json";
    }
    void writeLightsFile(const std::string& text) const {
        std::filesystem::create_directories(lightsFile().parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // load() reads it.
        std::ofstream(lightsFile()) << text;
    }
    std::string readLightsFile() const {
        // A file that cannot be opened reads as an empty string.
        std::ifstream in(lightsFile());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void load() {
        LightsSetup setup;
        setup.central = central;
        setup.time = &time;
        setup.path = lightsFile();
        lights = LightsController::load(std::move(setup));
    }
    // Waits in real time until the controller lists `id` with `connected`.
    bool waitForLink(const std::string& id, bool connected) {
        return eventually([&] {
            for (const auto& light : lights->devices()) {
                if (light.id == id && light.connected == connected) {
                    return true;
                }
            }
            return false;
        });
    }
    // Runs a scan that hears `adverts` to its end.
    void scanFinds(std::vector<FakeAdvert> adverts) {
        central->setAdverts(std::move(adverts));
        auto run = lights->scan(LightsController::Spacing::ignore);
        ASSERT_TRUE(run);
        // The scan listens on the simulated clock and would not end by itself. This also moves the
        // time for any other sleeper.
        ASSERT_TRUE(time.advanceToSleeper(scanListenTime));
        ASSERT_TRUE(run->waitDone(systemTimebase(),
                                  std::chrono::steady_clock::now() + std::chrono::seconds(10)));
        ASSERT_TRUE(run->outcome().has_value());
    }
    ~LightsRig() {
        if (lights) {
            // Has to come before shutdown(), which waits for a running scan and would otherwise
            // hang on one that ignores its stop.
            central->finishHungScans();
            lights->shutdown();
        }
    }
};

// Joins the text without escaping, so neither argument may contain quotes or backslashes. The
// model TL21C gives the name NW-TL21C.
inline std::string rememberedEntry(const std::string& id, const std::string& model) {
    return R"({"id":")" + id + R"(","name":"NW-)" + model + R"(","model":")" + model +
           R"(","connected":false})";
}

}  // namespace y4::test
