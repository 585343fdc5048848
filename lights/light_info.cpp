/*
 * Converts light ids between text and six address bytes, and writes lights as JSON. Parsing and
 * formatting share one digit table, so an id that parses comes back as the same text when
 * formatted.
 */
#include "lights/light_info.h"

namespace y4 {

namespace {

constexpr std::string_view hexDigits = "0123456789ABCDEF";

// Lower-case letters are not in the table, so they give -1 and the id is refused.
int hexValue(char c) {
    auto at = hexDigits.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

bool knownModel(std::string_view model) {
    return model == modelTL21C || model == modelTL98C;
}

std::optional<DeviceAddress> parseLightId(std::string_view id) {
    // Six pairs and five colons make 17; with that settled, the indexes below stay in range, the
    // last being 16.
    if (id.size() != 17) {
        return std::nullopt;
    }
    DeviceAddress address{};
    for (std::size_t i = 0; i < address.size(); ++i) {
        std::size_t at = i * 3;
        // Pair i starts at 3 * i with its colon just before it: pair 1 at 3, colon at 2.
        if (i > 0 && id[at - 1] != ':') {
            return std::nullopt;
        }
        int high = hexValue(id[at]);
        int low = hexValue(id[at + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "C4" gives 12 * 16 + 4 = 196.
        address[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return address;
}

bool validLightId(std::string_view id) {
    return parseLightId(id).has_value();
}

std::string formatLightId(const DeviceAddress& address) {
    std::string id;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i > 0) {
            id += ':';
        }
        id += hexDigits[address[i] >> 4];
        id += hexDigits[address[i] & 0x0F];
    }
    return id;
}

boost::json::object lightInfoJson(const LightInfo& light) {
    boost::json::object object;
    object["id"] = light.id;
    object["name"] = light.name;
    if (!light.model.empty()) {
        object["model"] = light.model;
    }
    object["connected"] = light.connected;
    return object;
}

boost::json::array lightListJson(const std::vector<LightInfo>& lights) {
    boost::json::array array;
    for (const auto& light : lights) {
        array.push_back(lightInfoJson(light));
    }
    return array;
}

}  // namespace y4
