#pragma once

#include <array>
#include <string_view>

namespace y4 {

// The subtree of the lights commands.
inline constexpr std::string_view lightsActionPrefix = "/api/ble/";

// The lights commands that are the operator's: the administrator session is asked for before
// anything else, also where the system has no lights service to answer them. "manual" is the
// operator's own way to send a scene.
inline constexpr std::array<std::string_view, 4> operatorLightActions = {"add", "scan", "manual",
                                                                         "remove"};

}  // namespace y4
