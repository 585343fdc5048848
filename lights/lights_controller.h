#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lights/ble_central.h"
#include "lights/light_info.h"
#include "lights/light_scan.h"
#include "lights/light_scene.h"
#include "lights/light_time.h"
#include "platform/error.h"

namespace y4 {

inline constexpr std::size_t maxLights = 6;
// A light that cannot be reached asks for a background scan at most this often.
inline constexpr std::chrono::seconds scanSpacing{20};
// An add must follow a scan younger than this.
inline constexpr std::chrono::seconds scanMaxAge{300};
// How often a connected worker asks whether its link still stands.
inline constexpr std::chrono::seconds linkCheckInterval{2};
inline constexpr std::chrono::seconds firstRetryDelay{2};
inline constexpr std::chrono::seconds longestRetryDelay{16};

// Where the lights live and what they are driven with.
struct LightsSetup {
    std::shared_ptr<ble::Central> central;
    const Timebase* time = &systemTimebase();
    // lights.json; empty when the user configuration folder is unknown.
    std::filesystem::path path;
    std::chrono::milliseconds listenTime = scanListenTime;
};

// Why an add was refused.
enum class AddRefusal { notScanned, full, unknownModel, notSaved };

// A scene just published: its revision and the workers that were there.
struct Publication {
    std::uint64_t revision = 0;
    std::size_t connected = 0;
    std::vector<std::shared_ptr<struct LightWorker>> workers;
};

// How the workers of a publication are doing.
struct SendProgress {
    std::size_t confirmed = 0;   // workers whose last write on their link was that revision
    std::uint64_t revision = 0;  // the revision published last
    std::uint64_t changes = 0;   // grows with every confirmation and publication
};

// The remembered lights, one connection worker each, the last scan and the current scene.
class LightsController {
  public:
    explicit LightsController(LightsSetup setup);
    // Stops every worker and the scan, leaving connected lights as they are.
    ~LightsController();
    LightsController(const LightsController&) = delete;
    LightsController& operator=(const LightsController&) = delete;

    // Builds the controller and starts a worker for each usable entry of lights.json.
    static std::shared_ptr<LightsController> load(LightsSetup setup);

    // Whether a new scan waits for `scanSpacing` since the last one's start.
    enum class Spacing { ignore, respect };

    // The running scan, or a new one; none with `Spacing::respect` when the last scan started
    // less than `scanSpacing` ago, or when the controller is stopping.
    std::shared_ptr<BleScan> scan(Spacing spacing);

    // The remembered lights sorted by ID, with their link state.
    std::vector<LightInfo> devices();
    // Remembers a light from the last scan and starts its worker; nothing changes when it
    // is remembered already.
    std::expected<std::vector<LightInfo>, AddRefusal> add(std::string_view id,
                                                          std::string_view requestedModel);
    // Forgets a light and stops its worker; fails only when lights.json cannot be written.
    Result<std::vector<LightInfo>> remove(std::string_view id);

    // Makes `light` the current scene and wakes every worker.
    Publication publish(const LightScene& light);
    SendProgress progress(const Publication& publication);
    // Waits until `progress(...).changes` differs from `changes` or `deadline` passes.
    void awaitProgress(std::uint64_t changes, Clock::time_point deadline);

    // Stops the workers and the scan and waits for them; links are left as they are.
    void shutdown();

    const Timebase& time() const { return *setup_.time; }

  private:
    friend struct LightWorker;
    std::vector<LightInfo> devicesLocked() const;
    void startLocked(const LightInfo& light);
    Result<> persistLocked(std::vector<LightInfo> lights) const;
    void run(const std::shared_ptr<LightWorker>& worker);
    bool holdConnection(LightWorker& worker);
    void runScan(const std::shared_ptr<BleScan>& run);
    void noteProgressLocked();
    void reapFinishedLocked(std::vector<std::jthread>& joinLater);
    // Whether a removed task of light `id` has not yet ended.
    bool earlierTaskRunningLocked(const std::string& id) const;

    LightsSetup setup_;
    mutable std::mutex mu_;
    std::map<std::string, std::shared_ptr<LightWorker>> lights_;
    std::map<std::string, LightInfo> discovered_;
    std::optional<Clock::time_point> scanTime_;
    std::shared_ptr<BleScan> inflight_;
    std::optional<Clock::time_point> lastAttempt_;
    LightScene last_;
    std::uint64_t revision_ = 0;
    std::uint64_t changes_ = 0;
    std::condition_variable progressSignal_;
    bool stopping_ = false;
    std::stop_source scanStop_;
    std::jthread scanThread_;
    std::vector<std::shared_ptr<LightWorker>> retired_;
};

}  // namespace y4
