/*
 * Stores one posted sheet as a new file in the export folder and answers with its name. The route
 * is wrapped in pageCommand, so a refused request never reaches saveSheet. There the photo is read
 * before any folder is touched, then createSheetFile claims a free name by creating the file, and
 * only after that is the data written. A failed write or close removes the file again.
 */
#include "gallery/photo_intake.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstdio>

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

struct NewSheet {
    File file;
    std::string name;
};

// Creates a sheet file under a fresh name, drawing another number while names are taken.
FileResult<NewSheet> createSheetFile(const ConfinedDir& folder) {
    // The time is read once, so every attempt shares the same second and only the number changes,
    // as in "Y4-20240131-235959-0042.jpg".
    const std::string prefix = sheetNamePrefix(std::chrono::system_clock::now());
    FileError last{FileErrorKind::other, "no name tried"};
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        auto number = randomDigits(4);
        if (!number) {
            return fileFailure(FileErrorKind::other, number.error().message);
        }
        std::string name = prefix + *number + ".jpg";
        // Creating exclusively tests and claims the name in one step; a separate check would let
        // two requests in the same second pick the same file.
        auto file = folder.createExclusive(name);
        if (file) {
            return NewSheet{std::move(*file), std::move(name)};
        }
        last = file.error();
        // Only a taken name is worth another draw. Any other error ends the loop and is returned
        // through `last`.
        if (last.kind != FileErrorKind::alreadyExists) {
            break;
        }
    }
    return std::unexpected(last);
}

}  // namespace

http::Response saveSheet(http::Request& request, const PicturesSource& pictures) {
    auto photo = readPhoto(request);
    if (!photo) {
        // The error of readPhoto is already a complete answer.
        return std::move(photo.error());
    }
    // Asked here so that a failure gets its own message; the lambda below then hands the same
    // result to openGalleryFolder without asking again.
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
    auto sheet = createSheetFile(*exports);
    if (!sheet) {
        return http::textError(500, "Kunde inte skapa bildfilen.");
    }
    auto written = sheet->file.writeAll(*photo);
    // Closed whether or not the write succeeded, before the removal below. A sheet counts as saved
    // only when both went well.
    auto closed = sheet->file.close();
    if (!written || !closed) {
        (void)exports->removeFile(sheet->name);
        return http::textError(500, "Kunde inte spara bilden.");
    }
    boost::json::object answer;
    answer["name"] = sheet->name;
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
