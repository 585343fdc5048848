#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/owned_handle.h"

namespace y4 {

// What went wrong with a file operation, as far as callers need to tell cases apart.
enum class FileErrorKind {
    notFound,         // the name does not exist
    alreadyExists,    // exclusive creation met an existing name
    invalidArgument,  // not the kind of entry asked for, a link, or a name that is no name
    other,
};

struct FileError {
    FileErrorKind kind = FileErrorKind::other;
    std::string message;

    Error toError() const { return Error{message}; }
};

template <typename T = void>
using FileResult = std::expected<T, FileError>;

inline std::unexpected<FileError> fileFailure(FileErrorKind kind, std::string message) {
    return std::unexpected(FileError{kind, std::move(message)});
}

enum class EntryKind { regular, directory, link, other };

// What a lookup tells about a name; links are reported as links, never followed.
struct EntryInfo {
    EntryKind kind = EntryKind::other;
    std::uint64_t size = 0;
    std::chrono::system_clock::time_point modified{};
};

// An open file, closed when the object goes (unless `close` was called first).
class File {
  public:
    File() = default;
    explicit File(int handle) : handle_(handle) {}

    bool isOpen() const { return handle_.valid(); }
    // The system's handle of the open file, for a server that sends it straight from there.
    int handle() const { return handle_.get(); }

    // Reads up to `into.size()` bytes at `offset`; 0 at the end of the file.
    FileResult<std::size_t> readAt(std::uint64_t offset, std::span<char> into) const;
    // Reads exactly `into.size()` bytes at `offset`; fails when the file ends before.
    FileResult<> readExactAt(std::uint64_t offset, std::span<char> into) const;
    // Appends at the current position, all of `bytes` or a failure.
    FileResult<> writeAll(std::string_view bytes);
    // Makes what was written reach the disk (a power cut after it keeps the bytes).
    FileResult<> sync();
    FileResult<EntryInfo> info() const;
    // Closes the file and reports what the close itself reported (a write that failed late).
    FileResult<> close();

  private:
    OwnedHandle handle_;
};

}  // namespace y4
