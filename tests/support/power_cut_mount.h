#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace y4::test {

// The tests' power-cut file system (tests/support/power_cut_fs) mounted on a fresh folder
// for one test, and unmounted again when the object goes, also when the test fails.
class PowerCutMount {
  public:
    // Why the file system cannot be mounted here (no /dev/fuse, no fusermount3, not built);
    // none when it can. Tests skip with this text.
    static std::optional<std::string> unavailable();

    // Mounts; throws when it does not come up.
    PowerCutMount();
    ~PowerCutMount();
    PowerCutMount(const PowerCutMount&) = delete;
    PowerCutMount& operator=(const PowerCutMount&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // The power cut: everything not on the disk is dropped.
    void cut() const;
    // Everything in the tree reaches the disk.
    void settle() const;
    // The next `operations` counted operations take effect, later syncs reach nothing.
    void freezeAfter(std::uint64_t operations) const;
    // The same on a disk that kept everything up to that point (the whole tree is settled
    // there): the other extreme of what a power cut leaves.
    void keepAfter(std::uint64_t operations) const;
    // The operations counted since the last cut or settle.
    std::uint64_t operations() const;
    bool frozen() const;

  private:
    // Unmounts, ends the file system and removes the mount point.
    void stop();
    void command(const std::string& text) const;
    std::string status() const;

    std::filesystem::path base_;  // holds the mount point; on the machine's own disk
    std::filesystem::path root_;
    pid_t pid_ = -1;
};

}  // namespace y4::test
