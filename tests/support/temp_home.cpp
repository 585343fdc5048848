/*
 * Builds a throwaway folder tree for a test and describes it twice, as paths and as environment
 * entries. Both descriptions go through the same folder accessors, which switch to the Wine prefix
 * when there is one, so they agree. Teardown runs opposite to setup: the prefix ends first, then
 * saved variables are handled, then the tree is deleted.
 */
#include "tests/support/temp_home.h"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>

namespace y4::test {

TempHome::TempHome(const std::filesystem::path& parent) {
    std::string pattern = (parent / "y4-test-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so afterwards `pattern` holds the name of the
    // created folder.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = pattern;
    for (const char* dir : {"home", "config", "data", "cache", "runtime", "Pictures", "tmp"}) {
        std::filesystem::create_directories(root_ / dir);
    }
    // The XDG rules want the runtime folder open to its owner only, whatever the umask gave it.
    std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
    if (const auto& booth = wineBooth()) {
        wine_.emplace(booth->templatePrefix, root_ / "wine", root_ / "home", root_ / "tmp");
    }
}

std::filesystem::path TempHome::configDir() const {
    return wine_ ? wine_->roamingAppData() : root_ / "config";
}

std::filesystem::path TempHome::dataDir() const {
    return wine_ ? wine_->localAppData() : root_ / "data";
}

std::filesystem::path TempHome::picturesDir() const {
    return wine_ ? wine_->pictures() : root_ / "Pictures";
}

std::filesystem::path TempHome::tempDir() const {
    return wine_ ? wine_->temp() : root_ / "tmp";
}

TempHome::~TempHome() {
    // Members are destroyed only after this body, so without the reset the folders would be
    // deleted under running Wine processes.
    wine_.reset();
    for (const auto& [name, value] : savedEnvironment_) {
        // No value means the variable was unset before, which differs from being empty.
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> TempHome::environment() const {
    std::vector<std::string> entries = {
        "HOME=" + (root_ / "home").string(),
        "XDG_CONFIG_HOME=" + configDir().string(),
        "XDG_DATA_HOME=" + dataDir().string(),
        "XDG_CACHE_HOME=" + (root_ / "cache").string(),
        "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
        "XDG_PICTURES_DIR=" + picturesDir().string(),
        // Wine's own server keeps its socket below TMPDIR: a Linux folder even under Wine.
        "TMPDIR=" + (root_ / "tmp").string(),
    };
    if (wine_) {
        for (auto& entry : wine_->environment()) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

UserFolders TempHome::folders() const {
    return {.home = root_ / "home",
            .config = configDir(),
            .localData = dataDir(),
            .pictures = picturesDir(),
            .temp = tempDir()};
}

void TempHome::applyToThisProcess() {
    for (const auto& entry : environment()) {
        auto equals = entry.find('=');
        std::string name = entry.substr(0, equals);
        // Without Wine there are seven entries: the first call saves seven, a second finds 7 < 7
        // false and keeps the earlier values.
        if (savedEnvironment_.size() < environment().size()) {
            const char* old = std::getenv(name.c_str());
            savedEnvironment_.emplace_back(name,
                                           old ? std::optional<std::string>(old) : std::nullopt);
        }
        setenv(name.c_str(), entry.substr(equals + 1).c_str(), 1);
    }
}

}  // namespace y4::test
