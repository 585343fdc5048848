#pragma once

#include <filesystem>
#include <vector>

#include <boost/json/value.hpp>

#include "lights/light_info.h"
#include "platform/error.h"

namespace y4 {

// The entries of lights.json in file order; none when it is missing or not an array of
// light records.
std::vector<LightInfo> readLightsFile(const std::filesystem::path& path);

// The same for the parsed file.
std::vector<LightInfo> lightsFromJson(const boost::json::value& json);

// The remembered lights that are taken up: in file order, the first `most` entries with a
// valid id and a known model, each id once.
std::vector<LightInfo> usableLights(const std::vector<LightInfo>& remembered, std::size_t most);

// Replaces lights.json in one step by way of a temporary file beside it; on failure the old
// file stays as it was and no temporary file is left.
Result<> writeLightsFile(const std::filesystem::path& path, std::vector<LightInfo> lights);

}  // namespace y4
