// The tests' power-cut file system itself: what a cut keeps and what it drops.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/power_cut/power_cut_files.h"
#include "tests/support/power_cut_mount.h"

namespace y4::test {
namespace {

namespace fs = std::filesystem;

// How far writeFile goes before closing: no sync, fdatasync or fsync. Even with `all` the folder
// holding the name is not synced, so a new file needs syncFolder as well to outlast a cut.
enum class Sync { none, data, all };

// Writes `text` to a new or existing file at `path` through one descriptor and syncs it as
// told (fdatasync or fsync).
void writeFile(const fs::path& path, const std::string& text, Sync sync) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (sync == Sync::data) {
        ASSERT_EQ(::fdatasync(fd), 0);
    } else if (sync == Sync::all) {
        ASSERT_EQ(::fsync(fd), 0);
    }
    ASSERT_EQ(::close(fd), 0);
}

// Syncing a folder saves the names in it, with additions, renames and removals, but not the bytes
// of the files they point to.
void syncFolder(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
}

void makeFolder(const fs::path& path) {
    ASSERT_TRUE(fs::create_directory(path)) << path;
}

void renameEntry(const fs::path& from, const fs::path& to) {
    ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
}

struct CutCase {
    const char* name;
    // What the tree holds before the steps, already on the disk: name -> text ("" folder).
    std::vector<std::pair<std::string, std::string>> settled;
    std::function<void(const fs::path& root)> steps;
    // After the cut: every name in the tree with its text, folders with "/".
    std::vector<std::pair<std::string, std::string>> left;
};

// GoogleTest finds this through the parameter's namespace and prints the case's name in place of
// the raw bytes of the struct.
void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.name;
}

class PowerCutFileSystem : public ::testing::TestWithParam<CutCase> {
  protected:
    void SetUp() override {
        if (auto why = PowerCutMount::unavailable()) {
            GTEST_SKIP() << *why;
        }
        mount_.emplace();
    }
    std::optional<PowerCutMount> mount_;
};

TEST_P(PowerCutFileSystem, KeepsWhatWasSyncedAndDropsTheRest) {
    const CutCase& c = GetParam();
    const fs::path& root = mount_->root();
    // Entries are made in the order listed, so a folder has to come before whatever lies in it.
    for (const auto& [name, text] : c.settled) {
        if (name.ends_with("/")) {
            makeFolder(root / name.substr(0, name.size() - 1));
        } else {
            writeFile(root / name, text, Sync::none);
        }
    }
    // The entries above were made without a sync; settling is what puts them on the disk, so that
    // the cut can only undo the steps.
    mount_->settle();
    c.steps(root);
    // A failed ASSERT in a step returns from its own helper or lambda only, so the failure has to
    // be asked for here to end the test before the cut.
    ASSERT_FALSE(HasFatalFailure());
    mount_->cut();
    // treeOf returns sorted names, so `left` must be sorted too: "s/", then "s/id/", then
    // "s/id/a".
    EXPECT_EQ(treeOf(root), c.left);
}

const std::vector<CutCase> cutCases = {
    {"AnUnsyncedNewFileIsGone",
     {},
     [](const fs::path& r) { writeFile(r / "a", "data", Sync::none); },
     {}},
    {"ASyncedFileInAnUnsyncedFolderIsGone",
     {},
     [](const fs::path& r) { writeFile(r / "a", "data", Sync::all); },
     {}},
    {"ANameSyncedBeforeItsDataComesBackEmpty",
     {},
     [](const fs::path& r) {
         writeFile(r / "a", "data", Sync::none);
         syncFolder(r);
     },
     {{"a", ""}}},
    {"DataAndNameSyncedStay",
     {},
     [](const fs::path& r) {
         writeFile(r / "a", "data", Sync::all);
         syncFolder(r);
     },
     {{"a", "data"}}},
    {"FdatasyncKeepsDataAsFsyncDoes",
     {},
     [](const fs::path& r) {
         writeFile(r / "a", "data", Sync::data);
         syncFolder(r);
     },
     {{"a", "data"}}},
    {"UnsyncedNewDataOfAnOldFileIsGone",
     {{"a", "old"}},
     [](const fs::path& r) {
         // The folder sync below covers the name alone. Both the truncation and the new bytes are
         // lost, so "a" returns as "old" and not as an empty file.
         writeFile(r / "a", "new and longer", Sync::none);
         syncFolder(r);
     },
     {{"a", "old"}}},
    {"AnUnsyncedRenameOverAnOldFileGivesTheOldFileBack",
     {{"a", "old"}},
     [](const fs::path& r) {
         // Two names are lost here: "a" goes back to the old file, and "a.tmp", whose folder was
         // never synced, does not come back at all.
         writeFile(r / "a.tmp", "new", Sync::all);
         renameEntry(r / "a.tmp", r / "a");
     },
     {{"a", "old"}}},
    {"ASyncedRenameOverAnOldFileStays",
     {{"a", "old"}},
     [](const fs::path& r) {
         writeFile(r / "a.tmp", "new", Sync::all);
         renameEntry(r / "a.tmp", r / "a");
         syncFolder(r);
     },
     {{"a", "new"}}},
    {"AnUnsyncedRemovalIsUndone",
     {{"a", "old"}},
     [](const fs::path& r) { ASSERT_TRUE(fs::remove(r / "a")); },
     {{"a", "old"}}},
    {"ANewFolderNeedsItsParentSynced",
     {},
     [](const fs::path& r) {
         makeFolder(r / "d");
         writeFile(r / "d" / "a", "data", Sync::all);
         syncFolder(r / "d");
     },
     {}},
    {"ANewFolderKeepsOnlyTheNamesSyncedInIt",
     {},
     [](const fs::path& r) {
         makeFolder(r / "d");
         syncFolder(r);
         // The root was synced while "d" was still empty. The fsync of "a" saves its bytes but not
         // its name in "d", so the folder comes back with nothing in it.
         writeFile(r / "d" / "a", "data", Sync::all);
     },
     {{"d/", ""}}},
    {"AFolderRenamedIntoPlaceCarriesItsSyncedFiles",
     {{"s/", ""}},
     [](const fs::path& r) {
         makeFolder(r / "s" / ".new");
         writeFile(r / "s" / ".new" / "a", "data", Sync::all);
         // The order runs from the inside out: the bytes, the names in ".new", the rename, then
         // the parent that holds it. Without the last sync the rename would be undone.
         syncFolder(r / "s" / ".new");
         renameEntry(r / "s" / ".new", r / "s" / "id");
         syncFolder(r / "s");
     },
     {{"s/", ""}, {"s/id/", ""}, {"s/id/a", "data"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PowerCutFileSystem, ::testing::ValuesIn(cutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes over the mount and the skip. These tests run through TEST_F and have no parameter, so
// GetParam() must not be called in them.
class PowerCutControl : public PowerCutFileSystem {};

TEST_F(PowerCutControl, AFrozenPointLetsOnlyTheOperationsBeforeItReachTheDisk) {
    const fs::path& root = mount_->root();
    writeFile(root / "a", "first", Sync::none);
    writeFile(root / "b", "second", Sync::none);
    mount_->settle();
    EXPECT_EQ(mount_->operations(), 0u);
    // Rewriting "a" counts its truncation and its sync: those two take effect, what comes
    // after (b's truncation and sync, the folder's sync) reaches the disk no more.
    mount_->freezeAfter(2);
    writeFile(root / "a", "changed", Sync::all);
    // The count stands at 2 of 2 here, which does not freeze the disk yet; it takes an operation
    // past the limit.
    EXPECT_FALSE(mount_->frozen());
    writeFile(root / "b", "changed", Sync::all);
    EXPECT_TRUE(mount_->frozen());
    syncFolder(root);
    // Counting goes on after the freeze: two for "a", two for "b" and one for the folder. The
    // writes themselves do not count.
    EXPECT_EQ(mount_->operations(), 5u);
    EXPECT_EQ(readText(root / "b"), "changed");  // the running programs see everything
    mount_->cut();
    EXPECT_EQ(treeOf(root), (Tree{{"a", "changed"}, {"b", "second"}}));
    EXPECT_EQ(mount_->operations(), 0u);
    EXPECT_FALSE(mount_->frozen());
}

TEST_F(PowerCutControl, AKeptPointHoldsEverythingWrittenBeforeIt) {
    const fs::path& root = mount_->root();
    writeFile(root / "a", "first", Sync::none);
    mount_->settle();
    // The truncation of "a" comes before the point; its new bytes are kept though never
    // synced, and nothing after the point is.
    mount_->keepAfter(1);
    writeFile(root / "a", "changed", Sync::none);
    writeFile(root / "b", "new", Sync::all);
    syncFolder(root);
    EXPECT_TRUE(mount_->frozen());
    mount_->cut();
    // "b" is missing although its file and folder were both synced, as those syncs came after the
    // point.
    EXPECT_EQ(treeOf(root), (Tree{{"a", "changed"}}));
}

TEST_F(PowerCutControl, RefusesAnUnknownCommandAndRefusesToReplaceWithNoReplace) {
    const fs::path& root = mount_->root();
    int fd = ::open((root / ".power-cut").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The control file answers through the result of write: a refused command makes the call fail.
    // The 8 is the length of the text with its newline.
    EXPECT_LT(::write(fd, "explode\n", 8), 0);
    ::close(fd);
    writeFile(root / "a", "1", Sync::none);
    writeFile(root / "b", "2", Sync::none);
    EXPECT_NE(::renameat2(AT_FDCWD, (root / "a").c_str(), AT_FDCWD, (root / "b").c_str(),
                          RENAME_NOREPLACE),
              0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readText(root / "b"), "2");
}

}  // namespace
}  // namespace y4::test
