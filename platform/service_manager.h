#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace y4 {

// The service manager that started the booth, told when the booth is ready, that it is still
// alive, why it failed and when it stops. On Linux that is systemd's notification socket
// (NOTIFY_SOCKET, with WATCHDOG_USEC for the watchdog); elsewhere, or when the booth was not
// started by a manager that listens, there is none and every message is dropped.
class ServiceManager {
  public:
    // Takes the manager's addresses from the environment and removes them from it, so that no
    // child of the booth (the window, the kiosk browser, a print script) ever speaks for the
    // booth. Called in main before any other thread exists.
    static ServiceManager takeFromEnvironment();

    // A manager that listens to nothing.
    ServiceManager() = default;

    // A manager is listening.
    bool present() const { return !socket_.empty(); }
    // How long the manager waits for a sign of life before it ends the booth; none when it
    // does not watch.
    std::optional<std::chrono::microseconds> watchdogInterval() const { return watchdog_; }

    // Each sends one message; a failure to send is ignored: the manager then acts on the
    // silence as it would on a hung booth.
    void ready() const { send("READY=1"); }
    void alive() const { send("WATCHDOG=1"); }
    void stopping() const { send("STOPPING=1"); }
    // One line the manager shows beside the booth's state (line breaks become spaces).
    void status(std::string_view text) const;

  private:
    void send(std::string_view message) const;

    std::string socket_;
    std::optional<std::chrono::microseconds> watchdog_;
};

}  // namespace y4
