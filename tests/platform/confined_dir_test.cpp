/*
 * Checks that ConfinedDir works on direct entries of one folder and cannot be led out of it by a
 * name or a symbolic link. The fixture builds the folder with a file, a subfolder and two links
 * that point outside, then opens it as `dir`. The tests act through `dir` and look at the result
 * through std::filesystem, so the class is not its own witness. Several of them also check that
 * the folder outside is unchanged.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "platform/confined_dir.h"
#include "tests/support/temp_home.h"

namespace y4 {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file is there.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Uses lstat so that a link would show its own mode, not its target's. The mask drops the file
// type and keeps the permission, set-id and sticky bits. If lstat fails, the zeroed struct gives
// 0, which matches none of the expected modes.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// A folder to confine to, a folder beside it that must stay untouched, and links from the
// one into the other.
class ConfinedDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        inside = home.root() / "inside";
        outside = home.root() / "outside";
        fs::create_directories(inside);
        fs::create_directories(outside / "deep");
        writeText(outside / "secret.jpg", "secret");
        fs::create_directory_symlink(outside, inside / "dirlink");
        fs::create_symlink(outside / "secret.jpg", inside / "filelink");
        writeText(inside / "plain.jpg", "plain");
        fs::create_directory(inside / "sub");
        auto opened = ConfinedDir::openPath(inside);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use `dir`
        // without checking it.
        ASSERT_TRUE(opened) << opened.error().message;
        dir.emplace(std::move(*opened));
    }

    // Declared before `dir` and so destroyed after it: the opened folder is let go before its
    // surroundings are.
    test::TempHome home;
    fs::path inside;
    fs::path outside;
    std::optional<ConfinedDir> dir;
};

TEST_F(ConfinedDirTest, RefusesNamesThatAreNoPlainNames) {
    // "sub/x" would stay inside but is refused too, since a name must be a single component. The
    // last entry is given its length of 3 because the plain literal would end at the zero byte,
    // leaving the valid name "a".
    const std::string escapes[] = {"",     ".",         "..",    "../outside",
                                   "/etc", "sub/../..", "sub/x", std::string("a\0b", 3)};
    for (const auto& name : escapes) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dir->lookup(name).error().kind, FileErrorKind::invalidArgument);
        EXPECT_EQ(dir->openDir(name).error().kind, FileErrorKind::invalidArgument);
        EXPECT_EQ(dir->openForReading(name).error().kind, FileErrorKind::invalidArgument);
        EXPECT_EQ(dir->createExclusive(name).error().kind, FileErrorKind::invalidArgument);
        EXPECT_EQ(dir->makeDir(name).error().kind, FileErrorKind::invalidArgument);
        EXPECT_EQ(dir->removeFile(name).error().kind, FileErrorKind::invalidArgument);
        // "sub" exists, so the refusal can only come from the new name. The check after the loop
        // shows that no attempt moved it.
        EXPECT_EQ(dir->renameNoReplace("sub", name).error().kind, FileErrorKind::invalidArgument);
    }
    EXPECT_TRUE(fs::exists(inside / "sub"));
}

TEST_F(ConfinedDirTest, NeverFollowsLinks) {
    // A lookup describes the link itself, not what it points to.
    EXPECT_EQ(dir->lookup("dirlink")->kind, EntryKind::link);
    EXPECT_EQ(dir->lookup("filelink")->kind, EntryKind::link);
    EXPECT_EQ(dir->openDir("dirlink").error().kind, FileErrorKind::invalidArgument);
    EXPECT_FALSE(dir->openForReading("filelink"));
    // Exclusive creation over a link fails instead of creating the link's target.
    fs::create_symlink(outside / "new.jpg", inside / "dangling");
    EXPECT_EQ(dir->createExclusive("dangling").error().kind, FileErrorKind::alreadyExists);
    EXPECT_FALSE(fs::exists(outside / "new.jpg"));
    EXPECT_EQ(dir->makeDir("dirlink").error().kind, FileErrorKind::alreadyExists);
}

TEST_F(ConfinedDirTest, OpensRealEntries) {
    auto sub = dir->openDir("sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(dir->openDir("plain.jpg").error().kind, FileErrorKind::invalidArgument);
    EXPECT_EQ(dir->openDir("missing").error().kind, FileErrorKind::notFound);
    auto file = dir->openForReading("plain.jpg");
    ASSERT_TRUE(file);
    // Exactly as long as the file's text, with no room for a terminator, so the string below is
    // given its length.
    char text[5];
    ASSERT_TRUE(file->readExactAt(0, text));
    EXPECT_EQ(std::string(text, 5), "plain");
    EXPECT_EQ(file->info()->size, 5u);
}

TEST_F(ConfinedDirTest, CreatesOwnerOnlyAndExclusively) {
    ASSERT_TRUE(dir->makeDir("new"));
    EXPECT_EQ(modeOf(inside / "new"), 0700u);
    EXPECT_EQ(dir->makeDir("new").error().kind, FileErrorKind::alreadyExists);
    auto file = dir->createExclusive("a.jpg");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->writeAll("abc"));
    // Closed, with the result checked, before the content is read back through another stream.
    ASSERT_TRUE(file->close());
    EXPECT_EQ(modeOf(inside / "a.jpg"), 0600u);
    EXPECT_EQ(readText(inside / "a.jpg"), "abc");
    EXPECT_EQ(dir->createExclusive("a.jpg").error().kind, FileErrorKind::alreadyExists);
}

TEST_F(ConfinedDirTest, RenameNeverReplaces) {
    ASSERT_TRUE(dir->makeDir("target"));
    ASSERT_TRUE(dir->makeDir("source"));
    // Even an empty folder in the way stops the rename.
    EXPECT_EQ(dir->renameNoReplace("source", "target").error().kind, FileErrorKind::alreadyExists);
    // A link in the way counts as an existing entry; it is neither replaced nor followed into the
    // folder outside.
    EXPECT_EQ(dir->renameNoReplace("source", "dirlink").error().kind, FileErrorKind::alreadyExists);
    // This also shows that the two refused renames left "source" in place.
    ASSERT_TRUE(dir->renameNoReplace("source", "moved"));
    EXPECT_TRUE(fs::is_directory(inside / "moved"));
}

TEST_F(ConfinedDirTest, RemovesTreesWithoutFollowingLinksInside) {
    ASSERT_TRUE(dir->makeDir("tree"));
    writeText(inside / "tree" / "a.jpg", "a");
    fs::create_directories(inside / "tree" / "nested");
    writeText(inside / "tree" / "nested" / "b.jpg", "b");
    // The tree holds one link to a folder and one to a file, both leading outside. Following
    // either while deleting would destroy the secret or the "deep" folder checked below.
    fs::create_directory_symlink(outside, inside / "tree" / "escape");
    fs::create_symlink(outside / "secret.jpg", inside / "tree" / "secret.jpg");
    ASSERT_TRUE(dir->removeTree("tree"));
    // symlink_status does not follow links, so a link left under this name would still count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(inside / "tree")));
    EXPECT_EQ(readText(outside / "secret.jpg"), "secret");
    EXPECT_TRUE(fs::is_directory(outside / "deep"));
    // A link given as the tree itself is removed as a link.
    ASSERT_TRUE(dir->removeTree("dirlink"));
    EXPECT_TRUE(fs::is_directory(outside / "deep"));
}

TEST_F(ConfinedDirTest, ListsEntriesWithTheirOwnKinds) {
    auto entries = dir->entries();
    ASSERT_TRUE(entries);
    // A sorted map makes the comparison independent of the order in which the folder is read.
    // Comparing it whole also catches extra entries, such as "." and "..".
    std::map<std::string, EntryKind> kinds;
    for (const auto& entry : *entries) {
        kinds[entry.name] = entry.kind;
    }
    EXPECT_EQ(kinds, (std::map<std::string, EntryKind>{{"dirlink", EntryKind::link},
                                                       {"filelink", EntryKind::link},
                                                       {"plain.jpg", EntryKind::regular},
                                                       {"sub", EntryKind::directory}}));
}

}  // namespace
}  // namespace y4
