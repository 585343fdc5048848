/*
 * Maps image names from requests to stored files and sets the guards in front of the gallery
 * routes. registerRoutes wraps the reading and export handlers in the operator check, so allowed
 * runs before any of them. openImage accepts only two id forms, a single sheet's file name or a
 * series id, and leaves the final open to galleryRegular, which bounds type and size.
 * galleryValidJPEG judges a stored file by its header and its last two bytes, without decoding the
 * picture.
 */
#include "gallery/gallery.h"

#include <algorithm>

#include "http/answers.h"
#include "photo/jpeg_header.h"

namespace y4 {

namespace {

// True for empty text as well, so callers fix the length themselves.
bool digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only, and few enough for an int; the callers pass two or four. The serial of a
// sheet name, up to 20 digits, is never converted.
int number(std::string_view text) {
    int value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

bool isPartName(std::string_view name) {
    return std::find(partNames.begin(), partNames.end(), name) != partNames.end();
}

bool isSeriesId(std::string_view name) {
    if (name.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // The four hyphen positions leave 32 hexadecimal digits. Upper case is refused, and no
        // slash or dot can pass, so an accepted id is a single folder name.
        bool ok = hyphen ? c == '-' : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::optional<LocalDateTime> singleSheetTime(std::string_view name) {
    // Y4-YYYYMMDD-HHMMSS-N.jpg, N of 1 to 20 digits
    constexpr std::size_t fixed = 3 + 8 + 1 + 6 + 1;
    // The fixed part is 19 characters, so names run from 24 (one serial digit) to 43 (twenty).
    // Length is tested first, which keeps the indexes 11 and 18 inside the name.
    if (name.size() < fixed + 1 + 4 || name.size() > fixed + 20 + 4 || !name.starts_with("Y4-") ||
        !name.ends_with(".jpg") || name[11] != '-' || name[18] != '-') {
        return std::nullopt;
    }
    std::string_view date = name.substr(3, 8);
    std::string_view time = name.substr(12, 6);
    std::string_view serial = name.substr(fixed, name.size() - fixed - 4);
    if (!digits(date) || !digits(time) || !digits(serial)) {
        return std::nullopt;
    }
    // Only digits were checked: a date part of 99999999 is accepted and yields month 99.
    return LocalDateTime{number(date.substr(0, 4)), number(date.substr(4, 2)),
                         number(date.substr(6, 2)), number(time.substr(0, 2)),
                         number(time.substr(2, 2)), number(time.substr(4, 2))};
}

http::Response galleryLocked() {
    return http::textError(401, "Öppna galleriet med administratörskoden.");
}

http::Response galleryJSON(std::string_view compactJson) {
    return http::jsonAnswer(compactJson);
}

FileResult<ConfinedDir> PhotoGallery::open(IfMissing missing) const {
    return openGalleryFolder(pictures, missing);
}

bool PhotoGallery::allowed(http::Request& request) const {
    if (admin == nullptr || !admin->allowed(request)) {
        return false;
    }
    if (request.header("Sec-Fetch-Site") == std::optional<std::string_view>("cross-site")) {
        return false;
    }
    // Set as defaults on the request, so the handler that runs next need not add them to its
    // answer.
    auto& headers = request.defaultResponseHeaders();
    headers.set("Cache-Control", "no-store");
    headers.set("Cross-Origin-Resource-Policy", "same-origin");
    return true;
}

bool galleryValidJPEG(const File& file, StoredImageKind kind) {
    // Sides below 1 are refused before the product is formed, and the 64-bit casts keep it from
    // overflowing int. 4000 x 3000 is 12,000,000 and passes; 4100 x 3100 is 12,710,000 and does
    // not.
    auto size = jpegHeaderSize(file);
    if (!size || size->width < 1 || size->height < 1 ||
        static_cast<std::uint64_t>(size->width) * static_cast<std::uint64_t>(size->height) >
            12'500'000) {
        return false;
    }
    if (kind == StoredImageKind::thumb &&
        (size->width > thumbSideLimit || size->height > thumbSideLimit)) {
        return false;
    }
    // The size must be at least 2 before 2 is subtracted to find the last two bytes.
    auto info = file.info();
    if (!info || info->size < 2) {
        return false;
    }
    char end[2];
    // FF D9 is the JPEG end-of-image marker; a file cut off while being written normally lacks it.
    return file.readExactAt(info->size - 2, end) && end[0] == '\xFF' && end[1] == '\xD9';
}

FileResult<File> galleryRegular(const ConfinedDir& folder, std::string_view name) {
    auto info = Y4_TRY(folder.lookup(name));
    auto notFound = [&] {
        return fileFailure(FileErrorKind::notFound, std::string(name) + ": no stored image");
    };
    // Checked before opening, so a folder, link or oversized file is turned away by its entry
    // alone.
    if (info.kind != EntryKind::regular || info.size > storedImageLimit) {
        return notFound();
    }
    auto file = Y4_TRY(folder.openForReading(name));
    // What was opened is checked again: the name may have changed hands since the lookup.
    auto opened = file.info();
    if (!opened || opened->kind != EntryKind::regular || opened->size > storedImageLimit) {
        return notFound();
    }
    return file;
}

FileResult<File> PhotoGallery::openImage(std::string_view id, std::string_view part) const {
    auto notFound = [] { return fileFailure(FileErrorKind::notFound, "no such image"); };
    // Limits part to the five fixed names before it becomes a file name below.
    if (!isPartName(part)) {
        return notFound();
    }
    auto gallery = Y4_TRY(open(IfMissing::fail));
    // A single sheet has one file, which serves as both its sheet and its thumb. Asking it for a
    // shot falls through to the series check, where its name fails and gives notFound.
    if (singleSheetTime(id) && (part == "sheet" || part == "thumb")) {
        return galleryRegular(gallery, id);
    }
    if (!isSeriesId(id)) {
        return notFound();
    }
    auto series = Y4_TRY(gallerySubdir(gallery, seriesFolderName, IfMissing::fail));
    auto folder = Y4_TRY(gallerySubdir(series, id, IfMissing::fail));
    return galleryRegular(folder, std::string(part) + ".jpg");
}

void PhotoGallery::registerRoutes(http::Router& router) {
    // The reading routes are the operator's: the session is looked at first.
    auto operatorView = [this](http::Handler next) -> http::Handler {
        return [this, next = std::move(next)](http::Request& request) {
            if (!allowed(request)) {
                return galleryLocked();
            }
            return next(request);
        };
    };
    // Storing a series takes the page token but no operator session, unlike the routes below.
    router.handle("POST /api/gallery/series",
                  pageCommand(token, [this](http::Request& request) { return capture(request); }));
    router.handle("GET /api/gallery/series",
                  operatorView([this](http::Request& request) { return list(request); }));
    router.handle("GET /api/gallery/image",
                  operatorView([this](http::Request& request) { return image(request); }));
    // The operator check is the outer wrapper here, so a request without a session gets the 401
    // before pageCommand sees it.
    router.handle("POST /api/gallery/export",
                  operatorView(pageCommand(
                      token, [this](http::Request& request) { return exportImage(request); })));
}

}  // namespace y4
