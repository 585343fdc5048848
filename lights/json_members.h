#pragma once

#include <boost/json/object.hpp>
#include <string>
#include <string_view>

namespace y4 {

// Reads a text member: a missing member or null keeps `into` as it is (true); any other type
// than text fails (false).
inline bool readText(const boost::json::object& object, std::string_view key, std::string& into) {
    const auto* value = object.if_contains(key);
    if (value == nullptr || value->is_null()) {
        return true;
    }
    if (!value->is_string()) {
        return false;
    }
    into = std::string(value->get_string());
    return true;
}

}  // namespace y4
