#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace y4 {

// A failure that callers must recognise: one constant of its own, known by its address,
// never by its text.
struct ErrorIdentity {
    std::string_view text;
};

// A failure travelling as a value. `message` is the text shown to whoever sees it.
struct Error {
    std::string message;
    const ErrorIdentity* identity = nullptr;  // none for failures nobody needs to tell apart

    bool is(const ErrorIdentity& which) const { return identity == &which; }
    // The failure this one wraps, when its text is built around another's.
    std::shared_ptr<const Error> cause = nullptr;
};

template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

inline std::unexpected<Error> fail(const ErrorIdentity& which) {
    return std::unexpected(Error{std::string(which.text), &which});
}

// Passes a failure up: evaluates `expression` (a std::expected); when it failed, the calling
// function returns its error, else the macro gives its value.
#define Y4_TRY(expression)                                      \
    __extension__({                                             \
        auto&& y4Tried = (expression);                          \
        if (!y4Tried) {                                         \
            return std::unexpected(std::move(y4Tried).error()); \
        }                                                       \
        std::move(y4Tried).value();                             \
    })

}  // namespace y4
