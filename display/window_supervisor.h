#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "display/child_process.h"
#include "platform/error.h"
#include "platform/quit_signal.h"

namespace y4 {

// The command-line argument that makes the executable run as the window child.
inline constexpr std::string_view embeddedWindowArgument = "--y4-embedded-window";
// The line the child writes to its standard output once the page is on screen.
inline constexpr std::string_view readyLine = "Y4-READY";
// The variable that carries extra browser arguments to the window child.
inline constexpr std::string_view browserArgumentsVariable =
    "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// Keeps the last 2048 bytes written to it: the end of the child's standard error.
struct shortDiagnostic {
    static constexpr std::size_t limit = 2048;
    std::string buffer;
    // Always takes the whole run; returns its length.
    std::size_t write(std::string_view bytes);
};

// Watches the child's first line of standard output, at most 256 bytes.
class ReadinessLine {
  public:
    static constexpr std::size_t limit = 256;
    // Takes the next bytes of standard output; later bytes once `finished` are ignored.
    void feed(std::string_view bytes);
    // The output ended before the line did.
    void endOfData() { finished_ = true; }
    // The line is complete, too long, or the output ended: no more bytes are wanted.
    bool finished() const { return finished_; }
    bool ready() const { return ready_; }
    // How many more bytes may be read.
    std::size_t wanted() const { return finished_ ? 0 : limit - seen_.size(); }

  private:
    std::string seen_;
    bool finished_ = false;
    bool ready_ = false;
};

// White space trimmed at both ends.
std::string_view trimmed(std::string_view text);

// The child's environment: `current` with the browser arguments set to the parent's own value
// followed by " --disable-gpu", trimmed; no other entry of that name survives.
std::vector<std::string> windowChildEnvironment(const std::vector<std::string>& current);

// Runs one window child to its end: hands it the page address, waits up to `readinessLimit`
// for its ready line, and stops it (input closed, terminated after `stopGrace`) when the quit
// signal is raised. Returns only after the child has ended.
Result<> superviseWindow(const ChildCommand& command, const std::string& pageAddress,
                         const QuitSignal& quit, std::chrono::milliseconds readinessLimit,
                         std::chrono::milliseconds stopGrace);

// The embedded window as a display run: this executable as the window child, supervised with
// a readiness limit of 30 s and a stop grace of 2 s.
Result<> runBoothWindow(const std::string& pageAddress, QuitSignal& quit);

}  // namespace y4
