#pragma once

#include <functional>
#include <string>

#include "gallery/gallery.h"
#include "http/handler.h"

namespace y4 {

// The share key as it is at the moment of a request ("Nya länkar" may change it any time).
using ShareKeySource = std::function<std::string()>;

// The whole handler of the share listener at `host` ("ADDR:PORT", the Host header a phone
// sends; "ADDR" alone on port 80): the phone page of a series, its pictures, the page's stylesheet
// and script, and nothing else. Every answer carries the listener's strict headers.
http::Handler shareSiteHandler(std::string host, ShareKeySource key, const PhotoGallery& gallery);

// The 404 text of the share listener.
inline constexpr std::string_view shareNotFound = "Sidan finns inte.";

}  // namespace y4
