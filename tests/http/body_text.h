#pragma once

#include <string>
#include <variant>

#include "http/response.h"

namespace y4::test {

// A response's body as one text, whichever kinds of pieces it is made of.
inline std::string bodyText(const http::Response& response) {
    std::string text;
    for (const auto& piece : response.body) {
        if (const auto* owned = std::get_if<std::string>(&piece)) {
            text += *owned;
        } else {
            text += std::get<http::StaticBytes>(piece).bytes;
        }
    }
    return text;
}

}  // namespace y4::test
