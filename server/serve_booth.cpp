#include "server/serve_booth.h"

#include <future>
#include <memory>
#include <thread>

#include "config/config_files.h"
#include "display/booth_display.h"
#include "display/display_pulse.h"
#include "guard/booth_address.h"
#include "http/probe.h"
#include "platform/random.h"
#include "printing/temp_photo.h"
#include "server/booth_lights.h"
#include "server/booth_watchdog.h"
#include "server/signals.h"

namespace y4 {

namespace {
constexpr std::chrono::seconds shutdownDeadline{48};
}  // namespace

Booth::Booth(std::string token, std::string adminCode, std::shared_ptr<LightsController> lights,
             UserFolders folders, const Clock& clock)
    : token(std::move(token)),
      folders(std::move(folders)),
      admin(std::move(adminCode), clock),
      printers(configFile(this->folders, printerFileName)),
      printedJobs(clock),
      printerStatus(clock),
      gallery(picturesIn(this->folders), admin, this->token),
      lights(std::move(lights)),
      share(configFile(this->folders, shareSettingsFileName).parent_path(), gallery) {
    admin.stop = [this] { quit.raise(); };
}

PicturesSource picturesIn(UserFolders folders) {
    return [folders = std::move(folders)] { return picturesDir(folders); };
}

namespace {

// The booth lives for a guest while its page's first script is served and the display
// supervision goes round.
BoothLiveness boothLiveness(std::uint16_t port) {
    return {[port](std::chrono::milliseconds limit) {
                return http::answersOnLoopback(port, ownHost, "/booth-config.js", limit);
            },
            [] { return displayPulse().beats(); }};
}

}  // namespace

Result<> serveBooth(const BoothSettings& settings, DisplayChoice display,
                    const ServiceManager& manager) {
    // A mistyped code must stop the booth before it serves anyone.
    std::string adminCode =
        Y4_TRY(adminCodeFrom(settings.adminCode ? settings.adminCode->c_str() : nullptr));
    auto listener = http::Listener::open(std::string(boothHost), boothPort);
    if (!listener) {
        return fail(std::string(portTakenMessage));
    }
    // Only the booth that holds the port may clear what a killed booth left half-written: a
    // second one started by mistake must not take the first one's files in progress.
    removeLeftoverTemporaries(settings.folders);
    removeLeftoverPictures(picturesIn(settings.folders));
    removeLeftoverTempPhotos(settings.folders.temp);
    std::string token = Y4_TRY(randomToken(32));
    // Requests may outlive a shutdown whose deadline passed: what their handlers use is kept
    // alive then (see below), so it lives on the heap.
    auto lights = startBoothLights(settings);
    auto booth = std::make_unique<Booth>(token, adminCode, std::move(lights), settings.folders);
    QuitOnTerminationSignals quitOnSignals(booth->quit);

    auto router = std::make_unique<http::Router>();
    registerRoutes(*router, *booth);
    auto server = std::make_unique<http::Server>(boothHandler(*router));
    const std::string pageAddress = std::string(pageAddressPrefix) + booth->token;

    std::promise<Result<>> serveResult;
    std::future<Result<>> serveSlot = serveResult.get_future();
    std::jthread serving([&] {
        serveResult.set_value(server->serve(*listener));
        booth->quit.raise();
    });

    Result<> displayResult = [&] {
        BoothWatchdog watchdog(manager, boothLiveness(listener->port()));
        return showBoothDisplay(pageAddress, booth->quit, display, settings);
    }();
    // The manager waits for the end from now on, without a watchdog. A booth that ends before
    // it was found ready has still started: its end is an end, not a failed start.
    manager.ready();
    manager.stopping();
    Result<> shutdownResult = server->shutdown(std::chrono::steady_clock::now() + shutdownDeadline);
    serving.join();
    Result<> served = serveSlot.get();
    listener->close();
    // The workers end without switching the lights off or dropping their links.
    stopBoothLights(*booth);
    if (!shutdownResult) {
        // Handlers still running on their threads use the booth, the router and the server:
        // these are left alive for the rest of the process, which ends soon after.
        (void)booth.release();
        (void)router.release();
        (void)server.release();
    }

    if (!displayResult) {
        return displayResult;
    }
    if (!shutdownResult) {
        return shutdownResult;
    }
    if (!served && !served.error().is(http::serverClosedError)) {
        return served;
    }
    return {};
}

}  // namespace y4
