#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "http/server.h"
#include "platform/error.h"

namespace y4::test {

// An http::Server on an ephemeral loopback port, serving on a thread of its own.
class TestServer {
  public:
    explicit TestServer(http::Handler handler, http::ServerOptions options = {});
    ~TestServer();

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
