/*
 * Stores header fields in a plain vector and finds them by linear search, with
 * `equalsIgnoringCase` as the one rule for matching names.
 */
#include "http/headers.h"

#include <algorithm>

namespace y4::http {

// Folds ASCII letters alone, independent of locale. Sizes are compared first because `std::equal`
// reads as many characters of `b` as `a` has.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (const auto& [key, value] : fields_) {
        if (equalsIgnoringCase(key, name)) {
            // The view points into `fields_`, so changing the headers can invalidate it.
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

void Headers::set(std::string_view name, std::string value) {
    remove(name);
    add(name, std::move(value));
}

void Headers::add(std::string_view name, std::string value) {
    fields_.emplace_back(std::string(name), std::move(value));
}

void Headers::remove(std::string_view name) {
    std::erase_if(fields_,
                  [&](const Field& field) { return equalsIgnoringCase(field.first, name); });
}

}  // namespace y4::http
