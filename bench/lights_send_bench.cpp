// How fast a scene sent by the page reaches six connected lights: the time from
// POST /api/ble/send to its answer, and the time until the last light has its frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/lights/fake_central.h"
#include "tests/lights/lights_server.h"
#include "tests/support/temp_home.h"

namespace {

using namespace std::chrono;
using y4::test::FakeLight;

std::string lightId(int i) {
    return "C4:8A:11:0E:52:0" + std::to_string(i);
}

void sendToSixLights(benchmark::State& state) {
    y4::test::TempHome home;
    auto file = home.configDir() / "Y4 Ruzuvar" / "lights.json";
    std::string entries;
    for (int i = 1; i <= 6; ++i) {
        entries += std::string(i > 1 ? "," : "") + R"({"id":")" + lightId(i) +
                   R"(","name":"NW-TL98C","model":"TL98C","connected":false})";
    }
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "[" << entries << "]";

    auto central = std::make_shared<y4::test::FakeCentral>(y4::systemTimebase());
    y4::LightsSetup setup;
    setup.central = central;
    setup.path = file;
    auto lights = y4::lightsController::load(std::move(setup));
    auto allConnected = [&] {
        auto list = lights->devices();
        return list.size() == 6 &&
               std::ranges::all_of(list, [](const y4::lightInfo& l) { return l.Connected; });
    };
    while (!allConnected()) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    y4::test::LightsServer server(lights);

    double receivedTotal = 0;
    int round = 0;
    for (auto _ : state) {
        std::size_t before = central->light(lightId(1)).frames.size();
        std::string body = R"({"mode":"white","brightness":)" + std::to_string(round++ % 100) +
                           R"(,"kelvin":5600})";
        auto start = steady_clock::now();
        auto answer = server.post("send", body);
        auto answered = steady_clock::now();
        if (answer.body != "{\"sent\":6,\"total\":6}\n") {
            state.SkipWithError(("unexpected answer: " + answer.body).c_str());
            break;
        }
        steady_clock::time_point lastReceived = start;
        central->waitFor([&] {
            for (int i = 1; i <= 6; ++i) {
                const auto& frames = central->lights[lightId(i)].frames;
                if (frames.size() <= before) {
                    return false;
                }
            }
            return true;
        });
        for (int i = 1; i <= 6; ++i) {
            lastReceived =
                std::max(lastReceived, central->light(lightId(i)).frames.back().received);
        }
        state.SetIterationTime(duration<double>(answered - start).count());
        receivedTotal += duration<double, std::micro>(lastReceived - start).count();
    }
    state.counters["all_received_us"] =
        benchmark::Counter(receivedTotal, benchmark::Counter::kAvgIterations);
    lights->shutdown();
}

BENCHMARK(sendToSixLights)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
