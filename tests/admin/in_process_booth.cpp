/*
 * Runs the booth's routes on an HTTP server inside the test process and sends it requests. start()
 * builds the booth, lets the test adjust it, then serves on a thread that the destructor ends.
 * unlock() returns the session cookie that later calls of command() pass back.
 */
#include "tests/admin/in_process_booth.h"

#include <cstdlib>
#include <stdexcept>

#include "lights/lights_api.h"

namespace y4::test {

void InProcessBooth::useHome() {
    home_.applyToThisProcess();
}

void InProcessBooth::start(const SetUp& setUp) {
    booth_ = std::make_unique<Booth>(token, std::string(defaultAdminCode), systemLights(""),
                                     printerFileLocation(), clock_);
    registerRoutes(router_, *booth_);
    // Runs before the port is open, so no request can meet a half-prepared booth.
    if (setUp) {
        setUp(*booth_);
    }
    // Port 0 lets the system pick a free port, which port_ then records.
    auto listener = http::Listener::open("127.0.0.1", 0);
    if (!listener) {
        throw std::runtime_error(listener.error().message);
    }
    listener_ = std::make_unique<http::Listener>(std::move(*listener));
    port_ = listener_->port();
    server_ = std::make_unique<http::Server>(boothHandler(router_));
    serving_ = std::jthread([this] { (void)server_->serve(*listener_); });
}

InProcessBooth::~InProcessBooth() {
    (void)server_->shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    // The thread uses server_ and listener_, so it must end before the listener is closed.
    serving_.join();
    listener_->close();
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
    if (response.status != 204) {
        throw std::runtime_error("unlock failed: " + std::to_string(response.status));
    }
    return cookiePair(response);
}

std::string cookiePair(const ClientResponse& response) {
    std::string header = response.header("Set-Cookie");
    // "a=b; Path=/" gives "a=b"; a header without a semicolon comes back whole.
    return header.substr(0, header.find(';'));
}

}  // namespace y4::test
