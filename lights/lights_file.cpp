/*
 * Turns the remembered lights into JSON and back, and picks the entries fit for use. Reading is
 * all or nothing: one malformed record gives an empty list, just as an unreadable file does.
 * Filtering is a separate step that drops single entries instead. The link state is written as
 * false whatever it was.
 */
#include "lights/lights_file.h"

#include <algorithm>

#include "config/config_files.h"
#include "http/json_members.h"

namespace y4 {

namespace {

// A missing or null flag counts as success and leaves `into` at its earlier value; only another
// type fails.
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

std::vector<LightInfo> lightsFromJson(const boost::json::value& parsed) {
    if (!parsed.is_array()) {
        return {};
    }
    std::vector<LightInfo> lights;
    for (const auto& entry : parsed.get_array()) {
        if (!entry.is_object()) {
            return {};
        }
        const auto& object = entry.get_object();
        LightInfo light;
        if (!readText(object, "id", light.id) || !readText(object, "name", light.name) ||
            !readText(object, "model", light.model) ||
            !readFlag(object, "connected", light.connected)) {
            return {};
        }
        lights.push_back(std::move(light));
    }
    return lights;
}

std::vector<LightInfo> readLightsFile(const std::filesystem::path& path) {
    auto parsed = loadJsonFile(path);
    return parsed ? lightsFromJson(*parsed) : std::vector<LightInfo>{};
}

std::vector<LightInfo> usableLights(const std::vector<LightInfo>& remembered, std::size_t most) {
    std::vector<LightInfo> usable;
    for (const auto& light : remembered) {
        // Only entries already taken count as seen: if an ID comes first with an unknown model and
        // again with a known one, the second is taken.
        bool seen = std::any_of(usable.begin(), usable.end(),
                                [&](const LightInfo& taken) { return taken.id == light.id; });
        if (usable.size() < most && !seen && validLightId(light.id) && knownModel(light.model)) {
            usable.push_back(light);
        }
    }
    return usable;
}

Result<> writeLightsFile(const std::filesystem::path& path, std::vector<LightInfo> lights) {
    boost::json::array array;
    for (auto& light : lights) {
        // `lights` is this function's own copy, so clearing the flag leaves the caller's list
        // alone.
        light.connected = false;
        array.push_back(lightInfoJson(light));
    }
    return saveJsonFile(path, array);
}

}  // namespace y4
