#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "lights/ble_central.h"
#include "lights/light_time.h"

namespace y4::test {

// One simulated light bar as the fake central sees it.
struct FakeLight {
    bool reachable = true;
    std::size_t services = 1;         // light services found after connecting
    std::size_t characteristics = 1;  // control characteristics found on the service
    std::uint32_t properties = ble::propertyWrite;
    bool failWrites = false;
    bool shortWrites = false;
    bool holdWrites = false;     // writes wait until released (a light that never confirms)
    bool holdDiscovery = false;  // the search for the control characteristic waits until released

    // What happened to it.
    bool discovering = false;  // inside the search for the control characteristic
    bool linked = false;
    int connectAttempts = 0;
    std::vector<Clock::time_point> attemptTimes;
    int disconnects = 0;
    int writesStarted = 0;
    struct Frame {
        std::vector<std::uint8_t> bytes;
        bool withResponse = false;
        std::chrono::steady_clock::time_point received;  // real time, for the benchmark
    };
    std::vector<Frame> frames;
};

// An advertisement the fake scan reports.
struct FakeAdvert {
    std::string address;  // "AA:BB:CC:DD:EE:FF"
    std::string name;
    std::vector<std::string> services;
};

// An in-process Bluetooth LE central with simulated lights; the time of attempts comes from
// `time`.
class FakeCentral final : public ble::Central {
  public:
    explicit FakeCentral(const Timebase& time);
    ~FakeCentral() override;

    Result<ble::ThreadRelease> prepareThread() override;
    ble::Adapter& defaultAdapter() override;
    std::unique_ptr<ble::Adapter> newAdapter() override;

    // Changes a light (created on first use) under the fake's lock and wakes waiters.
    void change(const std::string& id, const std::function<void(FakeLight&)>& edit);
    // A copy of a light's state.
    FakeLight light(const std::string& id);
    // Waits in real time until `done` holds; `done` runs with `mutex` held.
    bool waitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));
    bool waitForLight(const std::string& id, const std::function<bool(const FakeLight&)>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30));
    void releaseWrites(const std::string& id);

    // Scanning.
    void setAdverts(std::vector<FakeAdvert> adverts);
    void setScanFailure(std::string error);  // empty: scans work
    void setScanIgnoresStop(bool ignore);    // a watcher that does not stop on request
    void finishHungScans();
    int scans();
    bool prepareFails = false;

    // Used by the fake's own objects.
    std::mutex mutex;
    std::condition_variable changed;
    const Timebase& time;
    std::map<std::string, FakeLight> lights;
    std::vector<FakeAdvert> adverts;
    std::string scanError;
    bool scanIgnoresStop = false;
    bool hungScansFinish = false;
    int scanCount = 0;

  private:
    std::unique_ptr<ble::Adapter> shared_;
};

}  // namespace y4::test
