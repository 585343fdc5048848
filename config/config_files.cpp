/*
 * Finds, reads, writes and tidies the booth's JSON configuration files. An empty path stands for a
 * missing configuration folder: loading and saving turn it into an error, tidying skips it. Saving
 * and tidying share one prefix for temporary names, so a change to it must reach both.
 */
#include "config/config_files.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "http/answers.h"
#include "platform/durable_file.h"
#include "platform/replace_file.h"

namespace y4 {

namespace {

// settings.json is replaced through settings-<digits>.tmp.
std::string temporaryPrefix(const std::filesystem::path& location) {
    return location.stem().string() + "-";
}

}  // namespace

std::filesystem::path configFile(const UserFolders& folders, std::string_view name) {
    if (!folders.config) {
        return {};
    }
    return *folders.config / "Y4 Ruzuvar" / name;
}

Result<boost::json::value> parseJsonFileText(std::string_view text) {
    boost::system::error_code ec;
    // parse() refuses anything but white space after the one value.
    boost::json::value value = boost::json::parse(text, ec);
    if (ec) {
        return fail("ogiltig JSON: " + ec.message());
    }
    return value;
}

Result<boost::json::value> loadJsonFile(const std::filesystem::path& location) {
    if (location.empty()) {
        return fail("ingen plats för filen");
    }
    std::string text = Y4_TRY(readWholeFile(location));
    return parseJsonFileText(text);
}

Result<> saveJsonFile(const std::filesystem::path& location, const boost::json::value& value) {
    if (location.empty()) {
        return fail("ingen plats för filen");
    }
    // The folder comes first, because the temporary file is written beside the target.
    if (auto made = createDirsDurably(location.parent_path()); !made) {
        return made;
    }
    // In serialized JSON the escaped characters can occur only inside strings, so the structure is
    // untouched.
    return replaceFile(location, temporaryPrefix(location),
                       http::escapeHtmlInJson(boost::json::serialize(value)) + "\n");
}

// A file saved under a name outside this list keeps its leftovers.
void removeLeftoverTemporaries(const UserFolders& folders) {
    for (std::string_view name :
         {settingsFileName, printerFileName, lightsFileName, viewFileName}) {
        std::filesystem::path location = configFile(folders, name);
        if (!location.empty()) {
            removeLeftoverReplacements(location.parent_path(), temporaryPrefix(location));
        }
    }
}

}  // namespace y4
