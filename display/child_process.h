#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/owned_handle.h"
#include "platform/process.h"

namespace y4 {

// How a child process is started: program, arguments after its name, and its whole
// environment as "NAME=value" entries.
struct ChildCommand {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
};

// What a child process produced while it was waited for.
struct ChildNews {
    std::string output;        // standard output, at most the bytes asked for
    bool outputEnded = false;  // standard output reached its end
    std::string errorOutput;   // standard error
    bool errorEnded = false;   // standard error reached its end
    bool ended = false;        // the process has ended
};

// A started child process with its three standard streams on pipes. It runs in a process
// group of its own; once it has ended, what is left of that group is killed.
class ChildProcess {
  public:
    static Result<ChildProcess> start(const ChildCommand& command);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills a child still running and collects its exit.
    ~ChildProcess();

    // Writes all of `text` to the child's standard input; false when the child refused it.
    bool writeInput(std::string_view text);
    // Closes the parent's end of standard input: the child sees its end.
    void closeInput();
    // Reads no more standard output.
    void closeOutput();
    // Waits at most `timeout` for output, error output or the end of the process, and hands
    // over what arrived; reads at most `outputWanted` bytes of standard output.
    ChildNews waitForNews(std::chrono::milliseconds timeout, std::size_t outputWanted);
    // Kills the child and its process group at once.
    void terminate();
    // The exit status once ended; none while running or after a signal.
    std::optional<int> exitStatus() const { return exitStatus_; }

  private:
    ChildProcess() = default;
    void noteEnd();

    int pid_ = -1;
    OwnedHandle input_;
    OwnedHandle output_;
    OwnedHandle errors_;
    bool ended_ = false;
    std::optional<int> exitStatus_;
};

// The path of the running executable.
Result<std::string> runningExecutable();

}  // namespace y4
