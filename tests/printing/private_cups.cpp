/*
 * Drives a throwaway CUPS scheduler by running a shell control script with the scheduler's folder
 * as an argument. The constructor makes the folder, points CUPS_SERVER at the socket inside it and
 * starts the scheduler; the destructor stops it before deleting the folder. Commands go through
 * mustRun, which turns a launch error or a failed exit into an exception, so a test cannot carry
 * on after a broken setup step. Instructions to a printer and its reports pass through small files
 * under control, and finished prints are read from out.
 */
#include "tests/printing/private_cups.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/process.h"

namespace y4::test {

namespace {

constexpr const char* controlScript = Y4_SOURCE_DIR "/tests/printing/private_cups.sh";

// The first element is the program and the rest are its arguments, so the list must not be empty.
ProcessOutcome mustRun(const std::vector<std::string>& command) {
    ProcessLaunch launch{command.front(), {command.begin() + 1, command.end()}};
    launch.timeLimit = std::chrono::seconds(60);
    auto outcome = runProcess(launch);
    if (!outcome) {
        throw std::runtime_error(command.front() + ": " + outcome.error().message);
    }
    if (!outcome->succeeded()) {
        throw std::runtime_error(command.front() + " failed: " + outcome->output);
    }
    return *outcome;
}

}  // namespace

std::string commandOutput(const std::vector<std::string>& command) {
    return mustRun(command).output;
}

PrivateCups::PrivateCups(Options options) {
    // Not below a test home: the scheduler's filters run as another user and must reach it.
    std::string pattern = "/tmp/y4-cups-XXXXXX";
    // mkdtemp replaces the six X characters in place, so afterwards the pattern holds the real
    // path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    // mkdtemp creates the folder with mode 0700; the chmod that follows lets other users in.
    folder_ = pattern;
    ::chmod(folder_.c_str(), 0755);
    // Set before the start so that the script inherits it. The variable belongs to the whole
    // process: with two instances, the one built last decides which scheduler later commands
    // reach.
    setenv("CUPS_SERVER", socket().c_str(), 1);
    try {
        std::vector<std::string> start{"start", folder_.string()};
        if (options.refuseResume) {
            start.emplace_back("refuse-resume");
        }
        script(start);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so a half-started
        // scheduler is stopped here.
        script({"stop", folder_.string()});
        std::filesystem::remove_all(folder_);
        throw;
    }
}

PrivateCups::~PrivateCups() {
    try {
        script({"stop", folder_.string()});
    } catch (const std::exception&) {
        // The folder goes anyway; a scheduler that would not stop has been killed by then.
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void PrivateCups::script(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/bin/sh", controlScript};
    command.insert(command.end(), arguments.begin(), arguments.end());
    mustRun(command);
}

void PrivateCups::addQueue(const std::string& name, const std::string& makeAndModel) {
    script({"add", folder_.string(), name, makeAndModel});
}

void PrivateCups::addStateQueue(const std::string& name, const std::string& makeAndModel) {
    script({"add-state", folder_.string(), name, makeAndModel});
}

void PrivateCups::printerDoes(const std::string& queue, const std::string& word) {
    // Written aside and renamed, so the backend never reads half a word. The report of the
    // word before goes first: what waitForReport sees afterwards answers this word.
    std::filesystem::path control = folder_ / "control" / queue;
    std::filesystem::path next = control.string() + ".next";
    std::filesystem::remove(control.string() + ".reported");
    std::ofstream(next) << word << '\n';
    std::filesystem::rename(next, control);
}

bool PrivateCups::waitForReport(const std::string& queue, std::chrono::seconds limit) {
    const std::filesystem::path control = folder_ / "control" / queue;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // Both files are opened anew on each pass, because a rename puts a different file at the
        // same path. A missing file just makes getline fail and counts as no report yet. The
        // deadline is checked after reading, so even a zero limit gets one look.
        std::ifstream asked(control);
        std::ifstream reported(control.string() + ".reported");
        std::string word;
        std::string done;
        if (std::getline(asked, word) && std::getline(reported, done) && done == word) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PrivateCups::run(const std::vector<std::string>& command) {
    mustRun(command);
}

std::vector<std::filesystem::path> PrivateCups::printed(const std::string& queue) const {
    std::vector<std::filesystem::path> files;
    // With the error code, a queue that has no output folder yet gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "out" / queue, ec)) {
        if (entry.path().extension() == ".pdf") {
            files.push_back(entry.path());
        }
    }
    return files;
}

std::string PrivateCups::jobs(const std::string& queue) const {
    return commandOutput({"lpstat", "-W", "all", "-o", queue});
}

std::string PrivateCups::stopCommand() const {
    // Single quotes let the paths contain spaces, but not a single quote.
    return "/bin/sh '" + std::string(controlScript) + "' stop '" + folder_.string() + "'";
}

std::vector<std::filesystem::path> PrivateCups::waitForPrinted(const std::string& queue,
                                                               std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string pending = commandOutput({"lpstat", "-W", "not-completed", "-o", queue});
        // An empty job list alone is also what a queue shows before its first job, so at least one
        // PDF is required too. When the limit passes, the caller gets whatever is there, possibly
        // nothing, without an exception.
        if (pending.empty() && !printed(queue).empty()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return printed(queue);
}

}  // namespace y4::test
