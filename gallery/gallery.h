#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "gallery/gallery_folders.h"
#include "gallery/thumbnail.h"
#include "guard/request_guard.h"
#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "platform/confined_dir.h"
#include "platform/file.h"
#include "platform/local_time.h"

namespace y4 {

// The five images of a series, each stored as name + ".jpg".
inline constexpr std::array<std::string_view, 5> partNames = {"sheet", "shot1", "shot2", "shot3",
                                                              "thumb"};
bool isPartName(std::string_view name);

// A series id: a UUID in lower-case hexadecimal with its four hyphens.
bool isSeriesId(std::string_view name);

// The date and time in the name of a single sheet, "Y4-" + 8 digits + "-" + 6 digits + "-" +
// 1 to 20 digits + ".jpg"; none for any other name. The fields are not checked as a date.
std::optional<LocalDateTime> singleSheetTime(std::string_view name);

// The largest stored image the gallery hands out, and the limits of an intake.
inline constexpr std::uint64_t storedImageLimit = 12'582'912;
inline constexpr std::size_t seriesBodyLimit = 41'943'040;
inline constexpr std::size_t thumbLimit = 524'288;
inline constexpr int thumbSideLimit = 1024;
inline constexpr std::size_t listPageSize = 24;

// One entry of the gallery list.
struct GalleryItem {
    std::string id;
    std::int64_t created = 0;  // milliseconds since 1970-01-01 UTC
    int count = 0;             // 3 for a series, 0 for a single sheet
};

// The gallery of photo series in the Pictures folder, one for the run.
struct PhotoGallery {
    PhotoGallery(PicturesSource pictures, const OperatorCheck& admin, std::string token)
        : pictures(std::move(pictures)), admin(&admin), token(std::move(token)) {}

    PicturesSource pictures;
    const OperatorCheck* admin = nullptr;
    std::string token;
    // At most two thumbnails are made on request at a time.
    std::counting_semaphore<2> thumbs{2};
    // Brings a decoded sheet down to its thumbnail, while a permit is held; a test wraps it
    // to look at the permits in the middle of the work.
    std::function<RgbImage(const RgbImage&)> shrink = [](const RgbImage& sheet) {
        return nearestThumbnail(sheet);
    };

    // Registers POST and GET /api/gallery/series, GET /api/gallery/image and
    // POST /api/gallery/export, each behind its guards. The gallery must outlive the router.
    void registerRoutes(http::Router& router);

    // The gallery folder; with `IfMissing::create`, made (with the Pictures folder) when
    // missing.
    FileResult<ConfinedDir> open(IfMissing missing) const;

    // The operator check of the reading routes: a valid administrator session and no
    // cross-site request. When it passes, the answer gets no-store and same-origin headers.
    bool allowed(http::Request& request) const;

    // The stored image `part` of a series or single sheet `id`; notFound for anything else.
    FileResult<File> openImage(std::string_view id, std::string_view part) const;

    http::Response capture(http::Request& request);
    http::Response list(http::Request& request);
    http::Response image(http::Request& request);
    http::Response exportImage(http::Request& request);
};

// The answer 401 "Öppna galleriet med administratörskoden." of a failed operator check.
http::Response galleryLocked();

// A JSON answer (status 200, application/json, line break after the value).
http::Response galleryJSON(std::string_view compactJson);

// Whether a stored file is an acceptable image: a JPEG header of 1 to 12,500,000 pixels
// (a thumb at most 1024 on each side) and the end-of-image marker as its last two bytes.
enum class StoredImageKind { picture, thumb };
bool galleryValidJPEG(const File& file, StoredImageKind kind);

// Every single sheet and series of the gallery folder, unsorted.
FileResult<std::vector<GalleryItem>> galleryList(const ConfinedDir& gallery);

// Opens `name` in `folder` for reading when it is a regular file (not a link) of at most
// 12,582,912 bytes; notFound otherwise, or the lookup's own error.
FileResult<File> galleryRegular(const ConfinedDir& folder, std::string_view name);

}  // namespace y4
