#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "display/edge_startup.h"
#include "display/edge_supervision.h"

namespace y4::bench {

// The kiosk's browser started alone, with the kiosk's own command line, on the booth page at
// `pageAddress`; its launch is expected in the booth's startup slot until it is destroyed.
class KioskAlone {
  public:
    // Null when no browser, profile folder or startup id is at hand, or the start failed.
    static std::unique_ptr<KioskAlone> start(const std::string& pageAddress);
    ~KioskAlone();

    // Just before the browser's process was started.
    std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }
    // The page has confirmed this launch.
    bool confirmed() const { return startup_->rendered.load(); }

  private:
    KioskAlone() = default;

    std::shared_ptr<edgeStartup> startup_;
    std::unique_ptr<EdgeLaunch> launch_;
    std::chrono::steady_clock::time_point startedAt_;
};

}  // namespace y4::bench
