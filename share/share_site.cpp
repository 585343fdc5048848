/*
 * Answers a guest's phone with a page of one photo series, the pictures on it, and the page's
 * stylesheet and script. Each request passes through answer(), which checks the method, then the
 * Host header, then the parsed path, and for a page or picture the tag in the link against the
 * current share key. Past the method check, every refusal is the same 404, so a wrong tag and a
 * series that is not there look alike. The handler adds the strict headers last, to refusals as
 * well as to successes.
 */
#include "share/share_site.h"

#include "http/answers.h"
#include "http/file_body.h"
#include "http/static_content.h"
#include "platform/embedded_file.h"
#include "share/share_path.h"
#include "share/share_tags.h"

namespace y4 {

namespace sharePage {
std::span<const EmbeddedFile> files();
}

namespace {

// With default-src 'none' the page gets only what is listed. Styles and scripts must come from
// this listener as files: inline ones would be blocked, which is why phonePage links to both.
constexpr std::string_view contentSecurityPolicy =
    "default-src 'none'; img-src 'self' blob:; style-src 'self'; script-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
// A guest's phone may keep what it was given; nothing shared or cached on the way.
constexpr std::string_view privateCaching = "private, max-age=3600";

void setStrictHeaders(http::Response& response) {
    response.headers.set("Content-Security-Policy", std::string(contentSecurityPolicy));
    response.headers.set("Referrer-Policy", "no-referrer");
    response.headers.set("X-Content-Type-Options", "nosniff");
    response.headers.set("X-Frame-Options", "DENY");
    response.headers.set("Cross-Origin-Resource-Policy", "same-origin");
    // Only an answer that has not chosen its own caching gets no-store. This works because the
    // headers are set after the answer is built; refusals are the ones that arrive here without a
    // choice.
    if (!response.headers.get("Cache-Control")) {
        response.headers.set("Cache-Control", "no-store");
    }
}

http::Response notFound() {
    return http::textError(404, shareNotFound);
}

// Takes the first eight characters of the id, so an id starting "0123abcd-" with part "shot1"
// gives "Y4-0123abcd-shot1.jpg". A shorter id would be used whole.
std::string fileName(std::string_view id, std::string_view part) {
    return "Y4-" + std::string(id.substr(0, 8)) + "-" + std::string(part) + ".jpg";
}

// One picture with its save button and, where the phone can share files, "Dela".
std::string pictureFigure(const std::string& base, std::string_view id, std::string_view part,
                          std::string_view alt, std::string_view save) {
    // The same address serves the image, the save link and the share button's data-src. `alt` and
    // `save` go into the markup unescaped, so callers must pass fixed texts without markup
    // characters, as phonePage does.
    const std::string source = base + "/" + std::string(part) + ".jpg";
    const std::string name = fileName(id, part);
    return "<figure><img src=\"" + source + "\" alt=\"" + std::string(alt) +
           "\"><figcaption><a class=\"save\" href=\"" + source + "\" download=\"" + name + "\">" +
           std::string(save) + "</a><button type=\"button\" class=\"share\" hidden data-src=\"" +
           source + "\" data-name=\"" + name + "\">Dela</button></figcaption></figure>";
}

// Ids and tags hold only hexadecimal digits, hyphens and base64url characters: nothing in
// them needs escaping in the markup.
http::Response phonePage(const SharePage& page) {
    // The pictures reuse the page's own tag, as in "/s/<id>/<tag>/shot1.jpg", so one tag opens the
    // page and its four pictures, and a changed key closes them together.
    const std::string base = "/s/" + page.id + "/" + page.tag;
    std::string html =
        "<!doctype html><html lang=\"sv\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width, initial-scale=1\"><meta name=\"robots\" "
        "content=\"noindex\"><title>Dina bilder</title><link rel=\"stylesheet\" href=\"" +
        std::string(shareStylesheetPath) +
        "\"></head><body><main><h1>Dina bilder</h1><p class=\"hint\">Tryck på en knapp för att "
        "spara bilden i mobilen.</p>";
    html +=
        pictureFigure(base, page.id, "sheet", "Bildkartan med alla tre bilderna", "Spara arket");
    html += pictureFigure(base, page.id, "shot1", "Bild 1", "Spara bild 1");
    html += pictureFigure(base, page.id, "shot2", "Bild 2", "Spara bild 2");
    html += pictureFigure(base, page.id, "shot3", "Bild 3", "Spara bild 3");
    html += "<p id=\"shareState\" role=\"status\"></p></main><script src=\"" +
            std::string(shareScriptPath) + "\"></script></body></html>";
    http::Response response;
    response.headers.set("Content-Type", "text/html; charset=utf-8");
    // The phone may store the page but must ask again before reusing it, so that a link whose key
    // has changed is checked anew. Pictures and assets may be reused for an hour without asking.
    response.headers.set("Cache-Control", "private, no-cache");
    response.write(html);
    return response;
}

http::Response asset(const http::Request& request, ShareAsset which) {
    const std::string_view name = which == ShareAsset::stylesheet ? "dela.css" : "dela.js";
    const EmbeddedFile* file = findEmbedded(sharePage::files(), name);
    if (file == nullptr) {
        return notFound();
    }
    http::Content content{http::StaticBytes{file->bytes}, file->bytes.size(), std::nullopt};
    http::Response response =
        http::serveContent(request,
                           which == ShareAsset::stylesheet ? "text/css; charset=utf-8"
                                                           : "text/javascript; charset=utf-8",
                           content);
    response.headers.set("Cache-Control", std::string(privateCaching));
    return response;
}

http::Response picture(const http::Request& request, const SharePicture& wanted,
                       const PhotoGallery& gallery) {
    auto file = gallery.openImage(wanted.id, wanted.part);
    if (!file) {
        return notFound();
    }
    // Size and time are read while `file` still owns the open file; the next statement moves it
    // into the body that serves it.
    auto info = file->info();
    if (!info) {
        return notFound();
    }
    http::Content content{std::make_shared<http::OpenFileBody>(std::move(*file)), info->size,
                          info->modified};
    http::Response response = http::serveContent(request, "image/jpeg", content);
    response.headers.set("Cache-Control", std::string(privateCaching));
    // Only a full answer gets a file name; other statuses from serveContent, such as a partial
    // one, go out without it.
    if (response.status == 200) {
        response.headers.set("Content-Disposition",
                             "inline; filename=\"" + fileName(wanted.id, wanted.part) + "\"");
    }
    return response;
}

http::Response answer(http::Request& request, const std::string& host, const ShareKeySource& key,
                      const PhotoGallery& gallery) {
    if (request.method() != "GET" && request.method() != "HEAD") {
        http::Response refused = http::textError(405, "Bara hämtning av bilder är tillåten.");
        refused.headers.set("Allow", "GET, HEAD");
        return refused;
    }
    // A name that points elsewhere at this address (a rebinding attack) gets nothing.
    auto sentHost = request.header("Host");
    // On port 80 a browser leaves the port out of the name.
    const bool defaultPort = host.ends_with(":80");
    // The comparison is exact. For "ADDR:80" the last three characters may be missing, so "ADDR"
    // passes too; for "ADDR:8080" only the full text does, since it does not end with ":80".
    if (!sentHost ||
        (*sentHost != host &&
         !(defaultPort && *sentHost == std::string_view(host).substr(0, host.size() - 3)))) {
        return notFound();
    }
    SharePath path = parseSharePath(request.target());
    if (auto* which = std::get_if<ShareAsset>(&path)) {
        return asset(request, *which);
    }
    // The key is fetched once per request, so a change takes effect at the next one without a new
    // handler. Stylesheet and script were answered above, as their paths carry no tag.
    const std::string currentKey = key();
    if (auto* page = std::get_if<SharePage>(&path)) {
        if (!shareTagMatches(currentKey, page->id, page->tag)) {
            return notFound();
        }
        // Only a stored series has a page.
        if (!gallery.openImage(page->id, "sheet")) {
            return notFound();
        }
        return phonePage(*page);
    }
    if (auto* wanted = std::get_if<SharePicture>(&path)) {
        if (!shareTagMatches(currentKey, wanted->id, wanted->tag)) {
            return notFound();
        }
        return picture(request, *wanted, gallery);
    }
    return notFound();
}

}  // namespace

http::Handler shareSiteHandler(std::string host, ShareKeySource key, const PhotoGallery& gallery) {
    // The handler owns its host and key source but only refers to the gallery, which must outlive
    // it.
    return [host = std::move(host), key = std::move(key), &gallery](http::Request& request) {
        http::Response response = answer(request, host, key, gallery);
        setStrictHeaders(response);
        return response;
    };
}

}  // namespace y4
