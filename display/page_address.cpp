/*
 * Accepts or refuses addresses by their parsed parts instead of by a text prefix; both checks
 * share one origin test.
 */
#include "display/page_address.h"

#include <boost/url/parse.hpp>

#include "display/window_supervisor.h"

namespace y4 {

namespace {

constexpr std::string_view boothHostAndPort = "127.0.0.1:41876";

// Compares the text as written, so "localhost:41876" or a missing port does not match.
bool boothOrigin(const boost::urls::url_view& url) {
    return url.scheme() == "http" && !url.has_userinfo() &&
           url.encoded_host_and_port() == boothHostAndPort;
}

}  // namespace

Result<std::string> checkedPageAddress(std::string_view line) {
    std::string_view text = trimmed(line);
    auto parsed = boost::urls::parse_uri(text);
    if (parsed && boothOrigin(*parsed) && parsed->encoded_path() == "/" &&
        parsed->encoded_query().empty() && parsed->has_fragment() &&
        !parsed->encoded_fragment().empty()) {
        return std::string(text);
    }
    return fail("Fotofönstret fick en ogiltig adress.");
}

bool onBoothOrigin(std::string_view address) {
    auto parsed = boost::urls::parse_uri(address);
    return parsed && boothOrigin(*parsed);
}

}  // namespace y4
