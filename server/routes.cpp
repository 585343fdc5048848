#include "server/request_guard.h"
#include "server/serve_booth.h"
#include "server/web_assets.h"

namespace y4 {

void registerRoutes(http::Router& router, Booth& booth) {
    (void)booth;
    router.handle("/", webFiles(pageFiles()));
}

http::Handler boothHandler(http::Router& router, Booth& booth) {
    (void)booth;
    return frontHandler([&router](http::Request& request) { return router.serve(request); });
}

}  // namespace y4
