#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace y4::test {

struct ClientResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of a header (names compared without regard to case), or "".
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

struct ClientRequest {
    std::string method = "GET";
    std::string target = "/";
    // Sent as given; Host "127.0.0.1:41876" is added unless `host` says otherwise.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::string> host = "127.0.0.1:41876";  // nullopt: no Host header at all
};

// Sends one request on a new connection to 127.0.0.1:`port` (Connection: close) and reads
// the whole answer. A status of 0 means no answer arrived.
ClientResponse send(std::uint16_t port, const ClientRequest& request, int timeoutMs = 60000);

// A connected socket to 127.0.0.1:`port`, or -1 with errno telling why the connect failed.
int connectLoopback(std::uint16_t port);

// Sends raw bytes and returns everything the server wrote until it closed, `timeoutMs` ran
// out or what arrived so far is `complete`.
std::string sendRaw(std::uint16_t port, const std::string& bytes, int timeoutMs = 10000,
                    const std::function<bool(const std::string&)>& complete = {});

// Reads an answer from raw bytes (the first one in them).
ClientResponse parseResponse(const std::string& raw);

// The headers of a command from the page: POST, own origin and the booth token.
std::vector<std::pair<std::string, std::string>> commandHeaders(const std::string& token);

}  // namespace y4::test
