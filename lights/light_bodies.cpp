/*
 * Turns the text of a page command into a checked value, or into nothing. Both decoders first need
 * one JSON object and check ranges or the id last, so a returned scene or id is already valid.
 */
#include "lights/light_bodies.h"

#include <boost/json/parse.hpp>

#include "http/json_members.h"
#include "lights/light_info.h"

namespace y4 {

namespace {

// The body as one JSON object; none for a body that is no object.
std::optional<boost::json::object> readObject(std::string_view body) {
    boost::system::error_code error;
    boost::json::value value = boost::json::parse(body, error);
    if (error || !value.is_object()) {
        return std::nullopt;
    }
    return std::move(value.get_object());
}

}  // namespace

std::optional<LightScene> sceneFromBody(std::string_view body) {
    auto object = readObject(body);
    if (!object) {
        return std::nullopt;
    }
    auto scene = decodeScene(*object, UnknownMembers::ignore);
    if (!scene || !valid(*scene)) {
        return std::nullopt;
    }
    return std::move(*scene);
}

std::optional<LightChoice> choiceFromBody(std::string_view body) {
    auto object = readObject(body);
    LightChoice choice;
    // A missing id stays empty and fails validLightId by its length; a missing model passes as
    // empty text.
    if (!object || !readText(*object, "id", choice.id) ||
        !readText(*object, "model", choice.model) || !validLightId(choice.id)) {
        return std::nullopt;
    }
    return choice;
}

}  // namespace y4
