#pragma once

#include <sys/types.h>

#include <csignal>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/temp_home.h"

namespace y4::test {

// The real booth executable, started headless in a home of its own. Tests that use it take
// the CTest resource lock "booth_port": the port is fixed.
class BoothProcess {
  public:
    struct Options {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;  // extra "NAME=value" entries
        bool waitForAddress = true;
        // Runs once the home exists, before the booth starts (to put files in place).
        std::function<void(const TempHome&)> beforeStart = {};
        // A home the test keeps (where an earlier booth ran); the booth makes its own without.
        const TempHome* home = nullptr;
    };

    explicit BoothProcess(Options options);
    BoothProcess() : BoothProcess(Options{}) {}
    ~BoothProcess();

    // The page address the booth printed, and the token in it.
    const std::string& pageAddress() const { return pageAddress_; }
    const std::string& token() const { return token_; }
    const TempHome& home() const { return *home_; }
    pid_t pid() const { return pid_; }

    ClientResponse send(const ClientRequest& request) const { return test::send(41876, request); }

    // Sends `signalNumber` and waits for the exit code.
    int terminate(std::chrono::milliseconds timeout = std::chrono::seconds(60),
                  int signalNumber = SIGTERM);
    // Sends the request to end (SIGINT: Ctrl+C, also under Wine) without waiting.
    void interrupt();
    // Waits until standard error holds `text`; false when it did not arrive in time.
    bool waitForErrorOutput(const std::string& text, std::chrono::milliseconds timeout);
    // Waits for the process to end by itself; nullopt when it is still running.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // What the process wrote to standard error so far (complete once it ended).
    std::string errorOutput();

  private:
    std::optional<TempHome> ownHome_;
    const TempHome* home_ = nullptr;
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    int stderrFd_ = -1;
    std::string pageAddress_;
    std::string token_;
    std::string stderr_;
    std::optional<int> exitCode_;
};

}  // namespace y4::test
