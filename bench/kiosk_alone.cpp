/*
 * Gathers the browser, profile, startup id and page address, enters the startup in the booth's
 * slot and then starts the browser. The destructor drops the launch before it releases the slot.
 */
#include "bench/kiosk_alone.h"

#include "platform/settings.h"

namespace y4::bench {

std::unique_ptr<KioskAlone> KioskAlone::start(const std::string& pageAddress) {
    EdgeKioskSystem system = edgeKioskSystem(BoothSettings::fromEnvironment());
    auto browser = system.findBrowser();
    auto profile = system.openProfile();
    auto id = newStartupId();
    if (!browser || !profile || !id) {
        return nullptr;
    }
    auto address = kioskAddress(pageAddress, *id);
    if (!address) {
        return nullptr;
    }
    std::unique_ptr<KioskAlone> alone(new KioskAlone);
    alone->startup_ = std::make_shared<edgeStartup>(*id);
    // Expected before the browser runs, so that a page confirming at once finds its startup.
    currentEdgeStartup().expect(alone->startup_);
    alone->startedAt_ = std::chrono::steady_clock::now();
    auto launch = system.startBrowser(*browser, *profile, *address);
    if (!launch) {
        return nullptr;
    }
    alone->launch_ = std::move(*launch);
    return alone;
}

KioskAlone::~KioskAlone() {
    launch_.reset();
    currentEdgeStartup().release(startup_);
}

}  // namespace y4::bench
