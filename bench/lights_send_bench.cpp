// How fast a scene sent by the page reaches six connected lights: the time from
// POST /api/ble/send to its answer, and the time until the last light has its frame.
// Once with lights simulated in this process (the service's own cost) and once through
// BlueZ's D-Bus interface, simulated by the test BlueZ on a private bus.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <ranges>
#include <string>
#include <thread>

#include "tests/lights/fake_central.h"
#include "tests/lights/lights_server.h"
#include "tests/lights/private_bluez.h"
#include "tests/support/temp_home.h"

namespace {

using namespace std::chrono;

constexpr int lightCount = 6;

std::string lightId(int i) {
    return "C4:8A:11:0E:52:0" + std::to_string(i);
}

// lights.json with six TL98C bars in a private configuration folder.
std::filesystem::path rememberSixLights(const y4::test::TempHome& home) {
    auto file = home.configDir() / "Y4 Ruzuvar" / "lights.json";
    std::string entries;
    for (int i = 1; i <= lightCount; ++i) {
        entries += std::string(i > 1 ? "," : "") + R"({"id":")" + lightId(i) +
                   R"(","name":"NW-TL98C","model":"TL98C","connected":false})";
    }
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "[" << entries << "]";
    return file;
}

bool becomesTrueWithin(const std::function<bool()>& done, seconds limit) {
    auto until = steady_clock::now() + limit;
    while (!done()) {
        if (steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

bool allConnected(y4::LightsController& lights) {
    auto list = lights.devices();
    return list.size() == lightCount &&
           std::ranges::all_of(list, [](const y4::LightInfo& l) { return l.connected; });
}

// Sends one scene per iteration; `lastReceived(round)`, when given, waits for every light's
// frame of that round and tells when the last one arrived.
void measureSends(benchmark::State& state, std::shared_ptr<y4::LightsController> lights,
                  const std::function<steady_clock::time_point(int)>& lastReceived) {
    y4::test::LightsServer server(std::move(lights));
    double receivedTotal = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        std::string body =
            R"({"mode":"white","brightness":)" + std::to_string(round % 100) + R"(,"kelvin":5600})";
        auto start = steady_clock::now();
        auto answer = server.post("send", body);
        auto answered = steady_clock::now();
        if (answer.body != "{\"sent\":6,\"total\":6}\n") {
            state.SkipWithError(("unexpected answer: " + answer.body).c_str());
            break;
        }
        state.SetIterationTime(duration<double>(answered - start).count());
        if (lastReceived) {
            receivedTotal += duration<double, std::micro>(lastReceived(round) - start).count();
        }
    }
    if (lastReceived) {
        state.counters["all_received_us"] =
            benchmark::Counter(receivedTotal, benchmark::Counter::kAvgIterations);
    }
}

void sendToSixSimulatedLights(benchmark::State& state) {
    y4::test::TempHome home;
    auto central = std::make_shared<y4::test::FakeCentral>(y4::systemTimebase());
    y4::LightsSetup setup;
    setup.central = central;
    setup.path = rememberSixLights(home);
    auto lights = y4::LightsController::load(std::move(setup));
    if (!becomesTrueWithin([&] { return allConnected(*lights); }, seconds(10))) {
        state.SkipWithError("the lights did not connect");
        return;
    }
    measureSends(state, lights, [&](int round) {
        steady_clock::time_point last{};
        central->waitFor([&] {
            return std::ranges::all_of(std::views::iota(1, lightCount + 1), [&](int i) {
                return central->lights[lightId(i)].frames.size() >= std::size_t(round);
            });
        });
        for (int i = 1; i <= lightCount; ++i) {
            last = std::max(last, central->light(lightId(i)).frames.back().received);
        }
        return last;
    });
    lights->shutdown();
}

void sendToSixLightsOverBluez(benchmark::State& state) {
    y4::test::TempHome home;
    y4::test::PrivateBluez bluez;
    if (!bluez.ready()) {
        state.SkipWithError("the simulated BlueZ did not start");
        return;
    }
    for (int i = 1; i <= lightCount; ++i) {
        bluez.addLight(lightId(i), "NW-TL98C", {}, {});
    }
    y4::LightsSetup setup;
    setup.central = y4::ble::systemCentral(bluez.bluetooth());
    setup.path = rememberSixLights(home);
    auto lights = y4::LightsController::load(std::move(setup));
    if (!becomesTrueWithin([&] { return allConnected(*lights); }, seconds(30))) {
        state.SkipWithError("the lights did not connect");
        return;
    }
    // Every write here is a write with response, confirmed once the simulation has recorded
    // it: the answer (six confirmed) comes after the last light had its frame.
    measureSends(state, lights, {});
    lights->shutdown();
}

BENCHMARK(sendToSixSimulatedLights)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(500);
BENCHMARK(sendToSixLightsOverBluez)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
