#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "http/handler.h"
#include "platform/error.h"

namespace y4::http {

struct ServerOptions {
    std::chrono::milliseconds headerTimeout{5000};    // reading a request's headers
    std::chrono::milliseconds requestTimeout{30000};  // reading a whole request, body included
    std::chrono::milliseconds idleTimeout{60000};     // waiting for the next request
};

// A listening TCP socket on an IPv4 address.
class Listener {
  public:
    static Result<Listener> open(const std::string& address, std::uint16_t port);
    Listener(Listener&&) noexcept;
    Listener& operator=(Listener&&) noexcept;
    ~Listener();
    std::uint16_t port() const { return port_; }
    int handle() const { return fd_; }
    void close();

  private:
    Listener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    int fd_ = -1;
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
