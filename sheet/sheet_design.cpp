/*
 * Decodes the picture sheet's design from JSON, strictly, and writes it back. parseSheetDesign
 * handles text and passes the value to decodeSheetDesign, which reads the top object through
 * Members and hands each text line to decodeLine. Both decoders work in the same order: fetch each
 * member with its type, refuse unknown ones, then check the values, so the first fault found
 * decides the text the operator sees. toJson writes the same member names, and these must stay in
 * step with the decoders, since a design with a missing or an extra member is refused.
 */
#include "sheet/sheet_design.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <span>

#include "http/answers.h"
#include "http/json_members.h"

namespace y4 {

namespace {

constexpr std::string_view notADesign = "Ogiltig design för bildkartan.";

bool oneOf(std::string_view value, std::span<const std::string_view> allowed) {
    return std::ranges::find(allowed, value) != allowed.end();
}

bool isColour(std::string_view text) {
    // Only lower-case digits in the long form pass: "#ff8800" does, "#FF8800" and "#f80" do not.
    // The size is tested first, so text[0] exists.
    return text.size() == 7 && text[0] == '#' && std::ranges::all_of(text.substr(1), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Characters of valid UTF-8 text (the JSON reader has checked the encoding): every byte that
// does not continue a sequence starts one.
std::size_t characterCount(std::string_view text) {
    // Continuation bytes have the form 10xxxxxx and are skipped: "Malmö" is six bytes but counts
    // as five, because "ö" takes two.
    return std::ranges::count_if(
        text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

bool hasControlCharacters(std::string_view text) {
    return std::ranges::any_of(text, [](char c) {
        // Without the cast, bytes of letters such as "ö" would be negative where char is signed,
        // and so count as below 0x20.
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// The members of one object, each asked for once: a missing member, a member of the wrong
// type and, at the end, a member nobody asked for fail with their own text.
class Members {
  public:
    explicit Members(const boost::json::object& object) : object_(object) {}

    Result<const boost::json::value*> get(std::string_view name) {
        auto found = object_.find(name);
        if (found == object_.end()) {
            return fail("Fältet " + std::string(name) + " saknas i bildkartans design.");
        }
        // noOthers relies on this count, so each name must be asked for only once; a second
        // request would be counted as another member. The returned pointer leads into the JSON
        // object and is valid only as long as that is.
        ++asked_;
        return &found->value();
    }

    Result<std::string> text(std::string_view name) {
        const boost::json::value* value = Y4_TRY(get(name));
        std::string into;
        if (!readText(*value, into)) {
            return wrongType(name);
        }
        return into;
    }

    Result<bool> flag(std::string_view name) {
        const boost::json::value* value = Y4_TRY(get(name));
        bool into = false;
        if (!readFlag(*value, into)) {
            return wrongType(name);
        }
        return into;
    }

    Result<std::int64_t> whole(std::string_view name) {
        const boost::json::value* value = Y4_TRY(get(name));
        std::int64_t into = 0;
        if (!readWhole(*value, into)) {
            return wrongType(name);
        }
        return into;
    }

    Result<> noOthers() const {
        // Call this after all the members have been fetched. Keys in the object are unique, so
        // equal counts mean nothing is left over. A line with its five members and "bold" has
        // asked_ 5 against size 6, and the loop then names "bold".
        if (asked_ == object_.size()) {
            return {};
        }
        for (const auto& member : object_) {
            if (!known(member.key())) {
                return fail("Okänt fält i bildkartans design: " + std::string(member.key()) + ".");
            }
        }
        // Reached only when every key is on the allowed list but some were never asked for, as
        // when the list and the fetching calls no longer agree.
        return fail(std::string(notADesign));
    }

    // The list serves only to name the unknown member; the count decides whether there is one. The
    // views are kept, not the characters, so the names must outlive this object, as literals do.
    void allow(std::initializer_list<std::string_view> names) { names_ = names; }

  private:
    static std::unexpected<Error> wrongType(std::string_view name) {
        return fail("Fältet " + std::string(name) + " har fel typ i bildkartans design.");
    }

    bool known(std::string_view key) const {
        return std::ranges::find(names_, key) != names_.end();
    }

    // A reference, so the decoded JSON must outlive the Members built on it.
    const boost::json::object& object_;
    std::size_t asked_ = 0;
    std::vector<std::string_view> names_;
};

Result<SheetLine> decodeLine(const boost::json::value& json) {
    const boost::json::object* object = json.if_object();
    if (object == nullptr) {
        return fail("Varje textrad i bildkartans design ska vara ett objekt.");
    }
    Members members(*object);
    members.allow({"text", "font", "size", "color", "place"});
    SheetLine line;
    line.text = Y4_TRY(members.text("text"));
    line.font = Y4_TRY(members.text("font"));
    line.size = Y4_TRY(members.whole("size"));
    line.color = Y4_TRY(members.text("color"));
    line.place = Y4_TRY(members.text("place"));
    Y4_TRY(members.noOthers());

    // The limit is in characters, not bytes, so a line of 60 "å" passes although it is 120 bytes
    // long.
    if (characterCount(line.text) > maxLineCharacters) {
        return fail("En textrad får ha högst 60 tecken.");
    }
    if (hasControlCharacters(line.text)) {
        return fail("En textrad får inte innehålla radbrytningar eller styrtecken.");
    }
    if (!oneOf(line.font, sheetFonts)) {
        return fail("Okänt typsnitt för texten.");
    }
    // Both limits are allowed sizes. The number is still the full 64-bit one from the JSON, so a
    // huge value fails here and is not cut down to a small one.
    if (line.size < minLineSize || line.size > maxLineSize) {
        return fail("Textstorleken ska vara 16 till 200 pixlar.");
    }
    if (!isColour(line.color)) {
        return fail("Textfärgen ska skrivas som #rrggbb.");
    }
    if (!oneOf(line.place, linePlaces)) {
        return fail("Okänd plats för texten.");
    }
    return line;
}

Result<std::vector<SheetLine>> decodeLines(const boost::json::value& json) {
    const boost::json::array* array = json.if_array();
    if (array == nullptr) {
        return fail("Fältet lines har fel typ i bildkartans design.");
    }
    // The count is checked before any line is decoded, so a long array is refused without reading
    // its items. An empty array is valid and gives no lines.
    if (array->size() > maxSheetLines) {
        return fail("Bildkartan får ha högst två textrader.");
    }
    std::vector<SheetLine> lines;
    for (const auto& item : *array) {
        lines.push_back(Y4_TRY(decodeLine(item)));
    }
    return lines;
}

}  // namespace

Result<SheetDesign> decodeSheetDesign(const boost::json::value& json) {
    const boost::json::object* object = json.if_object();
    if (object == nullptr) {
        return fail(std::string(notADesign));
    }
    Members members(*object);
    members.allow({"layout", "background", "lines", "frame", "shareCode", "sharePlace"});
    SheetDesign design;
    design.layout = Y4_TRY(members.text("layout"));
    design.background = Y4_TRY(members.text("background"));
    // The inner Y4_TRY fetches the member and the outer one decodes it, so a missing "lines" and a
    // faulty line each end the decoding with their own text.
    design.lines = Y4_TRY(decodeLines(*Y4_TRY(members.get("lines"))));
    design.frame = Y4_TRY(members.flag("frame"));
    design.shareCode = Y4_TRY(members.flag("shareCode"));
    design.sharePlace = Y4_TRY(members.text("sharePlace"));
    Y4_TRY(members.noOthers());

    if (!oneOf(design.layout, sheetLayouts)) {
        return fail("Okänd layout för bildkartan.");
    }
    if (!isColour(design.background)) {
        return fail("Bakgrundsfärgen ska skrivas som #rrggbb.");
    }
    if (!oneOf(design.sharePlace, sharePlaces)) {
        return fail("Okänd plats för delningskoden.");
    }
    return design;
}

Result<SheetDesign> parseSheetDesign(std::string_view text) {
    boost::system::error_code ec;
    // parse() refuses anything but white space after the one value.
    boost::json::value json = boost::json::parse(text, ec);
    if (ec) {
        return fail(std::string(notADesign));
    }
    return decodeSheetDesign(json);
}

// A field added to SheetDesign or SheetLine belongs here, in its decoder and in that decoder's
// allow() list; if it is written here alone, the design's own JSON is refused when read back.
boost::json::object toJson(const SheetDesign& design) {
    boost::json::array lines;
    for (const SheetLine& line : design.lines) {
        boost::json::object item;
        item["text"] = line.text;
        item["font"] = line.font;
        item["size"] = line.size;
        item["color"] = line.color;
        item["place"] = line.place;
        lines.push_back(std::move(item));
    }
    boost::json::object json;
    json["layout"] = design.layout;
    json["background"] = design.background;
    json["lines"] = std::move(lines);
    json["frame"] = design.frame;
    json["shareCode"] = design.shareCode;
    json["sharePlace"] = design.sharePlace;
    return json;
}

std::string jsonText(const SheetDesign& design) {
    // Line texts may hold "<" or "&", since decodeLine refuses only control characters, so the
    // escaping runs over the whole serialized text.
    return http::escapeHtmlInJson(boost::json::serialize(toJson(design)));
}

}  // namespace y4
