// The two files read at start-up, from their text: settings.json (unknown members skipped,
// the whole record validated) and lights.json (the remembered lights, of which the
// controller takes up the usable ones). What is taken up must survive being written back.
#include <boost/json/serialize.hpp>
#include <cstdint>
#include <string_view>

#include "admin/booth_preferences.h"
#include "body_stream.h"
#include "config/config_files.h"
#include "http/answers.h"
#include "lights/light_info.h"
#include "lights/lights_controller.h"
#include "lights/lights_file.h"

namespace {

void settingsFile(const boost::json::value& json) {
    auto settings = y4::savedPreferences(json);
    if (!settings) {
        return;
    }
    Y4_FUZZ_CHECK(y4::valid(*settings));
    // What the service would write back is read the same at the next start.
    auto written = y4::parseJsonFileText(
        y4::http::escapeHtmlInJson(boost::json::serialize(y4::toJson(*settings))) + "\n");
    Y4_FUZZ_CHECK(written);
    auto again = y4::savedPreferences(*written);
    Y4_FUZZ_CHECK(again && *again == *settings);
}

void lightsFile(const boost::json::value& json) {
    auto remembered = y4::lightsFromJson(json);
    auto usable = y4::usableLights(remembered, y4::maxLights);
    Y4_FUZZ_CHECK(usable.size() <= y4::maxLights && usable.size() <= remembered.size());
    for (const auto& light : usable) {
        Y4_FUZZ_CHECK(y4::validLightId(light.id) && y4::knownModel(light.model));
    }
    auto written = y4::parseJsonFileText(boost::json::serialize(y4::lightListJson(remembered)));
    Y4_FUZZ_CHECK(written && y4::lightsFromJson(*written) == remembered);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto json = y4::parseJsonFileText(text);
    if (!json) {
        return 0;
    }
    settingsFile(*json);
    lightsFile(*json);
    return 0;
}
