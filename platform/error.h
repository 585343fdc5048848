#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace y4 {

// A failure travelling as a value. `message` is the text shown to whoever sees it.
struct Error {
    std::string message;
    // The failure this one wraps, when its text is built around another's.
    std::shared_ptr<const Error> cause = nullptr;
};

template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

}  // namespace y4
