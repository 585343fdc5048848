#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "http/handler.h"
#include "http/server.h"
#include "tests/support/http_client.h"

namespace y4::test {

// The booth's front handler around `handler`, served in this process on an ephemeral port.
class TestServer {
  public:
    explicit TestServer(http::Handler handler);
    ~TestServer();
    std::uint16_t port() const { return port_; }
    ClientResponse send(const ClientRequest& request) const { return test::send(port_, request); }

  private:
    std::unique_ptr<http::Listener> listener_;
    std::unique_ptr<http::Server> server_;
    std::thread serving_;
    std::uint16_t port_ = 0;
};

// A fixed booth token for in-process tests.
inline constexpr const char* testToken = "test-token-0123456789abcdefghijklmnopqrstuvw";

}  // namespace y4::test
