/*
 * Runs an HTTP server on a loopback port in a background thread for the length of a test. The
 * constructor opens the port and starts the thread; shutdown stops the server and joins the
 * thread, after which the result of serving can be read.
 */
#include "tests/support/test_server.h"

#include <stdexcept>

namespace y4::test {

namespace {
http::Listener openLoopback(std::uint16_t port) {
    auto listener = http::Listener::open("127.0.0.1", port);
    if (!listener) {
        throw std::runtime_error(listener.error().message);
    }
    return std::move(*listener);
}
}  // namespace

TestServer::TestServer(http::Handler handler, http::ServerOptions options, std::uint16_t port)
    : listener_(openLoopback(port)), server_(std::move(handler), options) {
    // Started in the body, when all members are initialised: the thread uses the listener and
    // server and writes served_, which is declared after the thread.
    serving_ = std::jthread([this] { served_ = server_.serve(listener_); });
}

std::unique_ptr<TestServer> TestServer::tryOn(std::uint16_t port, http::Handler handler) {
    try {
        return std::make_unique<TestServer>(std::move(handler), http::ServerOptions{}, port);
    } catch (const std::runtime_error&) {
        // Turns the exception for a port that cannot be opened into null; exceptions of other
        // types pass through.
        return nullptr;
    }
}

TestServer::~TestServer() {
    if (!stopped_) {
        (void)shutdown(std::chrono::seconds(10));
    }
}

Result<> TestServer::shutdown(std::chrono::milliseconds deadline) {
    stopped_ = true;
    auto result = server_.shutdown(std::chrono::steady_clock::now() + deadline);
    // Joining before returning makes served_ readable without a lock. The check lets shutdown be
    // called again after the thread was joined.
    if (serving_.joinable()) {
        serving_.join();
    }
    return result;
}

}  // namespace y4::test
