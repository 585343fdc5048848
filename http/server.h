#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "http/handler.h"
#include "platform/error.h"
#include "platform/owned_handle.h"

namespace y4::http {

struct ServerOptions {
    std::chrono::milliseconds headerTimeout{5000};    // reading a request's headers
    std::chrono::milliseconds requestTimeout{30000};  // reading a whole request, body included
    std::chrono::milliseconds idleTimeout{60000};     // waiting for the next request
    // Longest wait for a client to take more of an answer; none waits as long as it takes.
    // A listener open to other computers sets one, so a client that stops reading cannot
    // hold its connection (and the server's shutdown) for ever.
    std::optional<std::chrono::milliseconds> sendStallTimeout;
};

// A listening TCP socket on an IPv4 address.
class Listener {
  public:
    static Result<Listener> open(const std::string& address, std::uint16_t port);
    std::uint16_t port() const { return port_; }
    int handle() const { return fd_.get(); }
    void close() { fd_.reset(); }

  private:
    Listener(OwnedHandle fd, std::uint16_t port) : fd_(std::move(fd)), port_(port) {}
    OwnedHandle fd_;
    std::uint16_t port_ = 0;
};

// The error `serve` returns after `shutdown`: the ordinary end of serving.
inline constexpr std::string_view serverClosed = "http: Server closed";
// The identity of that failure.
inline constexpr ErrorIdentity serverClosedError{serverClosed};

// An HTTP/1.1 server: each connection runs on a thread of its own, so a handler that blocks
// never delays another request.
class Server {
  public:
    Server(Handler handler, ServerOptions options = {});
    // Shuts down without a deadline and joins every connection thread.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Accepts and serves connections until `shutdown`; then returns the `serverClosed` error.
    Result<> serve(Listener& listener);

    // Stops accepting (new connections are refused from then on), closes idle connections
    // and waits for the requests in progress to finish. Fails when `deadline` passes first.
    Result<> shutdown(std::chrono::steady_clock::time_point deadline);

    struct State;  // shared with the connection threads, which may outlive a late shutdown

  private:
    void beginShutdown();

    std::shared_ptr<State> state_;
};

}  // namespace y4::http
