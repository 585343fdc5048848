#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace y4 {

// The length of a share tag: 128 bits as unpadded base64url.
inline constexpr std::size_t shareTagLength = 22;

// The phone page of one series: /s/<series id>/<tag>.
struct SharePage {
    std::string id;
    std::string tag;
};

// One picture of a series: /s/<series id>/<tag>/<part>.jpg, part sheet or shot1 to shot3.
struct SharePicture {
    std::string id;
    std::string tag;
    std::string part;
};

// The phone page's own stylesheet and script.
enum class ShareAsset { stylesheet, script };

inline constexpr std::string_view shareStylesheetPath = "/s/dela.css";
inline constexpr std::string_view shareScriptPath = "/s/dela.js";

// Anything else a phone may ask for: answered 404.
struct NoSharePath {};

using SharePath = std::variant<NoSharePath, SharePage, SharePicture, ShareAsset>;

// Reads a request target exactly as the client sent it. Only the forms above count, spelled
// exactly: no query, no percent-encoding, no trailing slash, no second form of the same path.
// The tag is only checked for its form here, never against the key.
SharePath parseSharePath(std::string_view target);

// True for 22 characters of the base64url alphabet.
bool hasShareTagForm(std::string_view tag);

}  // namespace y4
