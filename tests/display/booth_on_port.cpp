/*
 * Serves the booth on its fixed port for a browser to load. The constructor registers the booth's
 * routes and wraps their handler in withStandIns(), which answers requests for scripts that are
 * not embedded and passes the others on. pageAddress() gives the address to open, with the booth's
 * token at its end.
 */
#include "tests/display/booth_on_port.h"

#include <optional>
#include <stdexcept>

#include "config/config_files.h"
#include "guard/booth_address.h"
#include "platform/random.h"
#include "server/web_assets.h"

namespace y4::test {

namespace {

std::optional<std::string> standInForMissingScript(const std::string& path) {
    static const std::pair<std::string_view, std::string_view> standIns[] = {
        {"/app.js",
         "window.Y4Capture = { prepare() {} };"
         "document.getElementById('snap').onclick = () => {};"},
        {"/gallery.js", "window.Y4Gallery = { show() {} };"},
        {"/scenes.js", "window.Y4Scenes = { beginPhoto() {} };"},
        {"/lights.js", ""},
        {"/demo.js", ""},
    };
    for (const auto& [script, text] : standIns) {
        if (path == script && findEmbedded(pageFiles(), script.substr(1)) == nullptr) {
            return "'use strict';\n" + std::string(text) + "\n";
        }
    }
    return std::nullopt;
}

http::Handler withStandIns(http::Handler booth) {
    return [booth = std::move(booth)](http::Request& request) {
        if (auto script = standInForMissingScript(request.path())) {
            http::Response response;
            response.headers.set("Content-Type", "text/javascript; charset=utf-8");
            response.write(*script);
            return response;
        }
        return booth(request);
    };
}

}  // namespace

BoothOnItsPort::BoothOnItsPort(const UserFolders& folders)
    : booth_(randomToken().value(), std::string(defaultAdminCode),
             systemLights({}, configFile(folders, lightsFileName)), folders) {
    registerRoutes(router_, booth_);
    server_ = std::make_unique<TestServer>(withStandIns(boothHandler(router_)),
                                           http::ServerOptions{}, boothPort);
}

BoothOnItsPort::~BoothOnItsPort() {
    // The server goes first, so that no request can use the lights while they shut down.
    server_.reset();
    if (booth_.lights) {
        booth_.lights->shutdown();
    }
}

std::string BoothOnItsPort::pageAddress() const {
    return std::string(pageAddressPrefix) + booth_.token;
}

}  // namespace y4::test
