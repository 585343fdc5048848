#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace y4::test {

// How long a test waits for a state of the scheduler or its backends: long enough for a machine
// whose processors are busy with other work; reached only when the state never comes.
inline constexpr std::chrono::seconds busyLimit{120};

// A CUPS scheduler of the test's own, on a socket in a fresh folder, with virtual PDF
// printers. Points CUPS_SERVER of this process (and so of every child) at it; stops it and
// removes its files at the end.
class PrivateCups {
  public:
    struct Options {
        // The scheduler refuses to resume printers (as a system refuses users outside its
        // printer administrators' group).
        bool refuseResume = false;
    };
    PrivateCups() : PrivateCups(Options{}) {}
    explicit PrivateCups(Options options);
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // Adds a 4x6 inch PDF queue with the given make-and-model.
    void addQueue(const std::string& name, const std::string& makeAndModel);
    // Adds a queue on the test backend that plays printer states (state_backend.sh): it prints
    // until `printerDoes` tells it otherwise; a job it fails is aborted.
    void addStateQueue(const std::string& name, const std::string& makeAndModel);
    // What the printer behind a state queue does with the next job, or the one it holds: "ok",
    // "hold", "fail", "warn:REASON", "wait:REASON" or a REASON that stops the queue
    // ("media-empty-error").
    void printerDoes(const std::string& queue, const std::string& word);
    // Waits until the printer behind a state queue has written to the scheduler what the last
    // `printerDoes` asked for; false when it has not within `limit`. The scheduler takes the
    // report in its own time after that.
    bool waitForReport(const std::string& queue, std::chrono::seconds limit = busyLimit);
    // Runs a CUPS command (cupsdisable, cupsreject, lpadmin ...) against this scheduler.
    void run(const std::vector<std::string>& command);

    const std::filesystem::path& folder() const { return folder_; }
    std::string socket() const { return (folder_ / "cups.sock").string(); }

    // The PDF files printed on `queue` so far.
    std::vector<std::filesystem::path> printed(const std::string& queue) const;
    // Every job the scheduler took for `queue`, finished or not, as lpstat lists them: empty
    // when none was sent.
    std::string jobs(const std::string& queue) const;
    // Waits until `queue` has no unfinished jobs and returns its printed files.
    std::vector<std::filesystem::path> waitForPrinted(const std::string& queue,
                                                      std::chrono::seconds limit = busyLimit);

    // A shell command that stops this scheduler, for stand-ins of CUPS commands that play a
    // scheduler going away.
    std::string stopCommand() const;

  private:
    void script(const std::vector<std::string>& arguments);

    std::filesystem::path folder_;
};

// Runs a command and returns its standard output; throws when it fails.
std::string commandOutput(const std::vector<std::string>& command);

}  // namespace y4::test
