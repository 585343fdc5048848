#pragma once

#include <memory>
#include <string>

#include "guard/request_guard.h"
#include "lights/lights_api.h"
#include "tests/support/http_client.h"
#include "tests/support/test_server.h"

namespace y4::test {

// The lights routes of one controller, served in this process on a port of its own, with the
// operator present: the session itself is the admin tests' business.
class LightsServer {
  public:
    static constexpr const char* token = "booth-token-for-tests";

    explicit LightsServer(std::shared_ptr<LightsController> lights) {
        registerLights(router_, std::move(lights), operatorPresent_, token);
        server_ = std::make_unique<TestServer>(
            frontHandler([this](http::Request& request) { return router_.serve(request); }));
    }
    LightsServer(const LightsServer&) = delete;
    LightsServer& operator=(const LightsServer&) = delete;

    std::uint16_t port() const { return server_->port(); }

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
    std::unique_ptr<TestServer> server_;
};

}  // namespace y4::test
