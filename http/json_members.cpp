#include "http/json_members.h"

namespace y4 {

bool readText(const boost::json::value& json, std::string& into) {
    if (!json.is_string()) {
        return false;
    }
    into = std::string(json.get_string());
    return true;
}

bool readFlag(const boost::json::value& json, bool& into) {
    if (!json.is_bool()) {
        return false;
    }
    into = json.get_bool();
    return true;
}

// Only integers written without a fraction or an exponent parse as int64 (or uint64 when
// they do not fit it, which is refused too).
bool readWhole(const boost::json::value& json, std::int64_t& into) {
    if (!json.is_int64()) {
        return false;
    }
    into = json.get_int64();
    return true;
}

bool readText(const boost::json::object& object, std::string_view key, std::string& into) {
    const auto* value = object.if_contains(key);
    if (value == nullptr || value->is_null()) {
        return true;
    }
    return readText(*value, into);
}

}  // namespace y4
