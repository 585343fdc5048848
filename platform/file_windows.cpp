/*
 * Implements the open-file operations on Win32 handles, which `OwnedHandle` keeps as ints and
 * `intToHandle` turns back for each call. Reads and writes both pass their position in an
 * OVERLAPPED, so neither depends on the handle's current position. Failures go through
 * `windowsFailure`, which maps system codes to the same kinds as on Linux.
 */
#include "platform/file_windows.h"

#include "platform/file.h"
#include "platform/windows_text.h"

namespace y4 {

// The caller fetches the code right after the failed call, since later calls may replace the last
// error. Codes not listed, access denied among them, stay `other`.
FileError windowsFailure(std::string_view what, DWORD code) {
    FileErrorKind kind = FileErrorKind::other;
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            kind = FileErrorKind::notFound;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
        case ERROR_DIR_NOT_EMPTY:
            kind = FileErrorKind::alreadyExists;
            break;
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_PARAMETER:
        case ERROR_NOT_SAME_DEVICE:
        case ERROR_CANT_ACCESS_FILE:
        case ERROR_CANT_RESOLVE_FILENAME:
            kind = FileErrorKind::invalidArgument;
            break;
        default:
            break;
    }
    return FileError{kind, windowsFailureText(what, code)};
}

std::chrono::system_clock::time_point timeOf(const FILETIME& time) {
    // 100 ns steps between 1601-01-01 and 1970-01-01.
    constexpr long long unixEpoch = 116444736000000000LL;
    // The two 32-bit halves form one count. A count of 116444736010000000 lies 10000000 steps past
    // the Unix epoch; times 100 that is 1000000000 ns, so one second after it.
    long long ticks = static_cast<long long>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds((ticks - unixEpoch) * 100)));
}

EntryInfo entryInfoOf(const BY_HANDLE_FILE_INFORMATION& details) {
    EntryInfo info;
    DWORD attributes = details.dwFileAttributes;
    // Tested first because a junction or a folder link carries the directory attribute too and
    // would otherwise pass for a plain folder.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        info.kind = EntryKind::link;
    } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        info.kind = EntryKind::other;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        info.kind = EntryKind::directory;
    } else {
        info.kind = EntryKind::regular;
    }
    // A high half of 1 and a low half of 5 give 4294967296 + 5 bytes; the cast comes before the
    // shift so that the high half is not lost.
    info.size = static_cast<std::uint64_t>(details.nFileSizeHigh) << 32 | details.nFileSizeLow;
    info.modified = timeOf(details.ftLastWriteTime);
    return info;
}

FileResult<std::size_t> File::readAt(std::uint64_t offset, std::span<char> into) const {
    OVERLAPPED at{};
    // The offset is split into halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    // ReadFile counts in 32 bits. Uncapped, a span of exactly 4 GiB would be cut to 0 and look
    // like the end of the file; capped at 1 GiB it is just a short read, which `readExactAt`
    // continues.
    DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
    if (!::ReadFile(intToHandle(handle_.get()), into.data(), wanted, &got, &at)) {
        DWORD code = ::GetLastError();
        // A read at an explicit offset past the end fails with this code, which is turned into the
        // 0 that callers expect there.
        if (code == ERROR_HANDLE_EOF) {
            return std::size_t{0};
        }
        return std::unexpected(windowsFailure("read", code));
    }
    return static_cast<std::size_t>(got);
}

FileResult<> File::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        // At the end of the file: reads at an offset move the handle's own position.
        OVERLAPPED atEnd{};
        // Both halves set to all ones is the value WriteFile takes as a request to append.
        atEnd.Offset = 0xFFFFFFFF;
        atEnd.OffsetHigh = 0xFFFFFFFF;
        DWORD wrote = 0;
        // Same 1 GiB cap as in `readAt`: 3 GiB of bytes go out in at least three writes.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(intToHandle(handle_.get()), bytes.data(), chunk, &wrote, &atEnd)) {
            return std::unexpected(windowsFailure("write", ::GetLastError()));
        }
        bytes.remove_prefix(wrote);
    }
    return {};
}

// FlushFileBuffers needs a handle opened with write access; on a read-only one this fails.
FileResult<> File::sync() {
    if (!::FlushFileBuffers(intToHandle(handle_.get()))) {
        return std::unexpected(windowsFailure("flush", ::GetLastError()));
    }
    return {};
}

FileResult<EntryInfo> File::info() const {
    BY_HANDLE_FILE_INFORMATION details{};
    if (!::GetFileInformationByHandle(intToHandle(handle_.get()), &details)) {
        return std::unexpected(windowsFailure("file details", ::GetLastError()));
    }
    return entryInfoOf(details);
}

FileResult<> File::close() {
    // Given up before the close, so the destructor has nothing left to close, even when
    // CloseHandle fails.
    int handle = handle_.release();
    if (handle >= 0 && !::CloseHandle(intToHandle(handle))) {
        return std::unexpected(windowsFailure("close", ::GetLastError()));
    }
    return {};
}

}  // namespace y4
