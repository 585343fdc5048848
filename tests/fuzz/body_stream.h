#pragma once

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "http/request.h"

namespace y4::fuzz {

// A request body that arrives in pieces of a fixed size, as from a slow client, so that
// readers meet their delimiters and lines split across reads.
class BodyStream : public http::RequestStream {
  public:
    BodyStream(std::string_view body, std::size_t piece) : rest_(body), piece_(piece) {}

    Result<std::size_t> readBody(std::span<char> into) override {
        std::size_t count = std::min({into.size(), rest_.size(), piece_});
        std::memcpy(into.data(), rest_.data(), count);
        rest_.remove_prefix(count);
        return count;
    }
    bool clientGone() override { return false; }
    void pushOut(http::Response&) override {}

  private:
    std::string_view rest_;
    std::size_t piece_;
};

// Takes the text up to the first line feed off `input` (the line feed is dropped).
inline std::string_view takeLine(std::string_view& input) {
    std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

// Stops the run with the fuzzer's crash report when a property of a parser's answer fails.
#define Y4_FUZZ_CHECK(condition)                                                            \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            __builtin_printf("check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            __builtin_trap();                                                               \
        }                                                                                   \
    } while (0)

}  // namespace y4::fuzz
