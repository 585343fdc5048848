/*
 * Sorts a request target into page, picture, asset or nothing by comparing and splitting the
 * string, with no decoding. The two fixed asset paths are tried first, then the prefix, the number
 * of slashes, the form of id and tag, and last the part name. Past the assets, the first check
 * that fails gives NoSharePath.
 */
#include "share/share_path.h"

#include <algorithm>
#include <array>

#include "gallery/gallery.h"

namespace y4 {

namespace {

constexpr std::array<std::string_view, 4> sharedParts = {"sheet", "shot1", "shot2", "shot3"};

bool isBase64urlChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Takes the next path element, up to the next slash or the end.
std::string_view takeElement(std::string_view& rest) {
    std::size_t slash = rest.find('/');
    std::string_view element = rest.substr(0, slash);
    // After the last element the rest is empty, so a further call yields an empty element; a
    // target without a tag thus fails the length check.
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    return element;
}

}  // namespace

bool hasShareTagForm(std::string_view tag) {
    return tag.size() == shareTagLength && std::ranges::all_of(tag, isBase64urlChar);
}

SharePath parseSharePath(std::string_view target) {
    if (target == shareStylesheetPath) {
        return ShareAsset::stylesheet;
    }
    if (target == shareScriptPath) {
        return ShareAsset::script;
    }
    constexpr std::string_view prefix = "/s/";
    if (!target.starts_with(prefix)) {
        return NoSharePath{};
    }
    std::string_view rest = target.substr(prefix.size());
    // Two slashes after the prefix mean that a part follows the tag. A trailing slash also makes
    // two, and leaves an empty part that fails the suffix check.
    const bool hasPart = std::ranges::count(rest, '/') == 2;
    if (std::ranges::count(rest, '/') > 2) {
        return NoSharePath{};
    }
    std::string_view id = takeElement(rest);
    std::string_view tag = takeElement(rest);
    if (!isSeriesId(id) || !hasShareTagForm(tag)) {
        return NoSharePath{};
    }
    if (!hasPart) {
        return SharePage{std::string(id), std::string(tag)};
    }
    constexpr std::string_view suffix = ".jpg";
    if (!rest.ends_with(suffix)) {
        return NoSharePath{};
    }
    std::string_view part = rest.substr(0, rest.size() - suffix.size());
    if (std::ranges::find(sharedParts, part) == sharedParts.end()) {
        return NoSharePath{};
    }
    return SharePicture{std::string(id), std::string(tag), std::string(part)};
}

}  // namespace y4
