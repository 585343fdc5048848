#pragma once

#include <cstdint>

#include "guard/request_guard.h"
#include "http/handler.h"
#include "tests/support/http_client.h"
#include "tests/support/test_server.h"

namespace y4::test {

// A fixed booth token for in-process tests.
inline constexpr const char* testToken = "test-token-0123456789abcdefghijklmnopqrstuvw";

// The booth's front handler (host check, common headers) around `handler`, served in this
// process on an ephemeral port.
class FrontServer {
  public:
    explicit FrontServer(http::Handler handler) : server_(frontHandler(std::move(handler))) {}
    std::uint16_t port() const { return server_.port(); }
    ClientResponse send(const ClientRequest& request, int timeoutMs = 60000) const {
        return test::send(server_.port(), request, timeoutMs);
    }

  private:
    TestServer server_;
};

}  // namespace y4::test
