/*
 * Turns a piece of content, held in memory or in an open file, into an HTTP answer that honours
 * date conditions and byte ranges. serveContent first lets the conditional headers end the request
 * early, then reads the Range header and builds the whole content, a single range or a multipart
 * body. The body is put together from slices that name a start and a length, so no file is read
 * here. Dates are compared in whole seconds, since HTTP dates carry nothing finer, and a date that
 * cannot be read counts as absent in the conditions but makes If-Range fail. The parsing helpers
 * keep no state between requests.
 */
#include "http/static_content.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "http/answers.h"
#include "platform/random.h"

namespace y4::http {

namespace {

using SystemClock = std::chrono::system_clock;

// A range already resolved against the content's size, so start + length never exceeds it. A
// length of 0 marks a range that cannot be served and is not passed on.
struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

// `none` means that no Range header applies and `invalid` that it could not be read; both lead to
// the whole content. `unsatisfiable` was well formed but touches no byte, and is answered with
// 416.
enum class RangeParse { none, ok, unsatisfiable, invalid };

// Without the spaces and tabs around it (a header value's optional white space).
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::uint64_t> parseNumber(std::string_view text) {
    // Nineteen digits stay below 2^64 (about 1.8 * 10^19), so the sum below cannot overflow. Signs
    // are refused with all other non-digits, which makes "--5" invalid.
    if (text.empty() || text.size() > 19) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Reads a Range header ("bytes=0-99,200-,-50") against a content of `size` bytes.
RangeParse parseRanges(std::string_view header, std::uint64_t size, std::vector<ByteRange>& out) {
    constexpr std::string_view prefix = "bytes=";
    if (!header.starts_with(prefix)) {
        return RangeParse::invalid;
    }
    header.remove_prefix(prefix.size());
    bool anyRange = false;
    while (true) {
        std::size_t comma = header.find(',');
        // Without a comma `find` gives npos, and substr then takes the whole rest as the last
        // item.
        std::string_view item = trimBlanks(header.substr(0, comma));
        // Empty items are skipped: "0-9,,20-29" holds two ranges. A header with nothing but commas
        // is caught by `anyRange` after the loop.
        if (!item.empty()) {
            anyRange = true;
            std::size_t dash = item.find('-');
            if (dash == std::string_view::npos) {
                return RangeParse::invalid;
            }
            std::string_view first = trimBlanks(item.substr(0, dash));
            std::string_view last = trimBlanks(item.substr(dash + 1));
            ByteRange range;
            if (first.empty()) {
                // "-50" asks for the last 50 bytes: of 200 bytes that is start 150, length 50.
                // "-500" is cut to all 200, "-0" gives length 0 and is dropped, and a lone "-" is
                // invalid.
                auto suffix = parseNumber(last);
                if (!suffix) {
                    return RangeParse::invalid;
                }
                range.length = std::min(*suffix, size);
                range.start = size - range.length;
            } else {
                auto start = parseNumber(first);
                // An open end means the last byte. For empty content size - 1 wraps around to the
                // largest value, but it is not used then, because no start is below a size of 0.
                auto end =
                    last.empty() ? std::optional<std::uint64_t>(size - 1) : parseNumber(last);
                // The order is checked only for an end that was written out. "300-" on 200 bytes
                // gets the end 199, and comparing that would call the range invalid instead of
                // unsatisfiable.
                if (!start || !end || (!last.empty() && *end < *start)) {
                    return RangeParse::invalid;
                }
                if (*start < size) {  // a range starting past the end cannot be served
                    range.start = *start;
                    // Both ends are inclusive, hence the + 1: "100-999" on 200 bytes gives
                    // min(999, 199) - 100 + 1 = 100 bytes.
                    range.length = std::min(*end, size - 1) - range.start + 1;
                }
            }
            if (range.length > 0) {
                out.push_back(range);
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        header.remove_prefix(comma + 1);
    }
    if (!anyRange) {
        return RangeParse::invalid;
    }
    // Ranges that cannot be served are dropped as long as another remains: "0-99,500-" on 200
    // bytes still serves the first.
    return out.empty() ? RangeParse::unsatisfiable : RangeParse::ok;
}

// The clock counts nanoseconds in 64 bits: from 1677 to 2262. A date outside (the four-digit
// years of HTTP dates reach 9999) is no date it can compare, and counts as no date at all.
std::optional<SystemClock::time_point> clockTime(std::time_t seconds) {
    // Both limits are rounded towards zero to whole seconds, so that a value within them converts
    // to nanoseconds without overflow.
    constexpr auto last = std::chrono::floor<std::chrono::seconds>(SystemClock::duration::max());
    constexpr auto first = std::chrono::ceil<std::chrono::seconds>(SystemClock::duration::min());
    if (seconds > last.count() || seconds < first.count()) {
        return std::nullopt;
    }
    return SystemClock::time_point(std::chrono::seconds(seconds));
}

// Lower case because DateReader::word lowers only the input. Sunday comes first to match
// weekday::c_encoding(), which formatHttpDate uses as the index.
constexpr std::string_view dayNames[] = {"sunday",   "monday", "tuesday", "wednesday",
                                         "thursday", "friday", "saturday"};
// Index 0 is January, while the chrono calendar counts months from 1; the code converts in both
// directions.
constexpr std::string_view monthNames[] = {"january",   "february", "march",    "april",
                                           "may",       "june",     "july",     "august",
                                           "september", "october",  "november", "december"};

// "Tue" of "tuesday", as dates are written.
std::string shortName(std::string_view name) {
    std::string result(name.substr(0, 3));
    result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
    return result;
}

enum class DateForm { rfc1123, rfc850, asctime };

// Reads the fields of an HTTP date the way the C library's strptime reads its forms
// ("%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %d %H:%M:%S %Y"): names
// in any letter case, full or abbreviated; white space between fields as it comes.
class DateReader {
  public:
    explicit DateReader(std::string_view text) : text_(text) {}

    void spaces() {
        while (!text_.empty() && (text_.front() == ' ' || text_.front() == '\t')) {
            text_.remove_prefix(1);
        }
    }
    bool literal(char c) {
        if (text_.empty() || text_.front() != c) {
            return false;
        }
        text_.remove_prefix(1);
        return true;
    }
    // Moves past the text only on a full match, so a failed try leaves the reader where it was and
    // another word can be tried. `want` must be in lower case.
    bool word(std::string_view want) {
        if (text_.size() < want.size()) {
            return false;
        }
        for (std::size_t i = 0; i < want.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(text_[i])) != want[i]) {
                return false;
            }
        }
        text_.remove_prefix(want.size());
        return true;
    }
    // One of `names`, full or by its first three letters; its index.
    template <std::size_t N>
    std::optional<int> name(const std::string_view (&names)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            // The full name goes first: trying "tue" first on "Tuesday" would leave "sday" behind
            // and spoil the next field.
            if (word(names[i]) || word(names[i].substr(0, 3))) {
                return static_cast<int>(i);
            }
        }
        return std::nullopt;
    }
    // Up to `maxDigits` digits after optional white space.
    std::optional<long long> number(int maxDigits) {
        spaces();
        long long value = 0;
        int digits = 0;
        // Stops after `maxDigits` even when more digits follow, and leaves those for the next
        // field: "1994" read with 2 gives 19 and leaves "94".
        while (digits < maxDigits && !text_.empty() && text_.front() >= '0' &&
               text_.front() <= '9') {
            value = value * 10 + (text_.front() - '0');
            text_.remove_prefix(1);
            ++digits;
        }
        if (digits == 0) {
            return std::nullopt;
        }
        return value;
    }
    bool atEnd() const { return text_.empty(); }

  private:
    std::string_view text_;
};

struct DateFields {
    long long year = 0;
    int month = 0;  // 0 to 11
    long long day = 0;
    long long hour = 0;
    long long minute = 0;
    long long second = 0;
};

// Reads "08:49:37". Each step runs only if the one before succeeded, so a present `second` proves
// that hour and minute are present too. `fields` is written only on success.
bool readClock(DateReader& in, DateFields& fields) {
    auto hour = in.number(2);
    bool colon1 = hour && in.literal(':');
    auto minute = colon1 ? in.number(2) : std::nullopt;
    bool colon2 = minute && in.literal(':');
    auto second = colon2 ? in.number(2) : std::nullopt;
    // Seconds up to 61 leave room for leap seconds, as strptime does; the surplus simply runs on
    // into the next minute.
    if (!second || *hour > 23 || *minute > 59 || *second > 61) {
        return false;
    }
    fields.hour = *hour;
    fields.minute = *minute;
    fields.second = *second;
    return true;
}

std::optional<std::time_t> readHttpDate(std::string_view text, DateForm form) {
    DateReader in(text);
    DateFields fields;
    // The weekday has to be a known name but is not compared with the date that follows.
    if (!in.name(dayNames)) {
        return std::nullopt;
    }
    std::optional<int> month;
    std::optional<long long> day;
    std::optional<long long> year;
    if (form == DateForm::asctime) {
        in.spaces();
        month = in.name(monthNames);
        day = month ? in.number(2) : std::nullopt;
        if (!day || !readClock(in, fields)) {
            return std::nullopt;
        }
        // In this form the year comes last, so whether it was there is checked only after the
        // branches join.
        year = in.number(4);
    } else {
        if (!in.literal(',')) {
            return std::nullopt;
        }
        day = in.number(2);
        if (form == DateForm::rfc850) {
            month = day && in.literal('-') ? in.name(monthNames) : std::nullopt;
            year = month && in.literal('-') ? in.number(2) : std::nullopt;
            // Two-digit years below 69 belong to this century: 68 becomes 2068, 69 becomes 1969
            // and 94 becomes 1994.
            if (year) {
                *year += *year < 69 ? 2000 : 1900;
            }
        } else {
            in.spaces();
            month = day ? in.name(monthNames) : std::nullopt;
            year = month ? in.number(4) : std::nullopt;
        }
        if (!year || !readClock(in, fields)) {
            return std::nullopt;
        }
        in.spaces();
        if (!in.word("gmt")) {
            return std::nullopt;
        }
    }
    in.spaces();
    // Text left over makes the date invalid. `day` is certain to be set here, because each branch
    // has returned already if it was missing.
    if (!year || !in.atEnd() || *day < 1 || *day > 31) {
        return std::nullopt;
    }
    // The calendar's own count of days, as timegm counts them (the day of the month is not
    // checked against the month's length, as strptime does not).
    using namespace std::chrono;
    sys_days first =
        year_month_day{std::chrono::year(static_cast<int>(*year)),
                       std::chrono::month(static_cast<unsigned>(*month + 1)), std::chrono::day(1)};
    // For 6 Nov 1994 08:49:37 the first of the month is day 9070 since 1970, so this gives 9070 +
    // 6 - 1 = 9075, and the seconds below come to 784111777. A 31 February runs on to 3 March, or
    // 2 March in a leap year.
    long long days = first.time_since_epoch().count() + *day - 1;
    return static_cast<std::time_t>(days * 86400 + fields.hour * 3600 + fields.minute * 60 +
                                    fields.second);
}

// Content changed at 10.7 s is announced as 10 s. Without cutting off the fraction it would look
// newer than the date the client sends back, and a 304 would hardly ever be given.
SystemClock::time_point toSeconds(SystemClock::time_point time) {
    return std::chrono::floor<std::chrono::seconds>(time);
}

// The range must lie within the content; the callers pass either the whole or ranges that
// parseRanges has cut to size. For a file only the position is noted, next to the shared pointer.
BodyPiece slice(const Content& content, std::uint64_t start, std::uint64_t length) {
    if (const auto* bytes = std::get_if<StaticBytes>(&content.source)) {
        return StaticBytes{bytes->bytes.substr(start, length)};
    }
    return FileSlice{std::get<std::shared_ptr<BodyFile>>(content.source), start, length};
}

std::string contentRange(const ByteRange& range, std::uint64_t size) {
    // The last position is inclusive: start 100 and length 50 of 200 bytes give "bytes
    // 100-149/200". A length of 0 cannot be written this way.
    return "bytes " + std::to_string(range.start) + "-" +
           std::to_string(range.start + range.length - 1) + "/" + std::to_string(size);
}

// Conditional checks: nullopt to go on serving, or the answer that ends the request.
std::optional<Response> checkPreconditions(const Request& request, const Content& content) {
    // Without a modification time there is nothing to compare, so the date conditions are passed
    // over.
    if (!content.modified) {
        return std::nullopt;
    }
    SystemClock::time_point modified = toSeconds(*content.modified);
    // The header is ignored when If-Match is present, since that condition takes precedence in
    // HTTP. An unreadable date lets the request go on as well.
    if (auto since = request.header("If-Unmodified-Since"); since && !request.header("If-Match")) {
        if (auto time = parseHttpDate(*since); time && modified > *time) {
            Response response;
            response.status = 412;
            return response;
        }
    }
    if (auto since = request.header("If-Modified-Since");
        since && !request.header("If-None-Match") &&
        (request.method() == "GET" || request.method() == "HEAD")) {
        // Equal counts as unchanged: a client normally returns the very Last-Modified value it was
        // given.
        if (auto time = parseHttpDate(*since); time && modified <= *time) {
            Response response;
            response.status = 304;
            response.headers.set("Last-Modified", formatHttpDate(modified));
            return response;
        }
    }
    return std::nullopt;
}

// If-Range with a date lets the ranges through only when the content is unchanged since.
bool rangesApply(const Request& request, const Content& content) {
    auto ifRange = request.header("If-Range");
    if (!ifRange) {
        return true;
    }
    auto time = parseHttpDate(*ifRange);
    // The dates must be equal; a later one does not do. An entity tag in this header does not
    // parse as a date, so the ranges are then dropped and the whole content is sent.
    return time && content.modified && toSeconds(*content.modified) == *time;
}

}  // namespace

std::string formatHttpDate(SystemClock::time_point time) {
    using namespace std::chrono;
    // Rounding down, not towards zero, keeps times before 1970 right too: the time of day taken
    // from `seconds - day` is then never negative.
    auto seconds = floor<std::chrono::seconds>(time);
    auto day = floor<days>(seconds);
    year_month_day date{day};
    hh_mm_ss clock{seconds - day};
    char text[64];
    // The names come from the tables above and not from strftime, so the process's locale cannot
    // change them. The second 784111777 is written as "Sun, 06 Nov 1994 08:49:37 GMT".
    std::snprintf(
        text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
        shortName(dayNames[weekday(day).c_encoding()]).c_str(), static_cast<unsigned>(date.day()),
        shortName(monthNames[static_cast<unsigned>(date.month()) - 1]).c_str(),
        static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
        static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    return text;
}

std::optional<SystemClock::time_point> parseHttpDate(std::string_view text) {
    // RFC 1123, then RFC 850 and asctime, as HTTP/1.1 asks servers to accept.
    for (DateForm form : {DateForm::rfc1123, DateForm::rfc850, DateForm::asctime}) {
        if (auto parts = readHttpDate(text, form)) {
            // The first form that reads the whole text decides. If its date lies outside the
            // clock's span the result is empty, and no other form is tried.
            return clockTime(*parts);
        }
    }
    return std::nullopt;
}

Response serveContent(const Request& request, std::string_view contentType,
                      const Content& content) {
    if (auto early = checkPreconditions(request, content)) {
        return std::move(*early);
    }
    // Without a type from the caller the bytes go out as plain bytes: guessing from what
    // they look like could turn a carried file into a page of the service's origin.
    if (contentType.empty()) {
        contentType = "application/octet-stream";
    }
    Response response;
    if (content.modified) {
        response.headers.set("Last-Modified", formatHttpDate(*content.modified));
    }
    response.headers.set("Accept-Ranges", "bytes");
    response.headers.set("Content-Type", std::string(contentType));

    std::vector<ByteRange> ranges;
    auto rangeHeader = request.header("Range");
    RangeParse parsed = RangeParse::none;
    // If-Range is checked before parsing: when it does not hold, `parsed` stays `none` and even a
    // range that could not be served leads to the whole content, not to a 416.
    if (rangeHeader && rangesApply(request, content)) {
        parsed = parseRanges(*rangeHeader, content.size, ranges);
    }
    if (parsed == RangeParse::unsatisfiable) {
        Response refused = textError(416, "invalid range: failed to overlap");
        refused.headers.set("Content-Range", "bytes */" + std::to_string(content.size));
        return refused;
    }
    std::uint64_t asked = 0;
    // On 200 bytes "0-149,50-199" adds up to 300, so the whole is sent; "0-49,150-199" adds up to
    // 100 and stays a multipart answer.
    for (const auto& range : ranges) {
        asked += range.length;
    }
    // Ranges adding up to more than the whole are answered with the whole, as a defence
    // against requests that make the server send the same bytes many times.
    if (parsed != RangeParse::ok || asked > content.size) {
        response.body.push_back(slice(content, 0, content.size));
        return response;
    }

    response.status = 206;
    // A single range is sent as it is, with its position in the header; only several ranges need
    // the multipart wrapping.
    if (ranges.size() == 1) {
        response.headers.set("Content-Range", contentRange(ranges[0], content.size));
        response.body.push_back(slice(content, ranges[0].start, ranges[0].length));
        return response;
    }
    auto boundaryBytes = randomBytes(15);
    std::string boundary = "y4";
    // Reading the bytes as unsigned keeps the shift below from going negative. Each byte becomes
    // two hex digits, so 0xa7 is written as "a7".
    for (unsigned char byte : boundaryBytes.value_or("0123456789abcde")) {
        constexpr char hex[] = "0123456789abcdef";
        boundary += hex[byte >> 4];
        boundary += hex[byte & 15];
    }
    // Takes the place of the type set earlier, which now goes into the head of each part. The
    // boundary here must be the same text as in the delimiters below.
    response.headers.set("Content-Type", "multipart/byteranges; boundary=" + boundary);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // The line break before a delimiter belongs to the delimiter, not to the part's bytes. The
        // first one has no part before it and goes without.
        std::string partHeader = (i == 0 ? "--" : "\r\n--") + boundary + "\r\n";
        partHeader += "Content-Type: " + std::string(contentType) + "\r\n";
        partHeader += "Content-Range: " + contentRange(ranges[i], content.size) + "\r\n\r\n";
        // The part's head has to be added before its slice, because the body goes out in the order
        // of its pieces.
        response.write(partHeader);
        response.body.push_back(slice(content, ranges[i].start, ranges[i].length));
    }
    // The two dashes after the boundary mark the end of the multipart body.
    response.write("\r\n--" + boundary + "--\r\n");
    return response;
}

}  // namespace y4::http
