#pragma once

#include <boost/json/value.hpp>
#include <filesystem>
#include <string_view>

#include "platform/error.h"
#include "platform/folders.h"

namespace y4 {

// The booth's files in "Y4 Ruzuvar" below the user's configuration folder.
inline constexpr std::string_view settingsFileName = "settings.json";
inline constexpr std::string_view printerFileName = "printer.json";
inline constexpr std::string_view lightsFileName = "lights.json";
// Whether the booth shows its guest view, kept beside the settings.
inline constexpr std::string_view viewFileName = "view.json";

// The location of the configuration file `name` in the configuration folder of `folders`;
// empty when they name none.
std::filesystem::path configFile(const UserFolders& folders, std::string_view name);

// Parses the text of a configuration file: exactly one JSON value, white space around it.
Result<boost::json::value> parseJsonFileText(std::string_view text);

// Reads and parses the JSON file at `location` (as `parseJsonFileText`).
Result<boost::json::value> loadJsonFile(const std::filesystem::path& location);

// Replaces the file at `location` with `value` as compact JSON text and a line break, with
// `<`, `>` and `&` escaped: its owner-only folder is made when missing, the text goes to a
// temporary `<name>-<digits>.tmp` beside it (settings-…tmp for settings.json) and one rename
// puts it in place. The old file stays on failure; an empty location fails.
Result<> saveJsonFile(const std::filesystem::path& location, const boost::json::value& value);

// Removes the temporary files that a booth killed while replacing one of its configuration
// files left in the configuration folder of `folders`; only names of that pattern go.
void removeLeftoverTemporaries(const UserFolders& folders);

}  // namespace y4
