#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace y4::test {

// A private X server for one test: Xvfb picks a free display number itself (-displayfd), so
// test runs on the same machine never collide. Ended by `stop` or the destructor.
class Xvfb {
  public:
    struct Options {
        std::string screen = "1280x800x24";
        std::vector<std::string> extraArguments;  // "-terminate", say
    };

    explicit Xvfb(Options options);
    Xvfb() : Xvfb(Options{}) {}
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", or empty when the server could not be started.
    const std::string& display() const { return display_; }
    // Ends the server now.
    void stop();
    // Freezes the server (SIGSTOP), as a display server that hangs; `resume` thaws it.
    void freeze();
    void resume();

  private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace y4::test
