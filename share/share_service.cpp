/*
 * Keeps a second HTTP server in step with the sharing settings. The constructor, a change of
 * settings and the watcher thread all go through reconcile, which compares the settings with the
 * computer's addresses and the running listener, closes or opens it as needed and records the
 * status. Links are made from a copy of that state. The server gets the key through a callback, so
 * a renewed key needs no restart of the listener.
 */
#include "share/share_service.h"

#include <algorithm>

#include "config/config_files.h"
#include "platform/replace_file.h"
#include "share/qr_code.h"
#include "share/share_site.h"
#include "share/share_tags.h"
#include "share/wifi_code.h"

namespace y4 {

namespace {

constexpr std::chrono::seconds closeDeadline{5};

std::string hostOf(const ShareSettings& s) {
    return s.address + ":" + std::to_string(s.port);
}

bool hasAddress(const Result<std::vector<OwnAddress>>& own, const std::string& address) {
    return own &&
           std::ranges::any_of(*own, [&](const OwnAddress& a) { return a.address == address; });
}

}  // namespace

http::ServerOptions phoneServerOptions() {
    http::ServerOptions options;
    options.sendStallTimeout = std::chrono::seconds(30);
    return options;
}

// One open share listener and the thread that serves it.
struct ShareService::Serving {
    std::string host;
    std::unique_ptr<http::Listener> listener;
    std::unique_ptr<http::Server> server;
    std::jthread thread;

    // The order is needed: shutdown, with a deadline five seconds ahead, lets serve return, the
    // thread is joined, and only then is the listener it was using closed.
    ~Serving() {
        (void)server->shutdown(std::chrono::steady_clock::now() + closeDeadline);
        thread = {};  // joins: serve returns once shut down
        listener->close();
    }
};

ShareService::ShareService(std::filesystem::path configFolder, const PhotoGallery& gallery,
                           AddressSource addresses, std::chrono::milliseconds recheck,
                           http::ServerOptions options)
    : configFolder_(std::move(configFolder)),
      gallery_(gallery),
      addresses_(std::move(addresses)),
      recheck_(recheck),
      options_(options) {
    if (!configFolder_.empty()) {
        // What a booth killed while replacing these files left behind.
        removeLeftoverReplacements(configFolder_, shareKeyTempPrefix);
        removeLeftoverReplacements(configFolder_, "share-");
        // A file that cannot be loaded or understood leaves the default settings, and an
        // unreadable key an empty one; neither stops the start.
        if (auto json = loadJsonFile(configFolder_ / shareSettingsFileName)) {
            settings_ = shareSettingsFromFile(*json).value_or(ShareSettings{});
        }
        key_ = readShareKey(configFolder_ / shareKeyFileName).value_or("");
    }
    if (settings_.enabled) {
        ensureKeyLocked();
    }
    reconcile();
    followAddress(settings_.enabled);
}

ShareService::~ShareService() {
    // The watcher ends first; a reconcile after the reset below could open the listener again.
    followAddress(false);
    std::lock_guard serve(serveMu_);
    serving_.reset();
}

void ShareService::ensureKeyLocked() {
    if (key_.size() == shareKeySize) {
        return;
    }
    // The key is made when sharing is first turned on: a booth that never shares keeps none.
    if (!configFolder_.empty()) {
        key_ = loadOrMakeShareKey(configFolder_ / shareKeyFileName).value_or("");
    }
    if (key_.size() != shareKeySize) {
        // Without a folder to keep it in, links hold for this run only. Without a random
        // source there is no key at all, and no link is made or accepted.
        key_ = drawShareKey().value_or("");
    }
}

std::string ShareService::currentKey() const {
    std::lock_guard lock(mu_);
    return key_;
}

ShareStatus ShareService::status() const {
    std::lock_guard lock(mu_);
    return status_;
}

ShareSettings ShareService::settings() const {
    std::lock_guard lock(mu_);
    return settings_;
}

void ShareService::followAddress(bool follow) {
    std::lock_guard lock(watcherMu_);
    // joinable tells whether a watcher runs, so asking for the present state does nothing. Below,
    // stopping_ is cleared without waitMu_ because no watcher exists then.
    if (follow == watcher_.joinable()) {
        return;
    }
    if (follow) {
        stopping_ = false;
        watcher_ = std::jthread([this] { watch(); });
        return;
    }
    {
        // Set under the lock so that the change cannot fall between the watcher's test and its
        // sleep; the wake-up would be lost and the join would wait out the recheck time.
        std::lock_guard wait(waitMu_);
        stopping_ = true;
    }
    wake_.notify_all();
    watcher_.join();
}

void ShareService::watch() {
    for (;;) {
        {
            std::unique_lock lock(waitMu_);
            // True means the watcher is to end, false that recheck_ has passed. The lock is
            // released before reconcile, so followAddress can set stopping_ meanwhile.
            if (wake_.wait_for(lock, recheck_, [this] { return stopping_; })) {
                return;
            }
        }
        reconcile();
    }
}

void ShareService::reconcile() {
    std::lock_guard serve(serveMu_);
    const ShareSettings wanted = settings();
    const bool addressThere = wanted.enabled && hasAddress(addresses_(), wanted.address);
    const std::string host = hostOf(wanted);
    // A new port or address changes host, so the old listener is closed here before the new one is
    // opened below.
    if (serving_ && (!addressThere || serving_->host != host)) {
        serving_.reset();
    }
    ShareStatus next;
    if (!wanted.enabled) {
        next.text = "Delning till mobilen är av.";
    } else if (!addressThere) {
        next.state = ShareState::addressGone;
        next.text = "Adressen finns inte längre.";
    } else if (!serving_) {
        // A failed open leaves serving_ empty, which gives the failed state below and makes the
        // watcher's next round try again.
        auto listener = http::Listener::open(wanted.address, wanted.port);
        if (listener) {
            auto serving = std::make_unique<Serving>();
            serving->host = host;
            serving->listener = std::make_unique<http::Listener>(std::move(*listener));
            serving->server =
                std::make_unique<http::Server>(shareSiteHandler(
                                                   host, [this] { return currentKey(); }, gallery_),
                                               options_);
            // The thread holds plain pointers to heap objects: they stay valid when serving is
            // moved, and the destructor joins the thread before they are freed.
            serving->thread =
                std::jthread([server = serving->server.get(), listener = serving->listener.get()] {
                    (void)server->serve(*listener);
                });
            serving_ = std::move(serving);
        }
    }
    if (wanted.enabled && addressThere) {
        if (serving_) {
            next.state = ShareState::on;
            next.address = "http://" + host;
            next.text = "Delning är på: " + next.address;
        } else {
            next.state = ShareState::failed;
            next.text = "Porten " + std::to_string(wanted.port) +
                        " går inte att använda på adressen. Välj en annan port.";
        }
    }
    // Taken only for this assignment. Held during a close, it would block a request waiting in
    // currentKey while the close waits for the server to finish.
    std::lock_guard lock(mu_);
    status_ = std::move(next);
}

Result<> ShareService::change(const ShareSettingsChange& change) {
    ShareSettings next = change.settings;
    bool enabled = false;
    {
        std::lock_guard lock(mu_);
        // No password in the change keeps the saved one; an empty one given replaces it.
        next.wifiPassword = change.wifiPassword.value_or(settings_.wifiPassword);
    }
    if (next.wifiName.empty() && !change.wifiPassword) {
        next.wifiPassword.clear();  // a network without a name keeps no password
    }
    if (auto fault = shareSettingsFault(next)) {
        return fail(*fault);
    }
    {
        std::lock_guard lock(mu_);
        // Saving comes before the assignment, so a failed write leaves the settings in force and
        // the listener as they were.
        if (!configFolder_.empty() &&
            !saveJsonFile(configFolder_ / shareSettingsFileName, shareSettingsFileJson(next))) {
            return fail(shareSettingsNotSaved);
        }
        settings_ = std::move(next);
        if (settings_.enabled) {
            ensureKeyLocked();
        }
        enabled = settings_.enabled;
    }
    // mu_ must be free here, since reconcile locks it again through settings().
    reconcile();
    followAddress(enabled);
    return {};
}

Result<> ShareService::renewKey() {
    auto key = drawShareKey();
    if (!key) {
        return fail("Kunde inte göra nya länkar.");
    }
    std::lock_guard lock(mu_);
    // Written before it is swapped in: if the write fails, the old key and its links stay in
    // force.
    if (!configFolder_.empty() && !writeShareKey(configFolder_ / shareKeyFileName, *key)) {
        return fail("Kunde inte spara de nya länkarna på datorn.");
    }
    key_ = std::move(*key);
    return {};
}

Result<std::optional<ShareLink>> ShareService::linkFor(std::string_view id) const {
    std::string key;
    ShareStatus status;
    ShareSettings s;
    {
        // One lock for all three copies keeps them consistent; the codes are then drawn without
        // holding it.
        std::lock_guard lock(mu_);
        key = key_;
        status = status_;
        s = settings_;
    }
    if (status.state != ShareState::on) {
        return std::optional<ShareLink>{};
    }
    if (key.size() != shareKeySize) {
        return fail("ingen delningsnyckel");
    }
    const std::string tag = Y4_TRY(shareTag(key, id));
    ShareLink link;
    link.link = status.address + "/s/" + std::string(id) + "/" + tag;
    link.code = Y4_TRY(qrCodeSvg(link.link));
    if (!s.wifiName.empty()) {
        link.wifi = Y4_TRY(qrCodeSvg(wifiCodeText(s.wifiName, s.wifiPassword)));
    }
    return std::optional<ShareLink>(std::move(link));
}

}  // namespace y4
