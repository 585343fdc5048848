// The share listener's path reader, from the request target a phone sends: whatever it
// accepts is one of the exact share forms, rebuilt from its pieces byte for byte, and a tag
// that is not the key's never matches.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "body_stream.h"
#include "gallery/gallery.h"
#include "share/share_path.h"
#include "share/share_tags.h"

namespace {

std::string rebuilt(const y4::SharePath& path) {
    if (const auto* page = std::get_if<y4::SharePage>(&path)) {
        return "/s/" + page->id + "/" + page->tag;
    }
    if (const auto* picture = std::get_if<y4::SharePicture>(&path)) {
        return "/s/" + picture->id + "/" + picture->tag + "/" + picture->part + ".jpg";
    }
    if (const auto* asset = std::get_if<y4::ShareAsset>(&path)) {
        return std::string(*asset == y4::ShareAsset::stylesheet ? y4::shareStylesheetPath
                                                                : y4::shareScriptPath);
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view target(reinterpret_cast<const char*>(data), size);
    y4::SharePath path = y4::parseSharePath(target);
    if (std::holds_alternative<y4::NoSharePath>(path)) {
        return 0;
    }
    Y4_FUZZ_CHECK(rebuilt(path) == target);
    const std::string key(32, 'k');
    if (const auto* page = std::get_if<y4::SharePage>(&path)) {
        Y4_FUZZ_CHECK(y4::isSeriesId(page->id) && y4::hasShareTagForm(page->tag));
        Y4_FUZZ_CHECK(y4::shareTagMatches(key, page->id, page->tag) ==
                      (page->tag == *y4::shareTag(key, page->id)));
    }
    if (const auto* picture = std::get_if<y4::SharePicture>(&path)) {
        Y4_FUZZ_CHECK(y4::isSeriesId(picture->id) && y4::hasShareTagForm(picture->tag));
        Y4_FUZZ_CHECK(picture->part == "sheet" || picture->part == "shot1" ||
                      picture->part == "shot2" || picture->part == "shot3");
    }
    return 0;
}
