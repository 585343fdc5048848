#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace y4::http {

// Whether a server on the loopback `port` answers "GET `path`" (with `host` as its Host
// header) with status 200 within `limit`: the whole way a page's request takes, from the
// listener's queue through the handler to the answer's first line.
bool answersOnLoopback(std::uint16_t port, std::string_view host, std::string_view path,
                       std::chrono::milliseconds limit);

}  // namespace y4::http
