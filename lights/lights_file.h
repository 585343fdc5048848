#pragma once

#include <filesystem>
#include <vector>

#include "lights/light_info.h"
#include "platform/error.h"

namespace y4 {

// The entries of lights.json in file order; none when it is missing or not an array of
// light records.
std::vector<LightInfo> readLightsFile(const std::filesystem::path& path);

// Replaces lights.json in one step by way of a temporary file beside it; on failure the old
// file stays as it was and no temporary file is left.
Result<> writeLightsFile(const std::filesystem::path& path, std::vector<LightInfo> lights);

}  // namespace y4
