#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"

namespace y4::test {

// A private home for one test: HOME, the XDG folders and a Pictures folder of its own,
// removed again at the end.
class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path configDir() const { return root_ / "config"; }
    std::filesystem::path dataDir() const { return root_ / "data"; }
    std::filesystem::path picturesDir() const { return root_ / "Pictures"; }
    std::filesystem::path tempDir() const { return root_ / "tmp"; }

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
};

}  // namespace y4::test
