#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "http/server.h"
#include "platform/error.h"

namespace y4::test {

// The one way tests serve in process: an http::Server on a loopback port (ephemeral unless
// one is named), serving on a thread of its own that the server starts and joins.
class TestServer {
  public:
    // Throws when the port cannot be taken.
    explicit TestServer(http::Handler handler, http::ServerOptions options = {},
                        std::uint16_t port = 0);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // The server on `port`, or none when that port cannot be taken.
    static std::unique_ptr<TestServer> tryOn(std::uint16_t port, http::Handler handler);

    std::uint16_t port() const { return listener_.port(); }
    // Shuts down with the given deadline; the destructor does it with a short one otherwise.
    Result<> shutdown(std::chrono::milliseconds deadline);
    // What serve() returned (only after shutdown).
    const Result<>& serveResult() const { return served_; }

  private:
    http::Listener listener_;
    http::Server server_;
    std::jthread serving_;
    Result<> served_;
    bool stopped_ = false;
};

}  // namespace y4::test
