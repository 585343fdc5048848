// Reading routes of single images: delivery (with thumbnails made on request for single
// sheets) and export into the export folder.
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>

#include "gallery/gallery.h"
#include "gallery/new_picture.h"
#include "gallery/thumbnail.h"
#include "http/answers.h"
#include "http/file_body.h"
#include "http/static_content.h"

namespace y4 {

namespace {

using namespace std::chrono_literals;

// Export names are random: a name taken already is drawn again a few times.
constexpr int exportNameAttempts = 16;

// Holds one of the gallery's thumbnail permits for as long as it lives.
class ThumbnailPermit {
  public:
    explicit ThumbnailPermit(std::counting_semaphore<2>& permits) : permits_(permits) {}
    // A permit that was never acquired must not be released, or the count would rise and let more
    // than two thumbnails be made at once.
    ~ThumbnailPermit() {
        if (held_) {
            permits_.release();
        }
    }
    ThumbnailPermit(const ThumbnailPermit&) = delete;
    ThumbnailPermit& operator=(const ThumbnailPermit&) = delete;

    // Waits for a permit; false when the client went away first.
    bool acquire(http::Request& request) {
        // Waits in steps of 50 ms so that a departed client is noticed; there is no overall time
        // limit while the client stays.
        while (!permits_.try_acquire_for(50ms)) {
            if (request.clientGone()) {
                return false;
            }
        }
        held_ = true;
        return true;
    }

  private:
    std::counting_semaphore<2>& permits_;
    bool held_ = false;
};

// Checks the header's pixel count before decoding, so an oversized picture is refused before its
// pixels take up memory. A picture that is invalid or does not decode gives 422; a failed read or
// encode gives 500.
http::Response thumbnailAnswer(File& file, const std::function<RgbImage(const RgbImage&)>& shrink) {
    if (!galleryValidJPEG(file, StoredImageKind::picture)) {
        return http::textError(422, "Ogiltig bild.");
    }
    auto info = file.info();
    std::string jpeg(info ? info->size : 0, '\0');
    // When the file's information is missing, the test stops before the read, so the empty buffer
    // is not taken for a picture.
    if (!info || !file.readExactAt(0, jpeg)) {
        return http::textError(500, "Kunde inte läsa bilden.");
    }
    auto decoded = decodeJpegImage(jpeg);
    if (!decoded) {
        return http::textError(422, "Kunde inte läsa bilden.");
    }
    jpeg = {};
    auto encoded = encodeJpegImage(shrink(*decoded), thumbnailQuality);
    if (!encoded) {
        return http::textError(500, "Kunde inte läsa bilden.");
    }
    http::Response response;
    response.headers.set("Content-Type", "image/jpeg");
    response.write(*encoded);
    return response;
}

}  // namespace

http::Response PhotoGallery::image(http::Request& request) {
    const std::string id = request.queryValue("id").value_or("");
    const std::string part = request.queryValue("part").value_or("");
    auto file = openImage(id, part);
    if (!file) {
        return http::notFound();
    }
    http::Response response;
    // Only a single sheet's name yields a time, so its thumbnail is made here; a series has a
    // stored thumb and takes the other branch.
    if (part == "thumb" && singleSheetTime(id)) {
        // Lives to the end of this block, so the permit covers reading, decoding, shrinking and
        // encoding.
        ThumbnailPermit permit(thumbs);
        if (!permit.acquire(request)) {
            return http::textError(503, "");  // nobody is left to read it
        }
        response = thumbnailAnswer(*file, shrink);
    } else {
        // Read before the file is moved into the body below, since size and modification time are
        // needed for the answer.
        auto info = file->info();
        if (!info) {
            return http::notFound();
        }
        http::Content content{std::make_shared<http::OpenFileBody>(std::move(*file)), info->size,
                              info->modified};
        response = http::serveContent(request, "image/jpeg", content);
    }
    // Tells the browser to keep to the declared type instead of guessing one from the bytes.
    response.headers.set("X-Content-Type-Options", "nosniff");
    return response;
}

http::Response PhotoGallery::exportImage(http::Request& request) {
    const std::string id = request.queryValue("id").value_or("");
    const std::string part = request.queryValue("part").value_or("");
    if (part == "thumb") {
        return http::textError(400, "Välj en bild eller bildkartan.");
    }
    auto source = openImage(id, part);
    if (!source) {
        return http::notFound();
    }
    // The source image was just found in the gallery, so its folder is not created here; only the
    // export folder may be.
    auto gallery = open(IfMissing::fail);
    if (!gallery) {
        return http::textError(500, "Kunde inte öppna bildmappen.");
    }
    auto exports = gallerySubdir(*gallery, exportFolderName, IfMissing::create);
    if (!exports) {
        return http::textError(500, "Kunde inte skapa exportmappen.");
    }
    // Copies in blocks of 64 KiB until a read returns nothing: 150,000 bytes go as 65,536, 65,536
    // and 18,928, then a read of 0 ends it. Each call starts again at offset 0, and a read or
    // write error goes back to the caller.
    auto copy = [&](File& target) -> FileResult<> {
        char chunk[64 * 1024];
        for (std::uint64_t offset = 0;;) {
            auto got = Y4_TRY(source->readAt(offset, chunk));
            if (got == 0) {
                return {};
            }
            Y4_TRY(target.writeAll({chunk, got}));
            offset += got;
        }
    };
    // Each call draws a new random part, so another attempt gets a different name, such as
    // "Y4-shot1-" with the random part and ".jpg". No name comes back when no random part could be
    // drawn.
    auto exportNames = [&]() -> std::optional<std::string> {
        auto random = randomNamePart();
        return random ? std::optional("Y4-" + part + "-" + *random + ".jpg") : std::nullopt;
    };
    auto name = storeNewPicture(*exports, copy, exportNames, exportNameAttempts);
    if (!name) {
        return name.error() == PictureFailure::create
                   ? http::textError(500, "Kunde inte skapa bildfilen.")
                   : http::textError(500, "Kunde inte spara bilden.");
    }
    boost::json::object answer;
    // The client cannot work out the random name, so the answer carries it.
    answer["name"] = *name;
    return galleryJSON(boost::json::serialize(answer));
}

}  // namespace y4
