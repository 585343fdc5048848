#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace y4 {

// One kiosk launch as the page sees it: the id in its address, and whether the page has
// confirmed that it loaded.
struct edgeStartup {
    explicit edgeStartup(std::string startupId) : id(std::move(startupId)) {}

    const std::string id;
    std::atomic<bool> rendered{false};
};

// The one launch the page may confirm. The kiosk fills it for each launch and empties it at
// the launch's end; the edge-ready handler reads it on the request threads.
class EdgeStartupSlot {
  public:
    // Makes `startup` the current one, replacing any earlier launch.
    void expect(std::shared_ptr<edgeStartup> startup);
    // Marks the current launch confirmed when `id` is its id exactly; false otherwise.
    bool confirm(std::string_view id);
    // Empties the slot, but only while it still holds `startup`.
    void release(const std::shared_ptr<edgeStartup>& startup);
    std::shared_ptr<edgeStartup> current() const { return current_.load(); }

  private:
    std::atomic<std::shared_ptr<edgeStartup>> current_;
};

// The slot the booth's kiosk and its edge-ready route share.
EdgeStartupSlot& currentEdgeStartup();

// 26 characters of the base32 alphabet (A-Z, 2-7), each drawn from the random source.
Result<std::string> newStartupId();

// The page address with the launch's id in its query: "http://host/?y4edge=ID#token".
// Fails for an address that is not an http address with a path, or that has a query.
Result<std::string> kioskAddress(std::string_view pageAddress, std::string_view startupId);

}  // namespace y4
