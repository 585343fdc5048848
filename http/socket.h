#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/error.h"
#include "platform/owned_handle.h"

namespace y4::http {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Milliseconds left until `deadline` for a poll: -1 without one, 0 once it passed.
int pollTimeout(Deadline deadline);

// A wake-up that every waiter sees once fired (level-triggered): used to end idle waits.
class Wakeup {
  public:
    Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;
    void fire();
    int handle() const { return fd_.get(); }

  private:
    OwnedHandle fd_;
};

enum class WaitResult { ready, timedOut, woken, failed };

// One accepted connection.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&&) = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Waits until bytes can be read, the deadline passes or `wakeup` fires (when given).
    WaitResult waitReadable(Deadline deadline, const Wakeup* wakeup);
    // Reads what is there (after waitReadable); 0 when the peer closed.
    Result<std::size_t> readSome(std::span<char> into);
    // Reads what is there without waiting: none when nothing has arrived yet.
    Result<std::optional<std::size_t>> readAvailable(std::span<char> into);
    // Writes everything; blocks as long as the peer does not read.
    Result<> writeAll(std::string_view bytes);
    // Writes the parts one after the other with as few system calls as possible.
    Result<> writeAll(std::span<std::string_view> parts);
    // Sends `length` bytes of the open file `handle` from `offset` without copying them
    // through the program, where the system can. `unsupported`: nothing was sent, the caller
    // reads and writes the bytes itself.
    // `prefix` (the answer's head) goes first, in the same packets where the system can.
    enum class FileSend { sent, failed, unsupported };
    FileSend sendFile(std::string_view prefix, int handle, std::uint64_t offset,
                      std::uint64_t length);
    // True when the peer closed or the link broke.
    bool peerClosed();
    // Makes every send fail once the peer has taken nothing for `limit`.
    void limitSendStalls(std::chrono::milliseconds limit);
    // Stops sending; the peer sees the end of the stream.
    void shutdownWrite();

  private:
    // One look at the socket and the wake-up, waiting up to `timeoutMs` (-1: no limit).
    enum class Polled { socket, wakeup, nothing, interrupted, failed };
    Polled pollOnce(const Wakeup* wakeup, int timeoutMs);
    // One send of the first parts (as many as the system takes at once); how many bytes went.
    Result<std::size_t> sendSome(std::span<const std::string_view> parts);

    OwnedHandle fd_;
};

// What one attempt to accept a connection found.
enum class Accepted { connection, woken, listenerBroken, passingError, shortage };
struct AcceptAttempt {
    Accepted outcome = Accepted::passingError;
    int connection = -1;
};
// The systems' own calls behind `acceptConnection`: one wait for a connection or the wake-up
// and one accept, and a pause that the wake-up ends (true when it fired).
AcceptAttempt acceptOnce(int listener, const Wakeup& wakeup);
bool wokenWithin(const Wakeup& wakeup, std::chrono::milliseconds pause);

// Waits for a connection on a listening socket; none when `wakeup` fired or the listener can
// no longer accept. `failed` tells the latter from a wake-up. Passing errors (a connection
// that broke off, descriptors or kernel memory running out) are waited out and retried.
std::optional<int> acceptConnection(int listener, const Wakeup& wakeup, bool& failed);

// Opens a connection to `port` on the IPv4 loopback address, waiting at most until `deadline`;
// the socket blocks on reads and writes afterwards.
Result<Socket> connectLoopback(std::uint16_t port, Deadline deadline);

// Makes a listening socket refuse new connections at once; its descriptor stays open.
void stopListening(int listener);

}  // namespace y4::http
