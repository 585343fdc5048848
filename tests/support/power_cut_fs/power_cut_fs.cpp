// A file system for power-cut tests: it keeps its whole tree in memory, in two states, what
// programs see now and what a disk would hold. Data written to a file reaches the disk state
// only by fsync or fdatasync of that file; the entries of a folder (new names, renames,
// removals) only by fsync of that folder. The command "cut" drops everything that is not on
// the disk and puts the tree back into the disk state, as a power cut would leave it. That is
// the weakest order the system's calls promise, weaker than any real file system keeps.
//
// Usage: y4_power_cut_fs MOUNTPOINT. It prints "ready" once mounted and runs until unmounted
// (fusermount3 -u MOUNTPOINT) or ended by a signal.
//
// The control file "/.power-cut" at the root takes one command per write:
//   cut       the power cut: the disk state becomes the tree
//   sync      everything now in the tree reaches the disk (a machine long since settled)
//   freeze N  a cut that comes later: the next N counted operations take effect, later syncs
//             reach nothing until the next "cut"
//   keep N    the same, on a disk that kept everything up to that point (as if the whole
//             tree was synced just before the cut): the other extreme of what a disk holds
// Reading it gives "operations N" (creations, removals, renames, truncations, mode changes and
// syncs counted since the last "cut" or "sync"; writes are not counted: their bytes reach the
// disk only through a sync) and "frozen 0" or "frozen 1".
#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse.h>
#include <linux/fs.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view controlName = ".power-cut";

struct Node;
using NodeRef = std::shared_ptr<Node>;
using Entries = std::map<std::string, NodeRef, std::less<>>;

struct Node {
    bool folder = false;
    mode_t mode = 0;
    std::uint64_t inode = 0;
    timespec modified{};
    std::string data;  // a file's bytes as programs see them
    std::string diskData;
    Entries entries;  // a folder's names as programs see them
    Entries diskEntries;
};

struct State {
    NodeRef root;
    std::uint64_t nextInode = 2;
    std::map<std::uint64_t, NodeRef> open;  // by handle: an open file outlives its name
    std::uint64_t nextHandle = 1;
    std::uint64_t operations = 0;
    std::optional<std::uint64_t> freezeAfter;
    bool keepAtFreeze = false;  // "keep": the disk holds everything up to the frozen point
    bool frozen = false;
};

State state;

timespec now() {
    timespec time{};
    clock_gettime(CLOCK_REALTIME, &time);
    return time;
}

NodeRef newNode(bool folder, mode_t mode) {
    auto node = std::make_shared<Node>();
    node->folder = folder;
    node->mode = mode & 07777;
    node->inode = state.nextInode++;
    node->modified = now();
    return node;
}

void settle(const NodeRef& node);

// Stops the disk where it is; with "keep", everything in the tree reaches it first.
void freeze() {
    if (state.keepAtFreeze) {
        settle(state.root);
    }
    state.frozen = true;
}

// Counts an operation that changes the tree or the disk, before it takes effect; once the
// frozen point is passed, syncs reach nothing.
void countOperation() {
    ++state.operations;
    if (!state.frozen && state.freezeAfter && state.operations > *state.freezeAfter) {
        freeze();
    }
}

bool isControl(std::string_view path) {
    return path.size() == controlName.size() + 1 && path.substr(1) == controlName;
}

std::vector<std::string> split(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        if (slash > at) {
            parts.emplace_back(path.substr(at, slash - at));
        }
        at = slash + 1;
    }
    return parts;
}

NodeRef find(std::string_view path) {
    NodeRef node = state.root;
    for (const auto& part : split(path)) {
        if (!node->folder) {
            return nullptr;
        }
        auto found = node->entries.find(part);
        if (found == node->entries.end()) {
            return nullptr;
        }
        node = found->second;
    }
    return node;
}

// The folder that holds `path` and the last name of it.
struct Place {
    NodeRef folder;
    std::string name;
};

std::optional<Place> placeOf(std::string_view path) {
    auto parts = split(path);
    if (parts.empty()) {
        return std::nullopt;
    }
    std::string name = parts.back();
    std::string parent = "/";
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        parent += parts[i] + "/";
    }
    NodeRef folder = find(parent);
    if (!folder || !folder->folder) {
        return std::nullopt;
    }
    return Place{folder, name};
}

NodeRef nodeOf(const char* path, const fuse_file_info* info) {
    if (info != nullptr && info->fh != 0) {
        auto found = state.open.find(info->fh);
        if (found != state.open.end()) {
            return found->second;
        }
    }
    return find(path);
}

// Puts every node the disk holds back to its disk state; the rest is gone.
void revert(const NodeRef& node) {
    node->data = node->diskData;
    node->entries = node->diskEntries;
    for (auto& [name, child] : node->entries) {
        revert(child);
    }
}

void settle(const NodeRef& node) {
    node->diskData = node->data;
    node->diskEntries = node->entries;
    for (auto& [name, child] : node->entries) {
        settle(child);
    }
}

std::string controlText() {
    return "operations " + std::to_string(state.operations) + "\nfrozen " +
           (state.frozen ? "1" : "0") + "\n";
}

int runCommand(std::string_view command) {
    while (!command.empty() && (command.back() == '\n' || command.back() == ' ')) {
        command.remove_suffix(1);
    }
    if (command == "cut") {
        state.open.clear();
        revert(state.root);
    } else if (command == "sync") {
        settle(state.root);
    } else if (command.starts_with("freeze ") || command.starts_with("keep ")) {
        std::string_view word = command.substr(0, command.find(' '));
        std::string count(command.substr(word.size() + 1));
        char* end = nullptr;
        unsigned long long n = std::strtoull(count.c_str(), &end, 10);
        if (count.empty() || *end != '\0') {
            return -EINVAL;
        }
        state.freezeAfter = state.operations + n;
        state.keepAtFreeze = word == "keep";
        state.frozen = false;
        if (n == 0) {
            freeze();
        }
        return 0;
    } else {
        return -EINVAL;
    }
    state.operations = 0;
    state.freezeAfter.reset();
    state.keepAtFreeze = false;
    state.frozen = false;
    return 0;
}

void fillStat(const Node& node, struct stat* out) {
    std::memset(out, 0, sizeof *out);
    out->st_ino = node.inode;
    out->st_mode = (node.folder ? S_IFDIR : S_IFREG) | node.mode;
    out->st_nlink = node.folder ? 2 : 1;
    out->st_uid = ::getuid();
    out->st_gid = ::getgid();
    out->st_size = static_cast<off_t>(node.folder ? 4096 : node.data.size());
    out->st_blksize = 4096;
    out->st_blocks = (out->st_size + 511) / 512;
    out->st_mtim = node.modified;
    out->st_ctim = node.modified;
    out->st_atim = node.modified;
}

void* initFs(fuse_conn_info*, fuse_config* config) {
    // Nothing may be cached in the kernel: after a cut, what was there before must not show.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->direct_io = 1;
    config->kernel_cache = 0;
    config->hard_remove = 1;
    config->use_ino = 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return nullptr;
}

int getattrFs(const char* path, struct stat* out, fuse_file_info* info) {
    if (isControl(path)) {
        std::memset(out, 0, sizeof *out);
        out->st_mode = S_IFREG | 0600;
        out->st_nlink = 1;
        out->st_size = static_cast<off_t>(controlText().size());
        return 0;
    }
    NodeRef node = nodeOf(path, info);
    if (!node) {
        return -ENOENT;
    }
    fillStat(*node, out);
    return 0;
}

int readdirFs(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags) {
    NodeRef node = find(path);
    if (!node) {
        return -ENOENT;
    }
    if (!node->folder) {
        return -ENOTDIR;
    }
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const auto& [name, child] : node->entries) {
        struct stat status {};
        fillStat(*child, &status);
        fill(buffer, name.c_str(), &status, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    return 0;
}

int addEntry(const char* path, const NodeRef& node) {
    auto place = placeOf(path);
    if (!place) {
        return -ENOENT;
    }
    if (isControl(path) || place->folder->entries.contains(place->name)) {
        return -EEXIST;
    }
    countOperation();
    place->folder->entries[place->name] = node;
    place->folder->modified = now();
    return 0;
}

int mkdirFs(const char* path, mode_t mode) {
    return addEntry(path, newNode(true, mode));
}

std::uint64_t openHandle(const NodeRef& node) {
    std::uint64_t handle = state.nextHandle++;
    state.open[handle] = node;
    return handle;
}

int createFs(const char* path, mode_t mode, fuse_file_info* info) {
    NodeRef node = newNode(false, mode);
    if (int added = addEntry(path, node); added != 0) {
        return added;
    }
    info->fh = openHandle(node);
    info->direct_io = 1;
    return 0;
}

int openFs(const char* path, fuse_file_info* info) {
    info->direct_io = 1;
    if (isControl(path)) {
        info->fh = 0;
        return 0;
    }
    NodeRef node = find(path);
    if (!node) {
        return -ENOENT;
    }
    if (node->folder) {
        return -EISDIR;
    }
    // With the kernel's atomic truncation the open carries it.
    if ((info->flags & O_TRUNC) != 0) {
        countOperation();
        node->data.clear();
        node->modified = now();
    }
    info->fh = openHandle(node);
    return 0;
}

int releaseFs(const char*, fuse_file_info* info) {
    state.open.erase(info->fh);
    return 0;
}

int readFs(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    std::string control;
    const std::string* data = nullptr;
    if (isControl(path)) {
        control = controlText();
        data = &control;
    } else {
        NodeRef node = nodeOf(path, info);
        if (!node) {
            return -ENOENT;
        }
        data = &node->data;
    }
    if (offset < 0 || static_cast<std::size_t>(offset) >= data->size()) {
        return 0;
    }
    std::size_t count = std::min(size, data->size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, data->data() + offset, count);
    return static_cast<int>(count);
}

int writeFs(const char* path, const char* bytes, size_t size, off_t offset, fuse_file_info* info) {
    if (isControl(path)) {
        int done = runCommand(std::string_view(bytes, size));
        return done == 0 ? static_cast<int>(size) : done;
    }
    NodeRef node = nodeOf(path, info);
    if (!node) {
        return -ENOENT;
    }
    std::size_t end = static_cast<std::size_t>(offset) + size;
    if (node->data.size() < end) {
        node->data.resize(end, '\0');
    }
    std::memcpy(node->data.data() + offset, bytes, size);
    node->modified = now();
    return static_cast<int>(size);
}

int truncateFs(const char* path, off_t size, fuse_file_info* info) {
    if (isControl(path)) {
        return 0;
    }
    NodeRef node = nodeOf(path, info);
    if (!node) {
        return -ENOENT;
    }
    countOperation();
    node->data.resize(static_cast<std::size_t>(size), '\0');
    node->modified = now();
    return 0;
}

int removeEntry(const char* path, bool folder) {
    auto place = placeOf(path);
    if (!place) {
        return -ENOENT;
    }
    auto found = place->folder->entries.find(place->name);
    if (found == place->folder->entries.end()) {
        return -ENOENT;
    }
    if (found->second->folder != folder) {
        return folder ? -ENOTDIR : -EISDIR;
    }
    if (folder && !found->second->entries.empty()) {
        return -ENOTEMPTY;
    }
    countOperation();
    place->folder->entries.erase(found);
    place->folder->modified = now();
    return 0;
}

int unlinkFs(const char* path) {
    return removeEntry(path, false);
}
int rmdirFs(const char* path) {
    return removeEntry(path, true);
}

int renameFs(const char* from, const char* to, unsigned int flags) {
    if ((flags & ~static_cast<unsigned int>(RENAME_NOREPLACE)) != 0) {
        return -EINVAL;
    }
    auto source = placeOf(from);
    auto target = placeOf(to);
    if (!source || !target) {
        return -ENOENT;
    }
    auto moving = source->folder->entries.find(source->name);
    if (moving == source->folder->entries.end()) {
        return -ENOENT;
    }
    NodeRef node = moving->second;
    auto existing = target->folder->entries.find(target->name);
    if (existing != target->folder->entries.end()) {
        if (existing->second == node) {
            return 0;
        }
        if ((flags & RENAME_NOREPLACE) != 0) {
            return -EEXIST;
        }
        if (existing->second->folder != node->folder) {
            return node->folder ? -ENOTDIR : -EISDIR;
        }
        if (existing->second->folder && !existing->second->entries.empty()) {
            return -ENOTEMPTY;
        }
    }
    countOperation();
    source->folder->entries.erase(moving);
    target->folder->entries[target->name] = node;
    source->folder->modified = target->folder->modified = now();
    return 0;
}

int fsyncFs(const char* path, int, fuse_file_info* info) {
    NodeRef node = nodeOf(path, info);
    if (!node) {
        return -ENOENT;
    }
    countOperation();
    if (!state.frozen) {
        node->diskData = node->data;
    }
    return 0;
}

int fsyncdirFs(const char* path, int, fuse_file_info*) {
    NodeRef node = find(path);
    if (!node || !node->folder) {
        return -ENOENT;
    }
    countOperation();
    if (!state.frozen) {
        node->diskEntries = node->entries;
    }
    return 0;
}

int chmodFs(const char* path, mode_t mode, fuse_file_info* info) {
    NodeRef node = nodeOf(path, info);
    if (!node) {
        return -ENOENT;
    }
    countOperation();
    node->mode = mode & 07777;
    return 0;
}

int chownFs(const char* path, uid_t, gid_t, fuse_file_info* info) {
    return nodeOf(path, info) ? 0 : -ENOENT;
}

int utimensFs(const char* path, const timespec times[2], fuse_file_info* info) {
    NodeRef node = nodeOf(path, info);
    if (!node) {
        return -ENOENT;
    }
    node->modified = times == nullptr || times[1].tv_nsec == UTIME_NOW ? now() : times[1];
    return 0;
}

int statfsFs(const char*, struct statvfs* out) {
    std::memset(out, 0, sizeof *out);
    out->f_bsize = out->f_frsize = 4096;
    out->f_blocks = out->f_bfree = out->f_bavail = 1u << 20;
    out->f_files = out->f_ffree = 1u << 20;
    out->f_namemax = 255;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MOUNTPOINT\n", argv[0]);
        return 2;
    }
    // A test killed outright cannot unmount: then the file system ends (and unmounts) itself.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    state.root = newNode(true, 0755);
    fuse_operations operations{};
    operations.init = initFs;
    operations.getattr = getattrFs;
    operations.readdir = readdirFs;
    operations.mkdir = mkdirFs;
    operations.create = createFs;
    operations.open = openFs;
    operations.release = releaseFs;
    operations.read = readFs;
    operations.write = writeFs;
    operations.truncate = truncateFs;
    operations.unlink = unlinkFs;
    operations.rmdir = rmdirFs;
    operations.rename = renameFs;
    operations.fsync = fsyncFs;
    operations.fsyncdir = fsyncdirFs;
    operations.chmod = chmodFs;
    operations.chown = chownFs;
    operations.utimens = utimensFs;
    operations.statfs = statfsFs;
    // In the foreground, on one thread: the tree needs no lock.
    std::vector<char*> arguments = {argv[0],
                                    argv[1],
                                    const_cast<char*>("-f"),
                                    const_cast<char*>("-s"),
                                    const_cast<char*>("-o"),
                                    const_cast<char*>("fsname=y4-power-cut")};
    return fuse_main(static_cast<int>(arguments.size()), arguments.data(), &operations, nullptr);
}
