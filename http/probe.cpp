/*
 * Sends one GET over a new loopback connection and checks that the answer begins with a 200 status
 * line; a failed connect, a time-out or an early close gives false.
 */
#include "http/probe.h"

#include <array>
#include <string>

#include "http/socket.h"

namespace y4::http {

bool answersOnLoopback(std::uint16_t port, std::string_view host, std::string_view path,
                       std::chrono::milliseconds limit) {
    // One absolute deadline covers the connect and every wait, so an answer that trickles in
    // cannot stretch the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto socket = connectLoopback(port, deadline);
    if (!socket) {
        return false;
    }
    std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + std::string(host) +
                          "\r\nConnection: close\r\n\r\n";
    if (!socket->writeAll(request)) {
        return false;
    }
    // The status line is all that is looked at.
    constexpr std::string_view okay = "HTTP/1.1 200 ";
    std::string head;
    std::array<char, 256> buffer{};
    // The 13 bytes may come in pieces: "HTTP/1" (6), then ".1 200 OK" (9), takes two rounds.
    while (head.size() < okay.size()) {
        if (socket->waitReadable(deadline, nullptr) != WaitResult::ready) {
            return false;
        }
        auto read = socket->readSome(buffer);
        if (!read || *read == 0) {
            return false;
        }
        head.append(buffer.data(), *read);
    }
    // A read may bring up to 256 bytes, so only the prefix is compared.
    return head.starts_with(okay);
}

}  // namespace y4::http
