/*
 * Gives a test its own Wine prefix, cheaply cloned from a template, when two environment variables
 * ask for the Windows booth. The clone shares most file contents with the template through hard
 * links, so files in it must be replaced rather than rewritten. On destruction the prefix's Wine
 * server is stopped, which has to happen before its folders are removed.
 */
#include "tests/support/wine_prefix.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace y4::test {

namespace fs = std::filesystem;

namespace {

// Hard links for the files, copies for the registry, links as links.
void copyTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    // A folder is visited before its contents, so the parent of each target already exists.
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        fs::path target = to / entry.path().lexically_relative(from);
        // Looks at the entry itself, not at what a link points to; otherwise links would be taken
        // for files or folders.
        auto status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            fs::copy_symlink(entry.path(), target);
        } else if (fs::is_directory(status)) {
            // The registry files are copied because a write through a hard link would change the
            // template, and with it later prefixes.
            fs::create_directory(target);
        } else if (entry.path().extension() == ".reg") {
            fs::copy_file(entry.path(), target);
        } else {
            // Hard links cannot cross file systems, so the template and the temporary folder must
            // be on the same one.
            fs::create_hard_link(entry.path(), target);
        }
    }
}

// Runs `wineserver -k` for the prefix and waits for it: every process of the prefix ends.
// The server's socket lies below TMPDIR, so the same TMPDIR finds it.
void endWineServer(const fs::path& prefix, const fs::path& home, const fs::path& tmp) {
    std::vector<std::string> env = {"WINEPREFIX=" + prefix.string(), "HOME=" + home.string(),
                                    "TMPDIR=" + tmp.string(), "WINEDEBUG=-all"};
    if (const char* path = std::getenv("PATH")) {
        env.push_back(std::string("PATH=") + path);
    }
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string program = "wineserver";
    std::string kill = "-k";
    char* argv[] = {program.data(), kill.data(), nullptr};
    pid_t pid = -1;
    // If the program cannot be started, the step is skipped without an error. Otherwise the wait
    // keeps the caller from deleting folders before the command has finished.
    if (posix_spawnp(&pid, "wineserver", nullptr, nullptr, argv, envp.data()) == 0) {
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace

const std::optional<WineBooth>& wineBooth() {
    // The variables are read once per process, at the first call; later changes to them have no
    // effect. Both must be set and not empty, or the tests run the native booth.
    static const std::optional<WineBooth> booth = []() -> std::optional<WineBooth> {
        const char* exe = std::getenv("Y4_WINE_BOOTH");
        const char* prefix = std::getenv("Y4_WINE_TEMPLATE");
        if (exe == nullptr || prefix == nullptr || *exe == '\0' || *prefix == '\0') {
            return std::nullopt;
        }
        return WineBooth{exe, prefix};
    }();
    return booth;
}

WinePrefix::WinePrefix(const fs::path& templatePrefix, const fs::path& where, const fs::path& home,
                       const fs::path& tmp)
    : path_(where), home_(home), tmp_(tmp) {
    copyTree(templatePrefix, path_);
    for (const auto& user : fs::directory_iterator(path_ / "drive_c" / "users")) {
        // The profile is the user folder other than Public: with "Public" and "tester" it is
        // "tester". The template should hold just one such user, since the last one listed is kept
        // and the listing order is unspecified.
        if (user.path().filename() != "Public") {
            profile_ = user.path();
        }
    }
    if (profile_.empty()) {
        throw std::runtime_error("the Wine template has no user profile");
    }
}

WinePrefix::~WinePrefix() {
    endWineServer(path_, home_, tmp_);
}

void WinePrefix::install(const fs::path& program, const fs::path& target) const {
    fs::create_directories(target.parent_path());
    // The target may be a hard link into the template. Removing it first drops only this name, so
    // the copy becomes a new file and the template keeps its own; copy_file would also fail on an
    // existing target.
    fs::remove(target);
    fs::copy_file(program, target);
}

std::vector<std::string> WinePrefix::environment() const {
    // TMPDIR is the same folder that the destructor passes on, so the server started with these
    // entries is the one it stops.
    return {"WINEPREFIX=" + path_.string(), "WINEDEBUG=-all", "TMPDIR=" + tmp_.string()};
}

}  // namespace y4::test
