#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "tests/support/wine_prefix.h"

namespace y4::test {

// A private home for one test: HOME, the XDG folders and a Pictures folder of its own,
// removed again at the end. When the tests run the Windows booth under Wine (`wineBooth`),
// the home holds a Wine prefix of its own too, and the folders are the prefix's.
class TempHome {
  public:
    TempHome() : TempHome(std::filesystem::temp_directory_path()) {}
    // A home in a fresh folder below `parent` (a file system of the test's own).
    explicit TempHome(const std::filesystem::path& parent);
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path configDir() const;
    std::filesystem::path dataDir() const;
    std::filesystem::path picturesDir() const;
    std::filesystem::path tempDir() const;
    // The Wine prefix of the home, when the tests run the Windows booth.
    const std::optional<WinePrefix>& wine() const { return wine_; }

    // The folders as a booth started with `environment()` reads them.
    UserFolders folders() const;
    // "NAME=value" entries for a child process.
    std::vector<std::string> environment() const;
    // Points this process's own environment at the home (for in-process tests); the
    // destructor puts the earlier values back.
    void applyToThisProcess();

  private:
    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
    std::optional<WinePrefix> wine_;  // last: ended before the folders go
};

}  // namespace y4::test
