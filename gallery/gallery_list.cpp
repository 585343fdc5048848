/*
 * Answers the gallery list as JSON, newest first and one page at a time. The handler checks the
 * page offset, opens the gallery and has galleryList gather single sheets from the files and
 * series from the subfolders; listPage then sorts them all and cuts out the page. The folders are
 * read again for each request, so nothing is remembered between pages. A gallery folder that does
 * not exist yet gives an empty list, not an error.
 */
#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>

#include "gallery/gallery.h"
#include "http/answers.h"

namespace y4 {

namespace {

// Rounds down rather than towards zero, which differs before 1970: half a millisecond before the
// epoch gives -1, not 0.
std::int64_t millisecondsOf(std::chrono::system_clock::time_point time) {
    return std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// The page offset: absent or empty is 0; otherwise a decimal integer, not negative.
std::optional<std::size_t> pageOffset(const http::Request& request) {
    std::string text = request.queryValue("offset").value_or("");
    if (text.empty()) {
        return 0;
    }
    std::string_view digits = text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text has to be used up: "12x" stops early and a lone "+" leaves no digits, so both
    // are refused. "-0" passes as 0, while "-5" does not.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        (negative && value != 0)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(value);
}

std::string listPage(std::vector<GalleryItem>& items, std::size_t offset) {
    // Equal times are settled by id. Without that the order could change between requests, and an
    // item could show up on two pages or on none.
    std::sort(items.begin(), items.end(), [](const GalleryItem& a, const GalleryItem& b) {
        return a.created != b.created ? a.created > b.created : a.id > b.id;
    });
    // Capping the offset first keeps the sum below from overflowing. With 5 items and offset 9,
    // `start` and `stop` are both 5: an empty page with `more` false.
    std::size_t start = std::min(offset, items.size());
    std::size_t stop = std::min(items.size(), start + listPageSize);
    boost::json::array page;
    for (std::size_t i = start; i < stop; ++i) {
        boost::json::object item;
        item["id"] = items[i].id;
        item["created"] = items[i].created;
        item["count"] = items[i].count;
        page.push_back(std::move(item));
    }
    boost::json::object answer;
    answer["items"] = std::move(page);
    answer["more"] = stop < items.size();
    return boost::json::serialize(answer);
}

}  // namespace

FileResult<std::vector<GalleryItem>> galleryList(const ConfinedDir& gallery) {
    auto entries = Y4_TRY(gallery.entries());
    std::vector<GalleryItem> items;
    for (const auto& entry : entries) {
        if (entry.kind != EntryKind::regular) {
            continue;
        }
        // A sheet's time comes from its file name, not from the disk. Files whose names hold no
        // usable time are left out.
        auto local = singleSheetTime(entry.name);
        auto created = local ? fromLocalDateTime(*local) : std::nullopt;
        if (created) {
            // Single sheets carry count 0, series 3.
            items.push_back({entry.name, millisecondsOf(*created), 0});
        }
    }
    auto series = gallerySubdir(gallery, seriesFolderName, IfMissing::fail);
    if (!series) {
        // A gallery without a series folder simply has no series yet, so the sheets alone are the
        // full list. Other errors are passed on.
        if (series.error().kind == FileErrorKind::notFound) {
            return items;
        }
        return std::unexpected(series.error());
    }
    auto seriesEntries = Y4_TRY(series->entries());
    items.reserve(items.size() + seriesEntries.size());
    for (const auto& entry : seriesEntries) {
        if (entry.kind != EntryKind::directory || !isSeriesId(entry.name)) {
            continue;
        }
        // A series is dated by its folder's modification time. One that cannot be looked up,
        // perhaps gone since the listing, is skipped without failing the whole list.
        auto info = series->lookup(entry.name);
        if (info) {
            items.push_back({entry.name, millisecondsOf(info->modified), 3});
        }
    }
    return items;
}

http::Response PhotoGallery::list(http::Request& request) {
    auto offset = pageOffset(request);
    if (!offset) {
        return http::textError(400, "Ogiltig sida.");
    }
    std::vector<GalleryItem> items;
    auto gallery = open(IfMissing::fail);
    // A failure to open is put in the same type as a failure to list, so the branches below handle
    // both alike.
    auto listed = gallery ? galleryList(*gallery)
                          : FileResult<std::vector<GalleryItem>>(std::unexpected(gallery.error()));
    if (listed) {
        items = std::move(*listed);
    } else if (listed.error().kind != FileErrorKind::notFound) {
        return http::textError(500, "Kunde inte läsa galleriet.");
    }
    return galleryJSON(listPage(items, *offset));
}

}  // namespace y4
