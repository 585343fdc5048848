#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lights/light_scene.h"

namespace y4 {

// The most a body of the lights' page commands may hold.
inline constexpr std::size_t lightBodyLimit = 2048;

// The light a page command names: an id in the form "C4:8A:11:0E:52:7B" and the model as sent.
struct LightChoice {
    std::string id;
    std::string model;
};

// A send or manual body: one JSON object holding a valid scene. Members a scene does not
// have are ignored; numbers must be whole. None otherwise.
std::optional<LightScene> sceneFromBody(std::string_view body);

// An add or remove body: one JSON object with a valid "id" and an optional "model" text.
std::optional<LightChoice> choiceFromBody(std::string_view body);

}  // namespace y4
