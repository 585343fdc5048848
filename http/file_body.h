#pragma once

#include <cstdint>
#include <utility>

#include "http/response.h"
#include "platform/file.h"

namespace y4::http {

// An open file of the booth's as an answer's body: the server sends it from the file's handle
// where the system can, and reads it through `readAt` elsewhere.
class OpenFileBody final : public BodyFile {
  public:
    explicit OpenFileBody(File file) : file_(std::move(file)) {}
    std::int64_t readAt(std::uint64_t offset, char* into, std::size_t size) override {
        auto got = file_.readAt(offset, {into, size});
        return got ? static_cast<std::int64_t>(*got) : -1;
    }
    int sendableHandle() const override { return file_.handle(); }

  private:
    File file_;
};

}  // namespace y4::http
