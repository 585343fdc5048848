// Intake of a series: each image is copied from the multipart body straight into its file
// in a receiving folder of its own, checked there, and the complete folder is moved into
// place by one rename.
#include <array>
#include <set>

#include "gallery/entry_in_progress.h"
#include "gallery/gallery.h"
#include "http/answers.h"
#include "http/multipart.h"

namespace y4 {

namespace {

// tooLong is kept apart from failed because capture blames the sender for the one (400) and
// reports the other as a server error (500).
enum class CopyOutcome { copied, tooLong, failed };

// Copies the current part into `file`, at most `limit` + 1 bytes.
CopyOutcome copyPart(http::MultipartReader& body, File& file, std::size_t limit) {
    std::array<char, 64 * 1024> chunk;
    std::size_t copied = 0;
    // Reading one byte past the limit tells a part that just fits from one that is too long. With
    // a limit of 100,000, a part of exactly that size leaves one byte to ask for, gets 0 and is
    // copied; one byte more makes `copied` 100,001 and ends the loop.
    while (copied <= limit) {
        std::size_t want = std::min(chunk.size(), limit + 1 - copied);
        auto got = body.read(std::span(chunk).first(want));
        if (!got) {
            return CopyOutcome::failed;
        }
        if (*got == 0) {
            return CopyOutcome::copied;
        }
        if (!file.writeAll({chunk.data(), *got})) {
            return CopyOutcome::failed;
        }
        copied += *got;
    }
    return CopyOutcome::tooLong;
}

}  // namespace

http::Response PhotoGallery::capture(http::Request& request) {
    const std::string id = request.queryValue("id").value_or("");
    if (!isSeriesId(id)) {
        return http::textError(400, "Ogiltig fotoserie.");
    }
    auto gallery = open(IfMissing::create);
    if (!gallery) {
        return http::textError(500, "Kunde inte öppna bildmappen.");
    }
    auto series = gallerySubdir(*gallery, seriesFolderName, IfMissing::create);
    if (!series) {
        return http::textError(500, "Kunde inte öppna seriemappen.");
    }
    if (auto stored = series->lookup(id);
        stored && stored->kind == EntryKind::directory && series->sync()) {
        return http::noContent();  // already stored: the body is not read
    }
    auto random = randomNamePart();
    const std::string receivingName = std::string(receivingPrefix) + random.value_or("");
    if (!random || !series->makeDir(receivingName)) {
        return http::textError(500, "Kunde inte skapa serien.");
    }
    EntryInProgress receiving(*series, receivingName, EntryInProgress::Kind::folder);
    auto folder = series->openDir(receiving.name());
    if (!folder) {
        return http::textError(500, "Kunde inte skapa serien.");
    }

    request.setBodyLimit(seriesBodyLimit);
    auto body = http::MultipartReader::open(request);
    if (!body) {
        return http::textError(400, "JPEG-bilder saknas.");
    }
    std::set<std::string, std::less<>> received;
    for (;;) {
        auto part = body->nextPart();
        if (!part) {
            return http::textError(400, "Ofullständig bildserie.");
        }
        if (!*part) {
            break;
        }
        const std::string& name = (*part)->formName;
        if (!isPartName(name) || received.contains(name)) {
            return http::textError(400, "Okänd eller upprepad bild.");
        }
        const bool thumb = name == "thumb";
        const std::size_t limit = thumb ? thumbLimit : storedImageLimit;
        auto file = folder->createExclusive(name + ".jpg");
        if (!file) {
            return http::textError(500, "Kunde inte skapa bildfilen.");
        }
        CopyOutcome copy = copyPart(*body, *file, limit);
        bool valid =
            copy == CopyOutcome::copied &&
            galleryValidJPEG(*file, thumb ? StoredImageKind::thumb : StoredImageKind::picture);
        // Each image reaches the disk before the series can be renamed into view.
        auto synced = valid ? file->sync() : FileResult<>{};
        auto closed = file->close();
        if (copy == CopyOutcome::failed || !synced || !closed) {
            return http::textError(500, "Kunde inte spara bilden.");
        }
        if (!valid) {
            return http::textError(400, "Ogiltig JPEG eller för stor bild.");
        }
        received.insert(name);
    }
    if (received.size() != partNames.size()) {
        return http::textError(400, "Bildserien är ofullständig.");
    }
    // The receiving folder's five names reach the disk before the rename shows them, and the
    // rename before the answer confirms the series.
    if (!folder->sync()) {
        return http::textError(500, "Kunde inte spara serien.");
    }
    if (!series->renameNoReplace(receiving.name(), id)) {
        // An identical request may have finished first; its series stands.
        auto stored = series->lookup(id);
        if (stored && stored->kind == EntryKind::directory && series->sync()) {
            return http::noContent();
        }
        return http::textError(500, "Kunde inte spara serien.");
    }
    receiving.keep();
    if (!series->sync()) {
        // Not confirmed, so not kept.
        (void)series->removeTree(id);
        return http::textError(500, "Kunde inte spara serien.");
    }
    return http::noContent();
}

}  // namespace y4
