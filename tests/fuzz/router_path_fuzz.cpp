// The router's path cleaning, from the request target a client sends: the clean form is
// clean, and the redirects the router answers with lead to a served path in at most two
// steps (the clean path, then a subtree's slash).
#include <cstdint>
#include <string_view>

#include "body_stream.h"
#include "http/router.h"

namespace {

using y4::http::Request;
using y4::http::Response;

bool isClean(std::string_view path) {
    return path.starts_with('/') && path.find("//") == std::string_view::npos &&
           path.find("/./") == std::string_view::npos &&
           path.find("/../") == std::string_view::npos && !path.ends_with("/.") &&
           !path.ends_with("/..");
}

const y4::http::Router& router() {
    static const y4::http::Router routes = [] {
        y4::http::Router router;
        auto ok = [](Request&) { return Response{}; };
        for (std::string_view pattern :
             {"/", "/api/ble/", "/api/ble/add", "GET /api/gallery", "POST /api/gallery/capture",
              "/booth-config.js", "GET /photos/", "PUT /photos/x"}) {
            router.handle(pattern, ok);
        }
        return router;
    }();
    return routes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view method = y4::fuzz::takeLine(input);
    std::string target(input);

    // Any text at all, as a filter may have rewritten the path.
    std::string clean = y4::http::cleanPath(input);
    Y4_FUZZ_CHECK(isClean(clean));
    Y4_FUZZ_CHECK(y4::http::cleanPath(clean) == clean);

    for (int step = 0;; ++step) {
        Request request(std::string(method), target, {}, nullptr);
        Response response = router().serve(request);
        if (response.status != 301) {
            Y4_FUZZ_CHECK(!request.targetValid() || isClean(request.path()));
            break;
        }
        Y4_FUZZ_CHECK(step < 2);
        auto location = response.headers.get("Location");
        Y4_FUZZ_CHECK(location.has_value());
        target = std::string(*location);
        // The redirect goes to the clean form of what was asked for.
        Request next(std::string(method), target, {}, nullptr);
        Y4_FUZZ_CHECK(next.targetValid());
        Y4_FUZZ_CHECK(next.rawQuery() == request.rawQuery());
    }
    return 0;
}
