#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/handler.h"

namespace y4::http {

// Sends each request to the handler of the most specific pattern that matches its path.
//
// Patterns are "[METHOD ]PATH". A PATH ending in "/" takes its whole subtree; any other PATH
// only itself. Among patterns for the same path, one with the request's method wins over one
// without a method; GET also serves HEAD. A path whose patterns all name other methods is
// answered 405 with an Allow header; a path no pattern matches gets 404 "404 page not found".
// Paths that are not clean ("//", "/./", "/../") are redirected to their clean form, and
// a subtree's root asked without its slash is redirected to it.
class Router {
  public:
    // Registers `handler` for `pattern`. Registering the same pattern twice is a programming
    // error and aborts.
    void handle(std::string_view pattern, Handler handler);

    Response serve(Request& request) const;

  private:
    struct Route {
        std::string method;  // empty: any method
        std::string path;
        bool subtree = false;
        Handler handler;
    };
    std::vector<Route> routes_;
};

// The clean form of a URL path: one leading slash, no "." or ".." elements, no empty
// elements; a trailing slash is kept.
std::string cleanPath(std::string_view path);

}  // namespace y4::http
