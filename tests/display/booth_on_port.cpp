#include "tests/display/booth_on_port.h"

#include <optional>
#include <stdexcept>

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

BoothOnItsPort::BoothOnItsPort() {
    registerRoutes(router_, booth_);
    auto listener = http::Listener::open(std::string(boothHost), boothPort);
    if (!listener) {
        throw std::runtime_error(listener.error().message);
    }
    listener_ = std::make_unique<http::Listener>(std::move(*listener));
    server_ = std::make_unique<http::Server>(withStandIns(boothHandler(router_)));
    serving_ = std::jthread([this] { (void)server_->serve(*listener_); });
}

BoothOnItsPort::~BoothOnItsPort() {
    (void)server_->shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    serving_.join();
    listener_->close();
    if (booth_.lights) {
        booth_.lights->shutdown();
    }
}

std::string BoothOnItsPort::pageAddress() const {
    return std::string(pageAddressPrefix) + booth_.token;
}

}  // namespace y4::test
