/*
 * Serves files embedded in the executable over HTTP. A request path is turned into an embedded
 * name and looked up, its content type is chosen by extension, and the bytes go to the shared
 * content server. The print scripts have their own accessor and reach the handler only if a caller
 * passes them in.
 */
#include "server/web_assets.h"

#include "http/answers.h"
#include "http/static_content.h"

namespace y4 {

namespace dist {
std::span<const EmbeddedFile> files();
}
namespace scripts {
std::span<const EmbeddedFile> files();
}

std::span<const EmbeddedFile> pageFiles() {
    return dist::files();
}

std::span<const EmbeddedFile> printScripts() {
    return scripts::files();
}

std::optional<std::string_view> pageContentType(std::string_view path) {
    if (path == "/") {
        return "text/html; charset=utf-8";
    }
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    // Cutting at the slash first keeps a dot in a directory out: "/a.b/readme" has no extension.
    std::string_view last = path.substr(path.rfind('/') + 1);
    std::size_t dot = last.rfind('.');
    // The last dot decides and stays in the extension: "app.min.js" gives ".js". The comparison
    // below is case-sensitive, so ".JS" finds nothing.
    std::string_view extension = dot == std::string_view::npos ? "" : last.substr(dot);
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".webp", "image/webp"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& [ext, type] : table) {
        if (ext == extension) {
            return type;
        }
    }
    return std::nullopt;
}

http::Handler webFiles(std::span<const EmbeddedFile> files) {
    // The capture copies the span, not the files, so the array behind it must outlive the handler.
    return [files](http::Request& request) -> http::Response {
        const std::string& path = request.path();
        if (path == "/index.html") {
            return http::redirect(301, "/");
        }
        // Embedded names carry no leading slash: "/css/a.css" is looked up as "css/a.css". The
        // path must not be empty, or substr(1) throws.
        std::string_view name = path == "/" ? "index.html" : std::string_view(path).substr(1);
        const EmbeddedFile* file = findEmbedded(files, name);
        if (file == nullptr) {
            return http::notFound();
        }
        // The lookup comes first, so a POST to an unknown path answers 404 and one to a known file
        // 405.
        if (request.method() != "GET" && request.method() != "HEAD") {
            return http::methodNotAllowed("GET, HEAD");
        }
        http::Content content{http::StaticBytes{file->bytes}, file->bytes.size(), std::nullopt};
        // An extension outside the table leaves the choice to the file server.
        std::string_view type = pageContentType(path).value_or("");
        return http::serveContent(request, type, content);
    };
}

}  // namespace y4
