/*
 * Builds a booth inside the test process and talks to it over real HTTP. The environment is
 * pointed at the temporary home first, then the booth, its routes and finally the server are made,
 * each from the one before. Requests go through the shared client, with the command headers and,
 * if given, the session cookie added.
 */
#include "tests/support/in_process_booth.h"

#include <cstdlib>
#include <stdexcept>

#include "config/config_files.h"
#include "lights/lights_api.h"

namespace y4::test {

void InProcessBooth::useHome() {
    home_.applyToThisProcess();
}

void InProcessBooth::start(const SetUp& setUp) {
    auto lights = systemLights({}, configFile(home_.folders(), lightsFileName));
    booth_ = std::make_unique<Booth>(token, std::string(defaultAdminCode), std::move(lights),
                                     home_.folders(), clock_);
    registerRoutes(router_, *booth_);
    // Must come before the server exists: it serves on its own thread from construction, so later
    // changes could race with requests.
    if (setUp) {
        setUp(*booth_);
    }
    server_ = std::make_unique<TestServer>(boothHandler(router_));
    // The port is chosen when the listener opens, so it is known only now.
    port_ = server_->port();
}

ClientResponse InProcessBooth::command(const std::string& path, const std::string& body,
                                       const std::string& cookie) const {
    ClientRequest request{.method = "POST", .target = path, .headers = commandHeaders(token)};
    request.body = body;
    if (!cookie.empty()) {
        request.headers.emplace_back("Cookie", cookie);
    }
    return send(request);
}

std::string InProcessBooth::unlock() const {
    auto response = command("/api/admin/unlock", R"({"pin":"9274"})");
    // Throwing here stops a test at the failed unlock instead of letting it go on with an empty
    // cookie.
    if (response.status != 204) {
        throw std::runtime_error("unlock failed: " + std::to_string(response.status));
    }
    return cookiePair(response);
}

std::string cookiePair(const ClientResponse& response) {
    std::string header = response.header("Set-Cookie");
    // "Y4Admin=abc; Path=/" becomes "Y4Admin=abc". Without a ";" the whole value is returned, and
    // without the header an empty string.
    return header.substr(0, header.find(';'));
}

}  // namespace y4::test
