#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace y4::test {

// The Windows executable under Wine: set by the Windows tests (scripts/test-windows.sh) for
// the suites that start the real booth. Y4_WINE_BOOTH names the .exe, Y4_WINE_TEMPLATE a Wine
// prefix made once by wineboot, which each booth's home copies.
struct WineBooth {
    std::filesystem::path executable;
    std::filesystem::path templatePrefix;
};

// The Windows booth to run, when the environment names one.
const std::optional<WineBooth>& wineBooth();

// A Wine prefix of one test's own, copied from the template: its files are hard links to the
// template's (Wine only reads them), the registry files real copies (Wine rewrites them). On
// destruction every Wine process of the prefix is ended and waited for.
class WinePrefix {
  public:
    // `home` and `tmp` are the HOME and TMPDIR (a Linux folder: Wine's server keeps its
    // socket there) of every Wine process of the prefix.
    WinePrefix(const std::filesystem::path& templatePrefix, const std::filesystem::path& where,
               const std::filesystem::path& home, const std::filesystem::path& tmp);
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The user's folders as the Windows booth finds them (C:\users\<user>\...).
    std::filesystem::path profile() const { return profile_; }
    std::filesystem::path roamingAppData() const { return profile_ / "AppData" / "Roaming"; }
    std::filesystem::path localAppData() const { return profile_ / "AppData" / "Local"; }
    std::filesystem::path pictures() const { return profile_ / "Pictures"; }
    // Wine's TEMP (C:\users\<user>\Temp).
    std::filesystem::path temp() const { return profile_ / "Temp"; }
    // The folder of C:\windows\system32.
    std::filesystem::path system32() const { return path_ / "drive_c" / "windows" / "system32"; }

    // Puts `program` at `target` inside the prefix in place of what is there (the file is
    // replaced, never written through, so the template stays as it was).
    void install(const std::filesystem::path& program, const std::filesystem::path& target) const;

    // WINEPREFIX, TMPDIR and the quiet debug setting, for a process run in the prefix.
    std::vector<std::string> environment() const;

  private:
    std::filesystem::path path_;
    std::filesystem::path home_;
    std::filesystem::path tmp_;
    std::filesystem::path profile_;
};

}  // namespace y4::test
