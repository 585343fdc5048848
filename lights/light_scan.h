#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "lights/ble_central.h"
#include "lights/light_info.h"
#include "lights/light_time.h"
#include "platform/error.h"

namespace y4 {

// How long one discovery run listens.
inline constexpr std::chrono::seconds scanListenTime{5};

// One scan run, shared by everybody who asked for it while it ran.
class BleScan {
  public:
    // Stores the outcome and wakes every waiter; called once by the task that ran the scan.
    void finish(Result<std::vector<LightInfo>> outcome);
    // Waits until the run has ended or `deadline` has passed; true when it has ended.
    bool waitDone(const Timebase& time, Clock::time_point deadline);
    bool done();
    // Meaningful once done: the lights found, sorted by ID, or why the run failed.
    const Result<std::vector<LightInfo>>& outcome() const { return outcome_; }

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    Result<std::vector<LightInfo>> outcome_;
};

// The light seen in one advertisement report, or none when the report is not a light bar.
std::optional<LightInfo> acceptReport(const DeviceAddress& address,
                                      const ble::Advertisement& advertisement);

// Listens for `listenTime` on a fresh adapter and returns the light bars heard, sorted by ID.
// A stop request ends the listening early with what was heard until then.
Result<std::vector<LightInfo>> scanLights(ble::Central& central, const Timebase& time,
                                          std::chrono::milliseconds listenTime,
                                          std::stop_token stop = {});

}  // namespace y4
