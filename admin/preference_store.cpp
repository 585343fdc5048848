#include <memory>
#include <mutex>
#include <optional>

#include <boost/json/parse.hpp>

#include "admin/booth_preferences.h"
#include "config/config_files.h"
#include "guard/request_guard.h"
#include "http/answers.h"
#include "platform/platform_texts.h"

namespace y4 {

namespace {

// The saved settings of the service: the file, and the record last loaded or saved. `mu`
// guards `current` and makes each save one write-and-swap.
struct PreferenceStore {
    std::filesystem::path location;
    std::mutex mu;
    std::optional<BoothPreferences> current;
    // The view file, and whether the page last said it shows the guest view.
    std::filesystem::path viewLocation;
    bool guestView = false;
};

// A view file that cannot be read or holds anything but {"guest": true} means the studio.
bool loadGuestView(const std::filesystem::path& location) {
    auto json = loadJsonFile(location);
    if (!json || !json->is_object()) {
        return false;
    }
    const auto* guest = json->as_object().if_contains("guest");
    return guest && guest->is_bool() && guest->as_bool();
}

// Exactly {"guest": true} or {"guest": false}, white space aside.
std::optional<bool> parseGuestView(std::string_view text) {
    boost::system::error_code ec;
    boost::json::value json = boost::json::parse(text, ec);
    if (ec || !json.is_object() || json.as_object().size() != 1) {
        return std::nullopt;
    }
    const auto* guest = json.as_object().if_contains("guest");
    if (!guest || !guest->is_bool()) {
        return std::nullopt;
    }
    return guest->as_bool();
}

// A settings file that cannot be read, parsed or validated counts as absent; it is left as
// it is for the operator to look at.
std::optional<BoothPreferences> loadPreferences(const std::filesystem::path& location) {
    auto json = loadJsonFile(location);
    return json ? savedPreferences(*json) : std::nullopt;
}

http::Handler scriptHandler(std::shared_ptr<PreferenceStore> store) {
    return [store = std::move(store)](http::Request& request) {
        auto site = request.header("Sec-Fetch-Site");
        if (request.method() != "GET" || (site && *site == "cross-site")) {
            return http::textError(403, "Otillåten begäran.");
        }
        std::string settings = "null";
        bool guestView = false;
        {
            std::lock_guard lock(store->mu);
            if (store->current) {
                settings = jsonText(*store->current);
            }
            guestView = store->guestView;
        }
        http::Response response;
        response.headers.set("Content-Type", "application/javascript; charset=utf-8");
        response.headers.set("Cross-Origin-Resource-Policy", "same-origin");
        response.headers.set("X-Content-Type-Options", "nosniff");
        // The page's first script: it also tells the page that the service is behind it.
        if (request.path() == "/booth-config.js") {
            response.write("window.Y4Native=true;");
        }
        response.write("window.Y4SavedSettings=");
        response.write(settings);
        response.write(";");
        if (request.path() == "/booth-config.js") {
            response.write(platformTexts.pageScript);
            if (guestView) {
                response.write("window.Y4StartGuest=true;");
            }
        }
        return response;
    };
}

http::Handler settingsHandler(std::shared_ptr<PreferenceStore> store, const AdminAccess& access,
                              std::string token) {
    // Both guards answer 403 with the same text: a missing session and a foreign command look
    // alike to the caller.
    auto save = [store = std::move(store)](http::Request& request) {
        auto body = request.readAll(settingsBodyLimit);
        if (!body) {
            return http::textError(400, "Ogiltiga inställningar.");
        }
        auto record = parseBoothPreferences(*body, UnknownMembers::refuse);
        if (!record || !valid(*record)) {
            return http::textError(400, "Ogiltiga inställningar.");
        }
        std::lock_guard lock(store->mu);
        if (!writePreferences(store->location, *record)) {
            return http::textError(500, "Kunde inte spara inställningarna på datorn.");
        }
        store->current = std::move(*record);
        return http::noContent();
    };
    return pageCommand(std::move(token), operatorOnly(access, std::move(save), 403),
                       askForAdminCode);
}

// The page's view: entering the guest view is the page's own business, leaving it the
// operator's, as on the page itself.
http::Handler viewHandler(std::shared_ptr<PreferenceStore> store, const AdminAccess& access,
                          std::string token) {
    auto record = [store = std::move(store), &access](http::Request& request) {
        auto body = request.readAll(viewBodyLimit);
        auto guest = body ? parseGuestView(*body) : std::nullopt;
        if (!guest) {
            return http::textError(400, "Ogiltigt läge.");
        }
        if (!*guest && !access.allowed(request)) {
            return http::textError(403, std::string(askForAdminCode));
        }
        std::lock_guard lock(store->mu);
        if (store->guestView == *guest) {
            return http::noContent();
        }
        boost::json::object json;
        json["guest"] = *guest;
        if (store->viewLocation.empty() || !saveJsonFile(store->viewLocation, json)) {
            return http::textError(500, "Kunde inte spara läget på datorn.");
        }
        store->guestView = *guest;
        return http::noContent();
    };
    return pageCommand(std::move(token), std::move(record), askForAdminCode);
}

}  // namespace

Result<> writePreferences(const std::filesystem::path& location, const BoothPreferences& p) {
    if (location.empty()) {
        return fail("ogiltig sökväg för inställningar");
    }
    return saveJsonFile(location, toJson(p));
}

void registerPreferencesFile(http::Router& router, const AdminAccess& access,
                             std::string boothToken, std::filesystem::path location) {
    auto store = std::make_shared<PreferenceStore>();
    store->current = loadPreferences(location);
    if (!location.empty()) {
        store->viewLocation = location.parent_path() / viewFileName;
        store->guestView = loadGuestView(store->viewLocation);
    }
    store->location = std::move(location);
    router.handle("/booth-config.js", scriptHandler(store));
    router.handle("/api/booth-defaults.js", scriptHandler(store));
    router.handle("/api/booth-settings", settingsHandler(store, access, boothToken));
    router.handle("POST /api/booth-view", viewHandler(store, access, std::move(boothToken)));
}

}  // namespace y4
