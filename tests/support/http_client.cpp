/*
 * A small blocking HTTP client for tests that leaves requests largely as the test wrote them,
 * including malformed ones. send builds the request text, sendRaw passes it over a new loopback
 * connection and collects the answer, and parseResponse splits that into status, headers and body.
 * Failures to connect or to get an answer are not thrown: they travel as an empty string and come
 * out as status 0.
 */
#include "tests/support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace y4::test {

namespace {

bool iequals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: tolower is undefined for negative values, which a plain char can hold.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

int connectLoopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // close may overwrite errno, and callers read the reason of the failed connect from it.
        int reason = errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

std::string ClientResponse::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) {
            return value;
        }
    }
    return "";
}

// Tells a missing header from one with an empty value, for which header() gives the same result.
bool ClientResponse::hasHeader(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) {
            return true;
        }
    }
    return false;
}

std::string sendRaw(std::uint16_t port, const std::string& bytes, int timeoutMs,
                    const std::function<bool(const std::string&)>& complete) {
    int fd = connectLoopback(port);
    if (fd < 0) {
        return "";
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program. One call may take only part of the bytes, hence the
        // loop.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A failed send does not end the exchange: the server may have answered and closed before
        // reading everything, and that answer is still read below.
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    // The time limit starts after sending and covers the whole answer, not each read.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    // Without a `complete` function, reading goes on until the server closes or time runs out.
    while (!complete || !complete(answer)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now())
                        .count();
        // Must come before poll, where a negative timeout would mean waiting without limit.
        if (left <= 0) {
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
            break;
        }
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

ClientResponse parseResponse(const std::string& raw) {
    ClientResponse response;
    std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos || raw.compare(0, 5, "HTTP/") != 0) {
        return response;
    }
    std::size_t lineEnd = raw.find("\r\n");
    // In "HTTP/1.1 200 OK" the first space is at index 8, so the three characters from index 9
    // give 200.
    std::size_t space = raw.find(' ');
    response.status = std::stoi(raw.substr(space + 1, 3));
    std::size_t at = lineEnd + 2;
    // The last header line ends at `end` itself, so `at` becomes end + 2 and the loop stops before
    // the blank line.
    while (at < end) {
        std::size_t next = raw.find("\r\n", at);
        std::string line = raw.substr(at, next - at);
        std::size_t colon = line.find(':');
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') {
            value.erase(0, 1);
        }
        response.headers.emplace_back(line.substr(0, colon), value);
        at = next + 2;
    }
    response.body = raw.substr(end + 4);
    // Cuts off bytes beyond the announced length, such as a following answer: with length 5, 12
    // bytes become 5. A body that arrived short, say 3 bytes, stays at 3 and is not filled up. A
    // chunked body is not decoded.
    if (response.hasHeader("Content-Length")) {
        response.body.resize(std::min<std::size_t>(response.body.size(),
                                                   std::stoul(response.header("Content-Length"))));
    }
    return response;
}

ClientResponse send(std::uint16_t port, const ClientRequest& request, int timeoutMs) {
    std::string raw = request.method + " " + request.target + " HTTP/1.1\r\n";
    if (request.host) {
        raw += "Host: " + *request.host + "\r\n";
    }
    // A length or transfer encoding given by the test suppresses the computed one, so a test can
    // send a length that contradicts the body. Otherwise a POST gets a length even when its body
    // is empty.
    bool hasLength = false;
    for (const auto& [name, value] : request.headers) {
        raw += name + ": " + value + "\r\n";
        hasLength =
            hasLength || iequals(name, "Content-Length") || iequals(name, "Transfer-Encoding");
    }
    if (!hasLength && (!request.body.empty() || request.method == "POST")) {
        raw += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    }
    // The answer is read without a `complete` function, so it ends when the server closes; on a
    // connection kept open, the call would last until the timeout.
    raw += "Connection: close\r\n\r\n" + request.body;
    return parseResponse(sendRaw(port, raw, timeoutMs));
}

std::vector<std::pair<std::string, std::string>> commandHeaders(const std::string& token) {
    // The origin names the fixed port even when the server under test listens on another one,
    // matching the default Host of ClientRequest.
    return {{"Origin", "http://127.0.0.1:41876"}, {"X-Y4-Token", token}};
}

}  // namespace y4::test
