#include "lights/lights_file.h"

#include "config/config_files.h"
#include "http/json_members.h"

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
    auto parsed = loadJsonFile(path);
    if (!parsed || !parsed->is_array()) {
        return {};
    }
    std::vector<lightInfo> lights;
    for (const auto& entry : parsed->get_array()) {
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
    boost::json::array array;
    for (auto& light : lights) {
        light.Connected = false;
        array.push_back(lightInfoJson(light));
    }
    return saveJsonFile(path, "lights-", array);
}

}  // namespace y4
