/*
 * Runs one timed Bluetooth listening and lets several threads wait for its result. scanLights
 * stays in the adapter's scan while a ScanTimer on a second thread ends it at the deadline or on a
 * stop request; each report passes through acceptReport and, if accepted, lands in a table keyed
 * by id. BleScan is the meeting point: the task that scanned calls finish, the others wait and
 * then read the outcome.
 */
#include "lights/light_scan.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <thread>

namespace y4 {

// outcome() reads without the lock. That holds because the outcome is stored before done_ is set,
// and a reader that has seen done_ true under the lock comes after both writes; storing a second
// outcome would race with such readers.
void BleScan::finish(Result<std::vector<LightInfo>> outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    done_ = true;
    ended_.notify_all();
}

bool BleScan::waitDone(const Timebase& time, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return time.waitUntil(ended_, lock, deadline, [this] { return done_; });
}

bool BleScan::done() {
    std::lock_guard lock(mutex_);
    return done_;
}

namespace {

std::string upperCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string modelInName(const std::string& upperName) {
    for (std::string_view model : {modelTL98C, modelTL21C}) {
        if (upperName.find(model) != std::string::npos) {
            return std::string(model);
        }
    }
    return "";
}

// Stops the adapter's listening when the listening time is over or a stop is asked for.
class ScanTimer {
  public:
    ScanTimer(ble::Central& central, ble::Adapter& adapter, const Timebase& time,
              Clock::time_point deadline, std::stop_token stop)
        : thread_([this, &central, &adapter, &time, deadline, stop] {
              // Registered before the lock is taken: on a stop asked for already, the
              // callback runs right here.
              std::stop_callback onStop(stop, [this] {
                  // Taking the mutex keeps the signal from falling between the timer's check of
                  // its condition and its sleep, where it would be lost.
                  std::lock_guard stopLock(mutex_);
                  signal_.notify_all();
              });
              // Declared after onStop, so it is released first: destroying onStop waits for a
              // callback running on another thread, and that callback needs this mutex.
              std::unique_lock lock(mutex_);
              time.waitUntil(signal_, lock, deadline,
                             [&] { return cancelled_ || stop.stop_requested(); });
              // The scan came back by itself and the destructor is waiting: nothing is left to
              // stop.
              if (cancelled_) {
                  return;
              }
              lock.unlock();
              // The stop step prepares its own thread; without that it leaves the watcher
              // running, and a stop asked of the adapter is the only thing left to try.
              auto release = central.prepareThread();
              adapter.stopScan();
              if (release) {
                  (*release)();
              }
          }) {}

    ~ScanTimer() {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            signal_.notify_all();
        }
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable signal_;
    bool cancelled_ = false;
    // Must stay the last member: the thread starts during construction and uses the three members
    // above at once.
    std::jthread thread_;
};

}  // namespace

std::optional<LightInfo> acceptReport(const DeviceAddress& address,
                                      const ble::Advertisement& advertisement) {
    std::string name = advertisement.localName();
    std::string upper = upperCase(name);
    std::string model = modelInName(upper);
    bool accepted = !model.empty() || upper.starts_with("NW-") || upper.starts_with("NWR-") ||
                    upper.find("NEEWER") != std::string::npos ||
                    advertisement.hasService(lightServiceUuid);
    if (!accepted) {
        return std::nullopt;
    }
    LightInfo light;
    light.id = formatLightId(address);
    // An empty name can only have got here through the service, so one is made from the id.
    light.name = name.empty() ? "NEEWER " + light.id : name;
    light.model = model;
    return light;
}

Result<std::vector<LightInfo>> scanLights(ble::Central& central, const Timebase& time,
                                          std::chrono::milliseconds listenTime,
                                          std::stop_token stop) {
    auto release = Y4_TRY(central.prepareThread());
    std::unique_ptr<ble::Adapter> adapter = central.newAdapter();
    std::mutex tableMutex;
    std::map<std::string, LightInfo> table;

    Result<> scanned;
    {
        // The inner block ends the timer before release() runs and the adapter goes away: its
        // destructor joins the thread that may still be calling stopScan.
        ScanTimer timer(central, *adapter, time, time.now() + listenTime, stop);
        scanned = adapter->scan([&](const DeviceAddress& address, const ble::Advertisement& ad) {
            if (auto light = acceptReport(address, ad)) {
                std::lock_guard lock(tableMutex);
                table[light->id] = *light;
            }
        });
    }
    release();
    if (!scanned) {
        return std::unexpected(scanned.error());
    }
    std::lock_guard lock(tableMutex);
    std::vector<LightInfo> lights;
    for (const auto& [id, light] : table) {
        lights.push_back(light);
    }
    return lights;  // std::map keeps them sorted by ID
}

}  // namespace y4
