/*
 * Picks a handler in two stages, path first and method second. Registration appends to one
 * unsorted list; serving scans it linearly, after a path that cleaning would change has been
 * answered with a redirect. Once the longest matching path is fixed, only routes with exactly that
 * path compete on method. The list has no lock, so registration must be over before several
 * threads serve from it.
 */
#include "http/router.h"

#include <algorithm>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <cstdlib>
#include <iostream>
#include <set>

#include "http/answers.h"

namespace y4::http {

namespace {

// The path is kept decoded; a redirect target must carry it encoded again, or a decoded
// "?", "#" or line break would change the target or the header block it stands in.
std::string redirectTarget(std::string_view decodedPath, const std::string& rawQuery) {
    // pchars leaves out "/", so it is added to keep the separators unescaped; "%" stays out, so a
    // literal percent sign becomes %25.
    static constexpr auto pathChars = boost::urls::pchars + '/';
    std::string location = boost::urls::encode(decodedPath, pathChars);
    if (!rawQuery.empty()) {
        // Appended without encoding: a second pass would turn %20 into %2520.
        location += "?" + rawQuery;
    }
    return location;
}

}  // namespace

// Works like a stack of elements: for "/a/./b/../c/" it pushes a, skips the dot, pushes b, pops b,
// pushes c and gives "/a/c/". A ".." with nothing to pop is dropped, so "/../a" becomes "/a".
std::string cleanPath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string clean = "/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        clean += parts[i];
        if (i + 1 < parts.size()) {
            clean += '/';
        }
    }
    // A last element of "." or ".." names a directory too, so "/a/b/.." gives "/a/".
    bool trailing = path.size() > 1 && (path.ends_with('/') || path.ends_with("/.") ||
                                        path.ends_with("/..") || path == ".");
    if (trailing && clean != "/") {
        clean += '/';
    }
    return clean;
}

void Router::handle(std::string_view pattern, Handler handler) {
    Route route;
    std::size_t space = pattern.find(' ');
    if (space != std::string_view::npos) {
        route.method = std::string(pattern.substr(0, space));
        pattern = pattern.substr(space + 1);
    }
    route.path = std::string(pattern);
    route.subtree = route.path.ends_with('/');
    route.handler = std::move(handler);
    // "GET /a" and "/a" differ in method and may stand side by side.
    for (const auto& existing : routes_) {
        if (existing.method == route.method && existing.path == route.path) {
            std::cerr << "router: pattern registered twice: " << pattern << '\n';
            std::abort();
        }
    }
    routes_.push_back(std::move(route));
}

Response Router::serve(Request& request) const {
    const std::string& path = request.path();
    // Cleaning a clean path changes nothing, so the redirect target is not redirected here again.
    if (std::string clean = cleanPath(path); clean != path) {
        return redirect(301, redirectTarget(clean, request.rawQuery()));
    }

    // The most specific path is the longest pattern path that matches.
    const std::string* best = nullptr;
    bool redirectToSubtree = false;
    for (const auto& route : routes_) {
        bool matches = route.subtree ? path.starts_with(route.path) : path == route.path;
        if (matches && (best == nullptr || route.path.size() > best->size())) {
            best = &route.path;
        }
    }
    for (const auto& route : routes_) {
        if (route.subtree && route.path.size() > 1 && path + "/" == route.path &&
            (best == nullptr || route.path.size() > best->size())) {
            redirectToSubtree = true;
        }
    }
    if (redirectToSubtree) {
        return redirect(301, redirectTarget(path + "/", request.rawQuery()));
    }
    if (best == nullptr) {
        return notFound();
    }

    // Held back until the scan ends, so a route naming the method wins even when registered later.
    const Route* anyMethod = nullptr;
    std::set<std::string> allowed;
    for (const auto& route : routes_) {
        if (route.path != *best) {
            continue;
        }
        if (route.method.empty()) {
            anyMethod = &route;
            continue;
        }
        if (route.method == request.method() ||
            (route.method == "GET" && request.method() == "HEAD")) {
            return route.handler(request);
        }
        // The set sorts and drops duplicates: routes for POST and GET give "GET, HEAD, POST".
        allowed.insert(route.method);
        if (route.method == "GET") {
            allowed.insert("HEAD");
        }
    }
    if (anyMethod != nullptr) {
        return anyMethod->handler(request);
    }
    std::string allow;
    for (const auto& method : allowed) {
        allow += allow.empty() ? method : ", " + method;
    }
    return methodNotAllowed(allow);
}

}  // namespace y4::http
