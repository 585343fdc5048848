#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/edge_startup.h"
#include "platform/error.h"
#include "platform/platform_texts.h"
#include "platform/quit_signal.h"
#include "platform/settings.h"

namespace y4 {

// One start of the kiosk browser with everything it started (a process group on Linux).
// Destroying it ends every one of those processes.
class EdgeLaunch {
  public:
    virtual ~EdgeLaunch() = default;
    // Whether any process of the launch is still alive.
    virtual Result<bool> running() = 0;
    // Whether a visible top-level window of the browser belonging to this launch exists.
    virtual bool showsKioskWindow() = 0;
};

// What the kiosk needs from the system; tests put a stand-in browser in its place.
struct EdgeKioskSystem {
    // The browser executable, or the text saying it is missing.
    std::function<Result<std::filesystem::path>()> findBrowser;
    // The kiosk's own browser profile folder, created when missing.
    std::function<Result<std::filesystem::path>()> openProfile;
    std::function<Result<std::unique_ptr<EdgeLaunch>>(const std::filesystem::path& browser,
                                                      const std::filesystem::path& profile,
                                                      const std::string& kioskAddress)>
        startBrowser;
};

// The times of the supervision; tests shorten them.
struct EdgeKioskLimits {
    std::chrono::milliseconds tick{250};
    // From the start of a launch until its window must have appeared, and until the page
    // must have confirmed.
    std::chrono::milliseconds windowLimit{std::chrono::seconds(30)};
    std::chrono::milliseconds confirmLimit{std::chrono::seconds(30)};
    // A window seen once and missing this long ends the launch.
    std::chrono::milliseconds goneLimit{std::chrono::seconds(2)};
    // Between the end of one launch and the start of the next.
    std::chrono::milliseconds pause{350};
    int unconfirmedLaunchLimit = 3;
};

// The texts of the kiosk's failures.
namespace edge_text {
inline constexpr std::string_view notFound = platformTexts.kioskNotFound;
inline constexpr std::string_view profileFailed = platformTexts.kioskProfileFailed;
inline constexpr std::string_view startFailed = platformTexts.kioskStartFailed;
inline constexpr std::string_view statusFailed = platformTexts.kioskStatusFailed;
inline constexpr std::string_view noWindow = platformTexts.kioskNoWindow;
inline constexpr std::string_view noConfirmation = platformTexts.kioskNoConfirmation;
inline constexpr std::string_view closedThreeTimes = platformTexts.kioskClosedThreeTimes;
}  // namespace edge_text

// The browser's command line, program first: kiosk mode on `kioskAddress`, no first-run
// pages, no background mode, no GPU, and the kiosk's own profile.
std::vector<std::string> edgeCommandLine(const std::filesystem::path& browser,
                                         const std::filesystem::path& profile,
                                         const std::string& kioskAddress);

// The kiosk's profile folder "Y4 Ruzuvar/EdgeKiosk" below the local data folder, created with
// its missing parents. Without a local data folder it fails with `noFolderReason`.
Result<std::filesystem::path> openEdgeProfile(const std::optional<std::filesystem::path>& localData,
                                              std::string_view noFolderReason);

// The system's own: on Linux the browser the settings name or else one found on this machine,
// on Windows Edge from its install folders; the profile folder below the local data folder;
// launches the kiosk supervises through the operating system (a process group and the X
// window tree on Linux, a job object and the top-level windows on Windows).
EdgeKioskSystem edgeKioskSystem(const BoothSettings& settings);

// Runs launch after launch until the quit signal (none) or a failure.
Result<> runEdgeKioskWith(const std::string& pageAddress, QuitSignal& quit,
                          const EdgeKioskSystem& system, EdgeStartupSlot& slot,
                          const EdgeKioskLimits& limits = {});

// Runs one launch to its end; returns whether the page confirmed it.
Result<bool> superviseEdgeSession(const std::filesystem::path& browser,
                                  const std::filesystem::path& profile,
                                  const std::string& pageAddress, QuitSignal& quit,
                                  const EdgeKioskSystem& system, EdgeStartupSlot& slot,
                                  const EdgeKioskLimits& limits);

}  // namespace y4
