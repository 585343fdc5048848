// Folder handles that resolve names only inside their folder: every name is opened relative
// to the folder's handle (the system's own RootDirectory form), never as a path, and reparse
// points (symbolic links, junctions, mount points) are opened as themselves and refused.
#include <windows.h>
#include <winternl.h>

#include <vector>

#include "platform/confined_dir.h"
#include "platform/confined_name.h"
#include "platform/file_windows.h"
#include "platform/owner_only_windows.h"
#include "platform/windows_text.h"

// `single` asks for one entry, `name` is the pattern to match and `restart` begins the listing
// anew; attributesOf combines the three to look up one name.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine,
                                               PVOID apcContext, PIO_STATUS_BLOCK io,
                                               PVOID information, ULONG length,
                                               FILE_INFORMATION_CLASS kind, BOOLEAN single,
                                               PUNICODE_STRING name, BOOLEAN restart);

namespace y4 {

namespace {

// The path separators, the stream marker and the wildcards of this system (no file name
// holds a wildcard; a listing reads one as a pattern).
constexpr std::string_view separators = "/\\:*?\"<>|";

// With all three, an open handle does not keep others from reading, writing, renaming or deleting
// the item. The handles for file contents leave out write sharing instead.
constexpr ULONG shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FILE_RENAME_INFORMATION of the system's rename call.
struct RenameInformation {
    BOOLEAN replaceIfExists;
    // The folder the new name is resolved against; without it the name would have to be a full
    // path.
    HANDLE rootDirectory;
    // Counted in bytes, without a terminator: a name of 8 characters gives 16.
    ULONG fileNameLength;
    // The name runs on past this one element, so the record must lie in a buffer with room for all
    // of it.
    WCHAR fileName[1];
};

// The parts of a listing entry that are used: lookup takes all three, the kind checks only the
// attributes.
struct FullAttributes {
    LARGE_INTEGER lastWriteTime;
    LARGE_INTEGER endOfFile;
    ULONG fileAttributes;
};

// Translates a native status into a Win32 code, so that failures of both families of calls are
// mapped by the same windowsFailure.
FileError statusFailure(std::string_view what, NTSTATUS status) {
    return windowsFailure(what, ::RtlNtStatusToDosError(status));
}

// Opens `name` relative to the folder `dir`; a reparse point is opened as itself.
// `created` gives what is created its permissions (none: those of the folder).
FileResult<OwnedHandle> openRelative(HANDLE dir, const std::wstring& name, ACCESS_MASK access,
                                     ULONG share, ULONG disposition, ULONG options,
                                     std::string_view what,
                                     const SECURITY_ATTRIBUTES* created = nullptr) {
    // The lengths are in bytes and no terminator is counted: "a.jpg" gives 10. An empty name opens
    // the folder `dir` itself once more, which the listings and sync use to get a handle of their
    // own with other rights.
    UNICODE_STRING text{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                        static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                        const_cast<wchar_t*>(name.data())};
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, dir,
                               created != nullptr ? created->lpSecurityDescriptor : nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    // FILE_SYNCHRONOUS_IO_NONALERT needs SYNCHRONIZE access, hence the addition to every caller's
    // `access`. It makes later calls on the handle finish before they return, so their buffers may
    // live on the stack. FILE_OPEN_REPARSE_POINT is added here so that no caller can forget it.
    NTSTATUS status = ::NtCreateFile(
        &handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
        disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    // Warnings and errors have the top bit set and are therefore negative; success and
    // informational values are not.
    if (status < 0) {
        return std::unexpected(statusFailure(what, status));
    }
    return OwnedHandle(handleToInt(handle));
}

// The attributes of `name` as the folder's listing gives them, without following a reparse
// point. (Wine shows a Unix link to a folder as a reparse point here, though not on an open
// handle.)
FileResult<FullAttributes> attributesOf(HANDLE dir, const std::wstring& name,
                                        std::string_view what) {
    // A listing of its own: the name pattern belongs to the handle's first listing.
    auto listing = Y4_TRY(openRelative(dir, L"", FILE_LIST_DIRECTORY,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       FILE_OPEN, FILE_DIRECTORY_FILE, what));
    UNICODE_STRING pattern{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                           static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                           const_cast<wchar_t*>(name.data())};
    // The entry holds 64-bit fields, hence the alignment, and its name follows the fixed part,
    // hence the extra room for 512 characters.
    alignas(8) char buffer[sizeof(FILE_ID_BOTH_DIR_INFO) + 512 * sizeof(wchar_t)];
    IO_STATUS_BLOCK io{};
    NTSTATUS status =
        ::NtQueryDirectoryFile(intToHandle(listing.get()), nullptr, nullptr, nullptr, &io, buffer,
                               sizeof buffer, FileIdBothDirectoryInformation, TRUE, &pattern, TRUE);
    // A pattern without a match can give either status. Both values are negative, so this test
    // must come before the general one, and both become "not found" for the callers.
    if (status == static_cast<NTSTATUS>(0x80000006L) /* no more files */ ||
        status == static_cast<NTSTATUS>(0xC000000FL) /* no such file */) {
        return std::unexpected(windowsFailure(what, ERROR_FILE_NOT_FOUND));
    }
    if (status < 0) {
        return std::unexpected(statusFailure(what, status));
    }
    const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer);
    return FullAttributes{entry->LastWriteTime, entry->EndOfFile, entry->FileAttributes};
}

// The order of the tests matters: a junction carries both the reparse bit (0x400) and the
// directory bit (0x10), so 0x410 has to come out as a link, not as a folder. Every reparse point
// counts as a link, whatever its type.
EntryKind kindOf(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return EntryKind::link;
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return EntryKind::other;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::directory : EntryKind::regular;
}

// Asks the open handle, so the answer concerns the item that was really opened, even if its name
// has passed to another one since.
FileResult<BY_HANDLE_FILE_INFORMATION> detailsOf(const OwnedHandle& handle, std::string_view what) {
    BY_HANDLE_FILE_INFORMATION details{};
    if (!::GetFileInformationByHandle(intToHandle(handle.get()), &details)) {
        return std::unexpected(windowsFailure(what, ::GetLastError()));
    }
    return details;
}

// Refuses anything but the `wanted` kind, looked at both by name and on the open handle.
FileResult<> expectKind(EntryKind byName, const OwnedHandle& handle, EntryKind wanted,
                        const std::string& name) {
    auto details = Y4_TRY(detailsOf(handle, "details of " + name));
    EntryKind onHandle = kindOf(details.dwFileAttributes);
    // The name was looked up before the open, so the two can disagree. If a folder is swapped for
    // a junction in between, byName still says directory but the handle shows the reparse bit, and
    // the open is refused.
    if (byName != wanted || onHandle != wanted) {
        return fileFailure(
            FileErrorKind::invalidArgument,
            name + ": not a plain " + (wanted == EntryKind::directory ? "folder" : "file"));
    }
    return {};
}

FileResult<> markForDeletion(const OwnedHandle& handle, const std::string& name) {
    // This only marks the item; it disappears when the last handle on it closes, normally the
    // caller's on return. The handle needs DELETE access, and the system refuses a folder that
    // still has entries.
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!::SetFileInformationByHandle(intToHandle(handle.get()), FileDispositionInfo, &disposition,
                                      sizeof disposition)) {
        return std::unexpected(windowsFailure("remove " + name, ::GetLastError()));
    }
    return {};
}

}  // namespace

FileResult<ConfinedDir> ConfinedDir::openPath(const std::filesystem::path& path) {
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. The rights here are what
    // later relative opens and listings draw on; writing is not among them, which is why sync
    // opens its own handle.
    HANDLE handle = ::CreateFileW(
        path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
        shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::unexpected(windowsFailure("open " + toUtf8(path.native()), ::GetLastError()));
    }
    // Owned before the checks, so that each early return closes it; release() then passes it on to
    // the ConfinedDir.
    OwnedHandle owned(handleToInt(handle));
    auto details = Y4_TRY(detailsOf(owned, "open " + toUtf8(path.native())));
    // The flag above lets plain files through as well, so the kind is checked afterwards.
    if ((details.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return fileFailure(FileErrorKind::invalidArgument,
                           "open " + toUtf8(path.native()) + ": not a folder");
    }
    return ConfinedDir(owned.release());
}

FileResult<> ConfinedDir::makeDir(std::string_view name) const {
    auto checked = Y4_TRY(checkedName(name, separators));
    // FILE_CREATE fails when the name is taken. Only the success counts: the handle is dropped at
    // once.
    Y4_TRY(openRelative(intToHandle(handle_.get()), toWide(checked), FILE_LIST_DIRECTORY, shareAll,
                        FILE_CREATE, FILE_DIRECTORY_FILE, "mkdir " + checked, ownerOnlyFolder()));
    return {};
}

FileResult<EntryInfo> ConfinedDir::lookup(std::string_view name) const {
    auto checked = Y4_TRY(checkedName(name, separators));
    // Read from the folder's listing, so the item itself is never opened and a link is described
    // as itself.
    auto found =
        Y4_TRY(attributesOf(intToHandle(handle_.get()), toWide(checked), "stat " + checked));
    EntryInfo info;
    info.kind = kindOf(found.fileAttributes);
    info.size = static_cast<std::uint64_t>(found.endOfFile.QuadPart);
    // Both types hold the same 64-bit count of 100-nanosecond steps, FILETIME merely as two
    // halves.
    FILETIME written{static_cast<DWORD>(found.lastWriteTime.LowPart),
                     static_cast<DWORD>(found.lastWriteTime.HighPart)};
    info.modified = timeOf(written);
    return info;
}

FileResult<ConfinedDir> ConfinedDir::openDir(std::string_view name) const {
    auto checked = Y4_TRY(checkedName(name, separators));
    std::wstring wide = toWide(checked);
    HANDLE dir = intToHandle(handle_.get());
    // The listing is asked before the open, because expectKind needs both views of the name.
    auto byName = Y4_TRY(attributesOf(dir, wide, "open folder " + checked));
    auto handle =
        Y4_TRY(openRelative(dir, wide, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                            shareAll, FILE_OPEN, FILE_DIRECTORY_FILE, "open folder " + checked));
    Y4_TRY(expectKind(kindOf(byName.fileAttributes), handle, EntryKind::directory, checked));
    return ConfinedDir(handle.release());
}

FileResult<File> ConfinedDir::createExclusive(std::string_view name) const {
    auto checked = Y4_TRY(checkedName(name, separators));
    // FILE_CREATE makes the existence check and the creation one step. Without write sharing
    // nobody else can open the file for writing while this handle lives, though it can still be
    // renamed or deleted.
    auto handle = Y4_TRY(
        openRelative(intToHandle(handle_.get()), toWide(checked), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_CREATE, FILE_NON_DIRECTORY_FILE,
                     "create " + checked, ownerOnlyFile()));
    return File(handle.release());
}

FileResult<File> ConfinedDir::openForReading(std::string_view name) const {
    auto checked = Y4_TRY(checkedName(name, separators));
    std::wstring wide = toWide(checked);
    HANDLE dir = intToHandle(handle_.get());
    auto byName = Y4_TRY(attributesOf(dir, wide, "open " + checked));
    // Without write sharing the open fails while anyone holds the file open for writing. That
    // includes a File from createExclusive, which must be closed before its name can be read here.
    auto handle = Y4_TRY(openRelative(dir, wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      FILE_OPEN, FILE_NON_DIRECTORY_FILE, "open " + checked));
    Y4_TRY(expectKind(kindOf(byName.fileAttributes), handle, EntryKind::regular, checked));
    return File(handle.release());
}

FileResult<> ConfinedDir::renameNoReplace(std::string_view from, std::string_view to) const {
    auto source = Y4_TRY(checkedName(from, separators));
    auto target = Y4_TRY(checkedName(to, separators));
    HANDLE dir = intToHandle(handle_.get());
    // DELETE is the right a rename needs. With no kind option both files and folders can be moved,
    // and a link moves as itself.
    auto moving = Y4_TRY(
        openRelative(dir, toWide(source), DELETE, shareAll, FILE_OPEN, 0, "rename " + source));
    // The new name relative to the same folder handle (the system's own rename call: the
    // Win32 one does not take a folder handle everywhere).
    std::wstring newName = toWide(target);
    // The struct size already covers one character and padding, so the buffer is slightly larger
    // than needed. In a 64-bit build the struct takes 24 bytes with the name starting at 20: a
    // name of 5 characters gets 34 bytes and uses 30.
    std::vector<char> buffer(sizeof(RenameInformation) + newName.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<RenameInformation*>(buffer.data());
    // The system itself refuses a taken target within the rename, so no separate lookup is needed.
    rename->replaceIfExists = FALSE;
    rename->rootDirectory = dir;
    rename->fileNameLength = static_cast<ULONG>(newName.size() * sizeof(wchar_t));
    std::copy(newName.begin(), newName.end(), rename->fileName);
    IO_STATUS_BLOCK io{};
    NTSTATUS status =
        ::NtSetInformationFile(intToHandle(moving.get()), &io, rename,
                               static_cast<ULONG>(buffer.size()), FileRenameInformation);
    if (status < 0) {
        return std::unexpected(statusFailure("rename " + source, status));
    }
    return {};
}

FileResult<> ConfinedDir::removeFile(std::string_view name) const {
    auto checked = Y4_TRY(checkedName(name, separators));
    auto handle = Y4_TRY(openRelative(intToHandle(handle_.get()), toWide(checked),
                                      DELETE | FILE_READ_ATTRIBUTES, shareAll, FILE_OPEN, 0,
                                      "remove " + checked));
    auto details = Y4_TRY(detailsOf(handle, "remove " + checked));
    // Like unlink: a link goes, whatever it points at; a real folder stays.
    if (kindOf(details.dwFileAttributes) == EntryKind::directory) {
        // The handle alone does not settle it, since the listing can show a link where the handle
        // shows a folder (see attributesOf). The removal is refused only when both say folder.
        auto byName =
            Y4_TRY(attributesOf(intToHandle(handle_.get()), toWide(checked), "remove " + checked));
        if (kindOf(byName.fileAttributes) == EntryKind::directory) {
            return fileFailure(FileErrorKind::invalidArgument, "remove " + checked + ": a folder");
        }
    }
    return markForDeletion(handle, checked);
}

FileResult<> ConfinedDir::removeEmptyDir(std::string_view name) const {
    auto checked = Y4_TRY(checkedName(name, separators));
    HANDLE dir = intToHandle(handle_.get());
    auto byName = Y4_TRY(attributesOf(dir, toWide(checked), "remove folder " + checked));
    auto handle = Y4_TRY(openRelative(dir, toWide(checked), DELETE | FILE_READ_ATTRIBUTES, shareAll,
                                      FILE_OPEN, FILE_DIRECTORY_FILE, "remove folder " + checked));
    // Turns away a link to a folder, which removeFile is there for. Whether the folder is empty is
    // left to the system when it is marked.
    Y4_TRY(expectKind(kindOf(byName.fileAttributes), handle, EntryKind::directory, checked));
    return markForDeletion(handle, checked);
}

FileResult<> ConfinedDir::sync() const {
    // The folder's own handle lists and traverses only: flushing needs one that may write.
    auto folder =
        openRelative(intToHandle(handle_.get()), L"", FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY,
                     shareAll, FILE_OPEN, FILE_DIRECTORY_FILE, "flush folder");
    if (!folder) {
        return {};  // NTFS journals its folder entries; see syncFolder
    }
    if (!::FlushFileBuffers(intToHandle(folder->get()))) {
        DWORD code = ::GetLastError();
        // These two codes say that a folder cannot be flushed here, which counts as done just like
        // the failed open above; other codes are reported.
        if (code != ERROR_ACCESS_DENIED && code != ERROR_INVALID_FUNCTION) {
            return std::unexpected(windowsFailure("flush folder", code));
        }
    }
    return {};
}

FileResult<std::vector<DirEntry>> ConfinedDir::entries() const {
    // A listing of its own: the position of a listing belongs to the handle.
    auto listing = Y4_TRY(openRelative(intToHandle(handle_.get()), L"", FILE_LIST_DIRECTORY,
                                       shareAll, FILE_OPEN, FILE_DIRECTORY_FILE, "read folder"));
    std::vector<DirEntry> result;
    // Each call fills this with as many entries as fit; the alignment is for their 64-bit fields.
    alignas(8) char buffer[64 * 1024];
    // Only the first call may restart the listing. Were the class not switched after it, every
    // call would return the first batch again and the loop would not end.
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!::GetFileInformationByHandleEx(intToHandle(listing.get()), kind, buffer,
                                            sizeof buffer)) {
            DWORD code = ::GetLastError();
            // The end of the listing arrives as an error code; any other code discards what was
            // collected.
            if (code == ERROR_NO_MORE_FILES) {
                break;
            }
            return std::unexpected(windowsFailure("read folder", code));
        }
        kind = FileIdBothDirectoryInfo;
        // The entries of a batch form a chain: NextEntryOffset is the distance in bytes from the
        // current entry to the next, and 0 marks the last. Distances of 112 and 120 move `at` from
        // 0 to 112 and then 232.
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
            // FileNameLength is in bytes and the name has no terminator: 10 bytes are 5
            // characters.
            std::wstring_view wide(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (wide != L"." && wide != L"..") {
                // The kind comes from the listing's attributes, so a junction is reported as a
                // link without being opened.
                result.push_back({toUtf8(wide), kindOf(entry->FileAttributes)});
            }
            if (entry->NextEntryOffset == 0) {
                break;
            }
            at += entry->NextEntryOffset;
        }
    }
    return result;
}

}  // namespace y4
