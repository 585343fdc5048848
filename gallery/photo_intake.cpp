#include "gallery/photo_intake.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstdio>

#include "gallery/new_picture.h"
#include "guard/request_guard.h"
#include "http/answers.h"
#include "platform/local_time.h"
#include "platform/random.h"

namespace y4 {

namespace {

// As many attempts as there are four-digit numbers. The draws are random and can repeat, so
// reaching the limit does not prove that every number is taken.
constexpr int nameAttempts = 10'000;

// "Y4-20240131-235959-": the fixed front of a saved sheet's name.
std::string sheetNamePrefix(std::chrono::system_clock::time_point now) {
    LocalDateTime local = toLocalDateTime(now);
    // The prefix takes 19 characters and a terminating zero, so 32 bytes leave room to spare.
    char text[32];
    std::snprintf(text, sizeof text, "Y4-%04d%02d%02d-%02d%02d%02d-", local.year, local.month,
                  local.day, local.hour, local.minute, local.second);
    return text;
}

// Draws the names of a sheet saved now, all with the same date and time.
std::function<std::optional<std::string>()> sheetNames() {
    return [prefix =
                sheetNamePrefix(std::chrono::system_clock::now())]() -> std::optional<std::string> {
        auto number = randomDigits(4);
        if (!number) {
            return std::nullopt;
        }
        return prefix + *number + ".jpg";
    };
}

}  // namespace

http::Response saveSheet(http::Request& request, const PicturesSource& pictures) {
    auto photo = readPhoto(request);
    if (!photo) {
        return std::move(photo.error());
    }
    auto picturesPath = pictures();
    if (!picturesPath) {
        return http::textError(500, "Kunde inte hitta bildmappen.");
    }
    // The export folder is reached through confined handles: a link planted in place of the
    // gallery or export folder is refused rather than followed.
    auto gallery = openGalleryFolder([&] { return picturesPath; }, IfMissing::create);
    auto exports = gallery ? gallerySubdir(*gallery, exportFolderName, IfMissing::create)
                           : FileResult<ConfinedDir>(std::unexpected(gallery.error()));
    if (!exports) {
        return http::textError(500, "Kunde inte skapa bildmappen.");
    }
    auto sheet = storeNewPicture(
        *exports, [&](File& file) { return file.writeAll(*photo); }, sheetNames(), nameAttempts);
    if (!sheet) {
        return sheet.error() == PictureFailure::create
                   ? http::textError(500, "Kunde inte skapa bildfilen.")
                   : http::textError(500, "Kunde inte spara bilden.");
    }
    boost::json::object answer;
    answer["name"] = *sheet;
    return http::jsonAnswer(boost::json::serialize(answer));
}

// The handler takes over the token and the source, so both live as long as the route.
void registerSheetSaving(http::Router& router, std::string boothToken, PicturesSource pictures) {
    router.handle("/api/save", pageCommand(std::move(boothToken), [pictures = std::move(pictures)](
                                                                      http::Request& request) {
                      return saveSheet(request, pictures);
                  }));
}

}  // namespace y4
