#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/http_client.h"

namespace y4::test {

// Connects to `address`:`port` (an address inside the test's own network): the socket, or
// -1 when the connection was refused or the address is unreachable.
int connectTo(const std::string& address, std::uint16_t port);

// Sends `bytes` and reads until the server closes or `timeoutMs` runs out; none when no
// connection could be made.
std::optional<std::string> exchange(const std::string& address, std::uint16_t port,
                                    const std::string& bytes, int timeoutMs = 30000);

// One request with Connection: close; status 0 when no connection could be made.
ClientResponse request(const std::string& address, std::uint16_t port, const std::string& method,
                       const std::string& target, const std::string& host);

}  // namespace y4::test
