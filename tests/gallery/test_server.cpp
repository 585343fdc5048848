/*
 * Listens on a loopback port picked by the system, serves the wrapped handler from a background
 * thread, and on destruction shuts down with a ten-second deadline before joining that thread,
 * which must end first.
 */
#include "tests/gallery/test_server.h"

#include <stdexcept>

#include "server/request_guard.h"

namespace y4::test {

TestServer::TestServer(http::Handler handler) {
    auto listener = http::Listener::open("127.0.0.1", 0);
    if (!listener) {
        throw std::runtime_error(listener.error().message);
    }
    listener_ = std::make_unique<http::Listener>(std::move(*listener));
    port_ = listener_->port();
    server_ = std::make_unique<http::Server>(frontHandler(std::move(handler)));
    serving_ = std::thread([this] { (void)server_->serve(*listener_); });
}

TestServer::~TestServer() {
    (void)server_->shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    serving_.join();
}

}  // namespace y4::test
