/*
 * Serves the sheet's design and frame picture over HTTP and keeps both on disk. Registration
 * clears leftover temporary files, loads the design once and gives the five handlers one shared
 * store. From then on the design is answered from memory, while the frame is read from its file at
 * each request. A change reads and checks its input first, then takes the lock, writes the files
 * and replaces the design in memory last, so a failed write leaves the old design in force.
 */
#include "sheet/sheet_routes.h"

#include <boost/json/serialize.hpp>
#include <memory>
#include <mutex>
#include <system_error>

#include "config/config_files.h"
#include "guard/request_guard.h"
#include "http/answers.h"
#include "platform/replace_file.h"
#include "sheet/frame_check.h"
#include "sheet/sheet_design.h"

namespace y4 {

namespace {

constexpr std::string_view designTooLong = "Bildkartans design är för lång.";
constexpr std::string_view designNotSaved = "Kunde inte spara bildkartan på datorn.";
constexpr std::string_view noFrameStored = "Ingen ram är uppladdad.";
constexpr std::string_view frameTooLarge = "Ramen är för stor (högst 12 MiB).";
constexpr std::string_view frameNotSaved = "Kunde inte spara ramen på datorn.";
constexpr std::string_view frameNotRemoved = "Kunde inte ta bort ramen.";
// The frame is replaced through sheet-frame-<digits>.tmp beside it.
constexpr std::string_view frameTemporaryPrefix = "sheet-frame-";
constexpr std::string_view designTemporaryPrefix = "sheet-";

// The design in force and its files. `mu` guards `current` and makes each change of the
// files (design, frame, or both) one step that no other change interleaves with.
struct SheetStore {
    SheetFiles files;
    std::mutex mu;
    SheetDesign current;
};

// An empty path counts as no frame, and so does a directory of that name. With the error code
// overload a file whose state cannot be read is also "not there" instead of throwing.
bool frameStored(const SheetFiles& files) {
    std::error_code ec;
    return !files.frame.empty() && std::filesystem::is_regular_file(files.frame, ec);
}

// A design file that cannot be read or is not a valid design leaves the default in force; it
// stays as it is for the operator to look at. A design that asks for a frame that is gone
// draws none.
SheetDesign loadDesign(const SheetFiles& files) {
    // An empty path becomes an error of its own, so that no place, an unreadable file and an
    // invalid design all end in the one check below.
    auto json = files.design.empty() ? Result<boost::json::value>(fail("ingen plats"))
                                     : loadJsonFile(files.design);
    auto design = json ? decodeSheetDesign(*json) : std::unexpected(json.error());
    if (!design) {
        return SheetDesign{};
    }
    // Only the copy in memory loses the flag. With `"frame": true` in the file and no picture
    // beside it, the design in force has `frame` false, while the file keeps true until the next
    // write.
    design->frame = design->frame && frameStored(files);
    return std::move(*design);
}

Result<> writeDesign(const SheetFiles& files, const SheetDesign& design) {
    return saveJsonFile(files.design, toJson(design));
}

// The text is made under the lock, so an answer never mixes two designs.
http::Response designAnswer(SheetStore& store) {
    std::lock_guard lock(store.mu);
    return http::jsonAnswer(boost::json::serialize(toJson(store.current)));
}

http::Response saveDesign(SheetStore& store, http::Request& request) {
    // Reading and parsing happen before the lock is taken: a slow upload does not hold up the
    // other requests.
    auto body = request.readAll(designBodyLimit);
    if (!body) {
        return http::textError(413, designTooLong);
    }
    auto design = parseSheetDesign(*body);
    if (!design) {
        return http::textError(400, design.error().message);
    }
    std::lock_guard lock(store.mu);
    // Asked under the lock, because a removal could otherwise take the picture away between this
    // check and the write.
    if (design->frame && !frameStored(store.files)) {
        return http::textError(400, noFrameStored);
    }
    if (!writeDesign(store.files, *design)) {
        return http::textError(500, designNotSaved);
    }
    store.current = std::move(*design);
    return http::noContent();
}

http::Response frameAnswer(SheetStore& store) {
    // Starts as an error, so a missing file and a failed read both end in the 404 below.
    Result<std::string> bytes = fail("ingen ram");
    {
        // The lock spans the check and the read, so no removal or replacement comes between them.
        // The answer is built afterwards from the handler's own bytes.
        std::lock_guard lock(store.mu);
        if (frameStored(store.files)) {
            bytes = readWholeFile(store.files.frame);
        }
    }
    if (!bytes) {
        return http::textError(404, noFrameStored);
    }
    http::Response response;
    response.headers.set("Content-Type", "image/png");
    // Tells the browser to keep to the declared type and not guess one from the bytes.
    response.headers.set("X-Content-Type-Options", "nosniff");
    response.write(*bytes);
    return response;
}

// The frame file goes first: a design never names a frame that is not there.
http::Response saveFrame(SheetStore& store, http::Request& request) {
    auto bytes = request.readAll(frameBodyLimit);
    if (!bytes) {
        return http::textError(413, frameTooLarge);
    }
    // A refused picture gets no further than this, so the stored frame stays untouched.
    if (auto checked = checkFrame(*bytes); !checked) {
        return http::textError(400, checked.error().message);
    }
    std::lock_guard lock(store.mu);
    // The order matters: an empty path fails before anything is created, and the folder must exist
    // before the file can be replaced in it.
    if (store.files.frame.empty() || !createPrivateDirs(store.files.frame.parent_path()) ||
        !replaceFile(store.files.frame, frameTemporaryPrefix, *bytes)) {
        return http::textError(500, frameNotSaved);
    }
    // Works on a copy, so that `current` is unchanged when the write fails.
    SheetDesign updated = store.current;
    updated.frame = true;
    if (!writeDesign(store.files, updated)) {
        return http::textError(500, frameNotSaved);
    }
    store.current = std::move(updated);
    return http::noContent();
}

http::Response removeFrame(SheetStore& store) {
    std::lock_guard lock(store.mu);
    std::error_code ec;
    if (!store.files.frame.empty()) {
        // A file that is already gone is no error for `remove`, so removing twice also answers
        // 204.
        std::filesystem::remove(store.files.frame, ec);
    }
    if (ec) {
        return http::textError(500, frameNotRemoved);
    }
    SheetDesign updated = store.current;
    updated.frame = false;
    // Without a change of the flag nothing is written: a removal when `frame` is already false
    // leaves the design file alone.
    if (updated != store.current && !writeDesign(store.files, updated)) {
        return http::textError(500, frameNotRemoved);
    }
    store.current = std::move(updated);
    return http::noContent();
}

// Both guards answer 403 with the same text, as the other settings do.
template <typename Work>
http::Handler operatorCommand(const OperatorCheck& operators, std::string token, Work work) {
    // The operator check wraps the work and the page's token guard wraps both.
    return pageCommand(std::move(token), operatorOnly(operators, std::move(work), 403),
                       askForAdminCode);
}

}  // namespace

SheetFiles sheetFilesIn(const UserFolders& folders) {
    return {configFile(folders, sheetDesignFileName), configFile(folders, sheetFrameFileName)};
}

void registerSheetDesign(http::Router& router, const OperatorCheck& operators,
                         std::string boothToken, SheetFiles files) {
    // The pairs hold copies of the paths. This runs before any route exists, so no save can be
    // using a temporary file yet.
    for (const auto& [file, prefix] : {std::pair{files.design, designTemporaryPrefix},
                                       std::pair{files.frame, frameTemporaryPrefix}}) {
        if (!file.empty()) {
            removeLeftoverReplacements(file.parent_path(), prefix);
        }
    }
    // The handlers outlive this function, and each holds a share of the store. It cannot be copied
    // into them because of its mutex.
    auto store = std::make_shared<SheetStore>();
    // Must come before the next line, which moves `files` away.
    store->current = loadDesign(files);
    store->files = std::move(files);

    router.handle("GET /api/sheet/design",
                  [store](http::Request&) { return designAnswer(*store); });
    router.handle("POST /api/sheet/design",
                  operatorCommand(operators, boothToken, [store](http::Request& request) {
                      return saveDesign(*store, request);
                  }));
    router.handle("GET /api/sheet/frame", [store](http::Request&) { return frameAnswer(*store); });
    router.handle("POST /api/sheet/frame",
                  operatorCommand(operators, boothToken, [store](http::Request& request) {
                      return saveFrame(*store, request);
                  }));
    // The last use of the token, so it may be moved here; the earlier registrations need copies.
    router.handle("POST /api/sheet/frame-removal",
                  operatorCommand(operators, std::move(boothToken),
                                  [store](http::Request&) { return removeFrame(*store); }));
}

}  // namespace y4
