#include "tests/support/test_server.h"

#include <stdexcept>

namespace y4::test {

namespace {
http::Listener openEphemeral() {
    auto listener = http::Listener::open("127.0.0.1", 0);
    if (!listener) {
        throw std::runtime_error(listener.error().message);
    }
    return std::move(*listener);
}
}  // namespace

TestServer::TestServer(http::Handler handler, http::ServerOptions options)
    : listener_(openEphemeral()), server_(std::move(handler), options) {
    serving_ = std::jthread([this] { served_ = server_.serve(listener_); });
}

TestServer::~TestServer() {
    if (!stopped_) {
        (void)shutdown(std::chrono::seconds(10));
    }
}

Result<> TestServer::shutdown(std::chrono::milliseconds deadline) {
    stopped_ = true;
    auto result = server_.shutdown(std::chrono::steady_clock::now() + deadline);
    if (serving_.joinable()) {
        serving_.join();
    }
    return result;
}

}  // namespace y4::test
