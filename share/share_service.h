#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gallery/gallery.h"
#include "http/server.h"
#include "platform/error.h"
#include "platform/own_addresses.h"
#include "share/share_settings.h"

namespace y4 {

// The failure of a change that was valid but could not be written to the computer.
inline constexpr ErrorIdentity shareSettingsNotSaved{"Kunde inte spara inställningarna på datorn."};

// The toolkit's limits on the share listener: the usual time-outs, and an answer that a
// client stops taking for 30 seconds ends its connection, since the listener is open to every
// phone on the network.
http::ServerOptions phoneServerOptions();

// Where the service learns the computer's own addresses; tests may narrow it.
using AddressSource = std::function<Result<std::vector<OwnAddress>>()>;

// What the share listener is doing.
enum class ShareState {
    off,          // sharing turned off
    on,           // listening at the chosen address and port
    addressGone,  // turned on, but the computer no longer has the address
    failed,       // turned on, but the port could not be taken
};

struct ShareStatus {
    ShareState state = ShareState::off;
    std::string address;  // "http://ADDR:PORT" while on
    std::string text;     // the Swedish line of the settings tab
};

// A link to one series and its QR codes.
struct ShareLink {
    std::string link;
    std::string code;                 // SVG
    std::optional<std::string> wifi;  // SVG of the Wi-Fi code, when the network is named
};

// The share listener and everything it needs: the settings and the key in the configuration
// folder, a second server of the HTTP toolkit at the chosen address, and a watcher that
// closes the listener when the address goes away and opens it again when it comes back.
class ShareService {
  public:
    // Loads the settings and the key from `configFolder` (an empty path keeps both in memory
    // only) and opens the listener when sharing is on. The gallery must outlive the service.
    ShareService(std::filesystem::path configFolder, const PhotoGallery& gallery,
                 AddressSource addresses = ownIPv4Addresses,
                 std::chrono::milliseconds recheck = std::chrono::milliseconds(500),
                 http::ServerOptions options = phoneServerOptions());
    // Closes the listener and ends the watcher.
    ~ShareService();
    ShareService(const ShareService&) = delete;
    ShareService& operator=(const ShareService&) = delete;

    ShareStatus status() const;
    // The saved settings; the password stays inside (the routes leave it out).
    ShareSettings settings() const;
    Result<std::vector<OwnAddress>> addresses() const { return addresses_(); }

    // Checks, saves and applies a change of the settings; the listener is opened or closed
    // before this returns. Fails with the Swedish text to show.
    Result<> change(const ShareSettingsChange& change);
    // Draws and saves a new key: every earlier link stops working at once.
    Result<> renewKey();
    // The link and codes of series `id` while the listener is on; none otherwise.
    Result<std::optional<ShareLink>> linkFor(std::string_view id) const;

  private:
    struct Serving;
    void reconcile();
    // Starts the watcher while sharing is on and ends it when sharing is off: a booth that
    // does not share runs no thread for it.
    void followAddress(bool follow);
    void watch();
    std::string currentKey() const;
    // Reads or makes the key when there is none yet; the caller holds `mu_`.
    void ensureKeyLocked();

    std::filesystem::path configFolder_;
    const PhotoGallery& gallery_;
    AddressSource addresses_;
    std::chrono::milliseconds recheck_;
    http::ServerOptions options_;

    // Guards the settings, the key and the status; never held while the listener opens or
    // closes.
    mutable std::mutex mu_;
    ShareSettings settings_;
    std::string key_;
    ShareStatus status_;

    // Serialises the opening and closing of the listener.
    std::mutex serveMu_;
    std::unique_ptr<Serving> serving_;

    // Serialises starting and ending the watcher.
    std::mutex watcherMu_;
    // The watcher's sleep between looks at the addresses, ended early when it is to end.
    std::mutex waitMu_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::jthread watcher_;
};

}  // namespace y4
