#include "config/config_files.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "http/answers.h"
#include "platform/replace_file.h"

namespace y4 {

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

Result<> saveJsonFile(const std::filesystem::path& location, std::string_view tempPrefix,
                      const boost::json::value& value) {
    if (location.empty()) {
        return fail("ingen plats för filen");
    }
    if (auto made = createPrivateDirs(location.parent_path()); !made) {
        return made;
    }
    return replaceFile(location, tempPrefix,
                       http::escapeHtmlInJson(boost::json::serialize(value)) + "\n");
}

}  // namespace y4
