#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "guard/request_guard.h"
#include "http/server.h"
#include "lights/lights_api.h"
#include "tests/support/http_client.h"

namespace y4::test {

// The lights routes of one controller, served in this process on a port of its own, with the
// operator present: the session itself is the admin tests' business.
class LightsServer {
  public:
    static constexpr const char* token = "booth-token-for-tests";

    explicit LightsServer(std::shared_ptr<LightsController> lights) {
        registerLights(router_, std::move(lights), operatorPresent_, token);
        server_ = std::make_unique<http::Server>(
            frontHandler([this](http::Request& request) { return router_.serve(request); }));
        auto opened = http::Listener::open("127.0.0.1", 0);
        if (opened) {
            listener_.emplace(std::move(*opened));
            serving_ = std::jthread([this] { (void)server_->serve(*listener_); });
        }
    }
    ~LightsServer() {
        (void)server_->shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(10));
        if (serving_.joinable()) {
            serving_.join();
        }
    }
    LightsServer(const LightsServer&) = delete;
    LightsServer& operator=(const LightsServer&) = delete;

    std::uint16_t port() const { return listener_ ? listener_->port() : 0; }

    // A command from the page to /api/ble/`action`.
    ClientResponse post(const std::string& action, const std::string& body = "{}") const {
        ClientRequest request;
        request.method = "POST";
        request.target = "/api/ble/" + action;
        request.headers = commandHeaders(token);
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = body;
        return send(port(), request);
    }

  private:
    struct OperatorPresent : OperatorCheck {
        bool allowed(const http::Request&) const override { return true; }
    };
    OperatorPresent operatorPresent_;
    http::Router router_;
    std::unique_ptr<http::Server> server_;
    std::optional<http::Listener> listener_;
    std::jthread serving_;
};

}  // namespace y4::test
