#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/headers.h"

namespace y4::http {

// An open file that a response can stream from; the server reads it with `readAt`.
class BodyFile {
  public:
    virtual ~BodyFile() = default;
    // Reads up to `size` bytes at `offset` into `into`; returns the count, 0 at the end,
    // or -1 on failure.
    virtual std::int64_t readAt(std::uint64_t offset, char* into, std::size_t size) = 0;
    // The open file's system handle, where the server may send the file from there without
    // reading it into memory; -1 (the default) makes it read through `readAt`.
    virtual int sendableHandle() const { return -1; }
};

// A slice of an open file.
struct FileSlice {
    std::shared_ptr<BodyFile> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Bytes that live as long as the program (carried files).
struct StaticBytes {
    std::string_view bytes;
};

// A body is a run of pieces: text in memory, carried bytes, or slices of files.
using BodyPiece = std::variant<std::string, StaticBytes, FileSlice>;

struct Response {
    int status = 200;
    Headers headers;
    std::vector<BodyPiece> body;

    std::uint64_t bodySize() const;
    // Appends text to the body.
    void write(std::string_view text);
};

}  // namespace y4::http
