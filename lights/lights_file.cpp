#include "lights/lights_file.h"

#include <fstream>
#include <sstream>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "http/answers.h"
#include "lights/json_members.h"
#include "platform/folders.h"
#include "platform/random.h"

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

Result<std::string> randomDigits() {
    auto bytes = randomBytes(8);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    std::uint64_t number = 0;
    for (char byte : *bytes) {
        number = (number << 8) | static_cast<unsigned char>(byte);
    }
    return std::to_string(number);
}

Result<std::filesystem::path> createTemporary(const std::filesystem::path& folder,
                                              std::ofstream& out) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto digits = randomDigits();
        if (!digits) {
            return std::unexpected(digits.error());
        }
        auto name = folder / ("lights-" + *digits + ".tmp");
        out.open(name, std::ios::out | std::ios::binary | std::ios::noreplace);
        if (out.is_open()) {
            std::error_code ignored;
            std::filesystem::permissions(
                name, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                ignored);
            return name;
        }
        out.clear();
    }
    return fail("kunde inte skapa en tillfällig fil för lampminnet");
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
    const auto folder = path.parent_path();
    if (auto made = createPrivateDirs(folder); !made) {
        return made;
    }
    std::ofstream out;
    auto temporary = createTemporary(folder, out);
    if (!temporary) {
        return std::unexpected(temporary.error());
    }
    boost::json::array array;
    for (auto& light : lights) {
        light.Connected = false;
        array.push_back(lightInfoJson(light));
    }
    out << http::escapeHtmlInJson(boost::json::serialize(array)) << '\n';
    out.close();
    std::error_code error;
    if (!out) {
        std::filesystem::remove(*temporary, error);
        return fail("kunde inte skriva lampminnet");
    }
    std::filesystem::rename(*temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(*temporary, ignored);
        return fail("kunde inte byta ut lampminnet: " + error.message());
    }
    return {};
}

}  // namespace y4
