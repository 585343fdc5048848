/*
 * Sends raw bytes over a blocking IPv4 connection and collects the answer until the server closes
 * or time runs out. Requests are built on top of that exchange, and each one uses a connection of
 * its own.
 */
#include "tests/share/share_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace y4::test {

int connectTo(const std::string& address, std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    // The socket is closed on failure, so a caller owns a descriptor only when the result is not
    // -1.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::string> exchange(const std::string& address, std::uint16_t port,
                                    const std::string& bytes, int timeoutMs) {
    int fd = connectTo(address, port);
    if (fd < 0) {
        return std::nullopt;
    }
    for (std::size_t sent = 0; sent < bytes.size();) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error instead of a SIGPIPE that would end the test program.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            // Reading still follows, since a server may answer and close before it has taken
            // everything.
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    // One deadline covers the whole answer: of 30000 ms, 10000 already spent leave 20000 for the
    // next wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char chunk[64 * 1024];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd wait{fd, POLLIN, 0};
        // The time left is checked first because poll waits without limit on a negative timeout.
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            break;
        }
        answer.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // After a timeout this is whatever had arrived, possibly nothing; an empty answer thus differs
    // from no connection.
    return answer;
}

ClientResponse request(const std::string& address, std::uint16_t port, const std::string& method,
                       const std::string& target, const std::string& host) {
    auto raw = exchange(address, port,
                        method + " " + target + " HTTP/1.1\r\nHost: " + host +
                            "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    if (!raw) {
        return {};
    }
    return parseResponse(*raw);
}

}  // namespace y4::test
