/*
 * Checks how picturesDir() finds the Pictures folder from user-dirs.dirs and creates it, and how
 * UserFolders is read from the environment. The fixture gives each test a temporary home and
 * clears the directly named Pictures folder, so the search has to go through the file or the
 * default below the home. The environment test stands apart, since it changes variables of the
 * test process itself.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/folders.h"
#include "tests/support/temp_home.h"

namespace y4 {
namespace {

namespace fs = std::filesystem;

// A home of its own in which only user-dirs.dirs (if any) names the Pictures folder.
class PicturesDirTest : public ::testing::Test {
  protected:
    // `folders` starts out as the temporary home describes it. Without the reset, a Pictures
    // folder named there could answer before user-dirs.dirs is read. fs::remove deletes only an
    // empty folder and accepts a missing one.
    PicturesDirTest() {
        folders.pictures.reset();
        fs::remove(home.picturesDir());
    }

    fs::path homeDir() const { return home.root() / "home"; }

    // Replaces the whole file on each call. The configuration folder must exist already, as a
    // stream does not create folders.
    void writeUserDirs(const std::string& text) {
        std::ofstream(home.configDir() / "user-dirs.dirs") << text;
    }

    // Returns 0 when the path cannot be examined, so a missing folder fails a comparison with its
    // expected mode.
    static unsigned modeOf(const fs::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    // Must stay before `folders`, which is initialised from it.
    test::TempHome home;
    UserFolders folders = home.folders();
};

// An entry counts when it is quoted and its path is absolute or starts with $HOME. Unquoted,
// relative, commented-out or absent entries lead to "Pictures" below the home. For instance,
// "$HOME/Bilder" in quotes gives home/Bilder, but a quoted "Bilder" alone gives home/Pictures.
TEST_F(PicturesDirTest, FindsTheFolderAndCreatesItWhenMissing) {
    struct Case {
        const char* what;
        std::optional<std::string> userDirs;  // none: no user-dirs.dirs at all
        std::string expected;                 // below the home folder
    } cases[] = {
        {"home-relative entry",
         "# written by xdg-user-dirs-update\n"
         "XDG_DESKTOP_DIR=\"$HOME/Skrivbord\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
         "XDG_VIDEOS_DIR=\"$HOME/Filmer\"\n",
         "Bilder"},
        {"nested home-relative entry", "XDG_PICTURES_DIR=\"$HOME/Media/Foton och bilder\"\n",
         "Media/Foton och bilder"},
        {"absolute entry", "XDG_PICTURES_DIR=\"" + (homeDir() / "abs/Foton").string() + "\"\n",
         "abs/Foton"},
        {"no user-dirs.dirs", std::nullopt, "Pictures"},
        {"no Pictures entry", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", "Pictures"},
        {"commented-out entry", "#XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Pictures"},
        {"unquoted entry", "XDG_PICTURES_DIR=$HOME/Bilder\n", "Pictures"},
        {"relative entry", "XDG_PICTURES_DIR=\"Bilder\"\n", "Pictures"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case with an empty home, so a folder made by an earlier case cannot pass for
        // one made by this call. The file is removed separately, as a case without one must not
        // read its predecessor's.
        fs::remove_all(homeDir());
        fs::create_directories(homeDir());
        fs::remove(home.configDir() / "user-dirs.dirs");
        if (c.userDirs) {
            writeUserDirs(*c.userDirs);
        }
        auto dir = picturesDir(folders);
        ASSERT_TRUE(dir) << dir.error().message;
        EXPECT_EQ(*dir, homeDir() / c.expected);
        EXPECT_TRUE(fs::is_directory(homeDir() / c.expected));
        EXPECT_EQ(modeOf(homeDir() / c.expected), 0700u);
    }
}

TEST_F(PicturesDirTest, KeepsAFolderThatIsThereAlready) {
    fs::create_directories(homeDir() / "Bilder");
    // Owner all (0700), group read (0040) and group execute (0010) make 0750. This differs from
    // the 0700 of a newly made folder, so a call that reset the mode would show.
    fs::permissions(homeDir() / "Bilder",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    std::ofstream(homeDir() / "Bilder" / "semester.jpg") << "x";
    writeUserDirs("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    auto dir = picturesDir(folders);
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(*dir, homeDir() / "Bilder");
    EXPECT_TRUE(fs::exists(homeDir() / "Bilder" / "semester.jpg"));
    EXPECT_EQ(modeOf(homeDir() / "Bilder"), 0750u);
}

TEST_F(PicturesDirTest, ReadsUserDirsFromTheConfigurationFolder) {
    // XDG_CONFIG_HOME moved away: user-dirs.dirs is read there, not under $HOME/.config.
    fs::create_directories(homeDir() / ".config");
    // This decoy names another folder than the real file does, so the result tells which of the
    // two was read.
    std::ofstream(homeDir() / ".config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Fel\"\n";
    writeUserDirs("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    auto dir = picturesDir(folders);
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(*dir, homeDir() / "Bilder");
    // Without XDG_CONFIG_HOME the default place is read.
    folders.config = homeDir() / ".config";
    dir = picturesDir(folders);
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(*dir, homeDir() / "Fel");
}

TEST_F(PicturesDirTest, FailsWhenSomethingElseStandsInItsPlace) {
    fs::create_directories(homeDir());
    // With no user-dirs.dirs the default name is used, and a regular file already occupies it.
    std::ofstream(homeDir() / "Pictures") << "not a folder";
    EXPECT_FALSE(picturesDir(folders));
    folders.home.reset();
    // With the file gone, the next failure can only come from the missing home.
    fs::remove(homeDir() / "Pictures");
    EXPECT_FALSE(picturesDir(folders));  // no home, no user-dirs.dirs: nowhere to look
}

// The environment as the booth reads it once at its start; only absolute paths count.
TEST(UserFoldersTest, AreReadFromTheEnvironment) {
    // The configuration and data folders fall back to places below HOME, while pictures and temp
    // have no fallback and stay unset. With HOME=/h, XDG_CONFIG_HOME=c gives /h/.config, but
    // TMPDIR=tmp gives nothing. An empty value counts as unset too.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> environment;  // unset when not named
        UserFolders expected;
    } cases[] = {
        {"everything named",
         {{"HOME", "/h"},
          {"XDG_CONFIG_HOME", "/c"},
          {"XDG_DATA_HOME", "/d"},
          {"XDG_PICTURES_DIR", "/p"},
          {"TMPDIR", "/t"}},
         {.home = "/h", .config = "/c", .localData = "/d", .pictures = "/p", .temp = "/t"}},
        {"only a home",
         {{"HOME", "/h"}},
         {.home = "/h", .config = "/h/.config", .localData = "/h/.local/share"}},
        {"relative paths count as none",
         {{"HOME", "/h"},
          {"XDG_CONFIG_HOME", "c"},
          {"XDG_DATA_HOME", ""},
          {"XDG_PICTURES_DIR", "Bilder"},
          {"TMPDIR", "tmp"}},
         {.home = "/h", .config = "/h/.config", .localData = "/h/.local/share"}},
        {"nothing named", {}, {}},
    };
    const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_PICTURES_DIR",
                           "TMPDIR"};
    test::TempHome home;  // its destructor puts the test process's own values back
    home.applyToThisProcess();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears all five variables first, so neither an earlier case nor the values applied above
        // show through where a case names none.
        for (const char* name : names) {
            unsetenv(name);
        }
        for (const auto& [name, value] : c.environment) {
            setenv(name, value, 1);
        }
        UserFolders read = UserFolders::fromEnvironment();
        // Compared field by field, so a failure names the folder that differs.
        EXPECT_EQ(read.home, c.expected.home);
        EXPECT_EQ(read.config, c.expected.config);
        EXPECT_EQ(read.localData, c.expected.localData);
        EXPECT_EQ(read.pictures, c.expected.pictures);
        EXPECT_EQ(read.temp, c.expected.temp);
    }
}

}  // namespace
}  // namespace y4
