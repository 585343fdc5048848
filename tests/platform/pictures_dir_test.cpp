#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/folders.h"
#include "tests/support/temp_home.h"

namespace y4 {
namespace {

namespace fs = std::filesystem;

// A home of its own in which only user-dirs.dirs (if any) names the Pictures folder.
class PicturesDirTest : public ::testing::Test {
  protected:
    PicturesDirTest() {
        home.applyToThisProcess();
        unsetenv("XDG_PICTURES_DIR");  // the home's destructor puts it back
        fs::remove(home.picturesDir());
    }

    fs::path homeDir() const { return home.root() / "home"; }

    void writeUserDirs(const std::string& text) {
        std::ofstream(home.configDir() / "user-dirs.dirs") << text;
    }

    static unsigned modeOf(const fs::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    test::TempHome home;
};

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
        fs::remove_all(homeDir());
        fs::create_directories(homeDir());
        fs::remove(home.configDir() / "user-dirs.dirs");
        if (c.userDirs) {
            writeUserDirs(*c.userDirs);
        }
        auto dir = picturesDir();
        ASSERT_TRUE(dir) << dir.error().message;
        EXPECT_EQ(*dir, homeDir() / c.expected);
        EXPECT_TRUE(fs::is_directory(homeDir() / c.expected));
        EXPECT_EQ(modeOf(homeDir() / c.expected), 0700u);
    }
}

TEST_F(PicturesDirTest, KeepsAFolderThatIsThereAlready) {
    fs::create_directories(homeDir() / "Bilder");
    fs::permissions(homeDir() / "Bilder",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    std::ofstream(homeDir() / "Bilder" / "semester.jpg") << "x";
    writeUserDirs("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    auto dir = picturesDir();
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(*dir, homeDir() / "Bilder");
    EXPECT_TRUE(fs::exists(homeDir() / "Bilder" / "semester.jpg"));
    EXPECT_EQ(modeOf(homeDir() / "Bilder"), 0750u);
}

TEST_F(PicturesDirTest, ReadsUserDirsFromTheConfigurationFolder) {
    // XDG_CONFIG_HOME moved away: user-dirs.dirs is read there, not under $HOME/.config.
    fs::create_directories(homeDir() / ".config");
    std::ofstream(homeDir() / ".config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Fel\"\n";
    writeUserDirs("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    auto dir = picturesDir();
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(*dir, homeDir() / "Bilder");
    // Without XDG_CONFIG_HOME the default place is read.
    unsetenv("XDG_CONFIG_HOME");
    dir = picturesDir();
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(*dir, homeDir() / "Fel");
}

TEST_F(PicturesDirTest, FailsWhenSomethingElseStandsInItsPlace) {
    fs::create_directories(homeDir());
    std::ofstream(homeDir() / "Pictures") << "not a folder";
    EXPECT_FALSE(picturesDir());
    unsetenv("HOME");
    fs::remove(homeDir() / "Pictures");
    EXPECT_FALSE(picturesDir());  // no home, no user-dirs.dirs: nowhere to look
}

}  // namespace
}  // namespace y4
