#include "lights/lights_file.h"

#include <fstream>
#include <sstream>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "http/answers.h"
#include "http/json_members.h"
#include "platform/folders.h"
#include "platform/replace_file.h"

namespace y4 {

namespace {

bool readFlag(const boost::json::object& object, std::string_view key, bool& into) {
    const auto* value = object.if_contains(key);
    if (value == nullptr || value->is_null()) {
        return true;
    }
    if (!value->is_bool()) {
        return false;
    }
    into = value->get_bool();
    return true;
}

}  // namespace

std::vector<lightInfo> readLightsFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::stringstream text;
    text << in.rdbuf();
    boost::system::error_code error;
    boost::json::value parsed = boost::json::parse(text.str(), error);
    if (error || !parsed.is_array()) {
        return {};
    }
    std::vector<lightInfo> lights;
    for (const auto& entry : parsed.get_array()) {
        if (!entry.is_object()) {
            return {};
        }
        const auto& object = entry.get_object();
        lightInfo light;
        if (!readText(object, "id", light.ID) || !readText(object, "name", light.Name) ||
            !readText(object, "model", light.Model) ||
            !readFlag(object, "connected", light.Connected)) {
            return {};
        }
        lights.push_back(std::move(light));
    }
    return lights;
}

Result<> writeLightsFile(const std::filesystem::path& path, std::vector<lightInfo> lights) {
    if (auto made = createPrivateDirs(path.parent_path()); !made) {
        return made;
    }
    boost::json::array array;
    for (auto& light : lights) {
        light.Connected = false;
        array.push_back(lightInfoJson(light));
    }
    return replaceFile(path, "lights-",
                       http::escapeHtmlInJson(boost::json::serialize(array)) + "\n");
}

}  // namespace y4
