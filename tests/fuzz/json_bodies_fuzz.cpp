// The strict JSON decoding of posted bodies, each under its body limit: the booth settings
// (unknown members refused) and the lights' scene and light-choice bodies. What decodes and
// validates must come back unchanged from its own JSON.
#include <boost/json/serialize.hpp>
#include <cstdint>
#include <string_view>

#include "admin/booth_preferences.h"
#include "body_stream.h"
#include "lights/light_bodies.h"
#include "lights/light_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);

    if (body.size() <= y4::settingsBodyLimit) {
        auto settings = y4::parseBoothPreferences(body, y4::UnknownMembers::refuse);
        if (settings && y4::valid(*settings)) {
            auto again = y4::parseBoothPreferences(boost::json::serialize(y4::toJson(*settings)),
                                                   y4::UnknownMembers::refuse);
            Y4_FUZZ_CHECK(again && *again == *settings);
            auto page =
                y4::parseBoothPreferences(y4::jsonText(*settings), y4::UnknownMembers::refuse);
            Y4_FUZZ_CHECK(page && *page == *settings);
        }
    }

    if (body.size() <= y4::lightBodyLimit) {
        if (auto scene = y4::sceneFromBody(body)) {
            Y4_FUZZ_CHECK(y4::valid(*scene));
            auto again = y4::sceneFromBody(y4::jsonText(*scene));
            Y4_FUZZ_CHECK(again && *again == *scene);
        }
        if (auto choice = y4::choiceFromBody(body)) {
            auto address = y4::parseLightId(choice->id);
            Y4_FUZZ_CHECK(address && y4::formatLightId(*address) == choice->id);
        }
    }
    return 0;
}
