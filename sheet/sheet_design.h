#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace y4 {

// One line of text on the sheet (an event title, a date).
struct SheetLine {
    std::string text;       // at most `maxLineCharacters` characters, no control characters
    std::string font;       // one of `sheetFonts`
    std::int64_t size = 0;  // pixels on the 1200 x 1800 sheet
    std::string color;      // "#rrggbb"
    std::string place;      // one of `linePlaces`: where in the layout's text area

    bool operator==(const SheetLine&) const = default;
};

// How the guest's sheet looks. The default is the plain sheet: three pictures on white.
struct SheetDesign {
    std::string layout = "classic";  // one of `sheetLayouts`
    std::string background = "#ffffff";
    std::vector<SheetLine> lines;            // at most two
    bool frame = false;                      // the stored frame picture is drawn over the pictures
    bool shareCode = false;                  // the series' share code is printed
    std::string sharePlace = "bottomRight";  // one of `sharePlaces`

    bool operator==(const SheetDesign&) const = default;
};

inline constexpr std::string_view sheetLayouts[] = {"classic", "withText", "strips", "grid"};
// The fonts the page carries (dist/*.ttf).
inline constexpr std::string_view sheetFonts[] = {"lilita", "source", "sourceSemibold"};
inline constexpr std::string_view linePlaces[] = {"top", "middle", "bottom"};
inline constexpr std::string_view sharePlaces[] = {"topLeft", "topRight", "bottomLeft",
                                                   "bottomRight"};
inline constexpr std::size_t maxSheetLines = 2;
inline constexpr std::size_t maxLineCharacters = 60;
inline constexpr std::int64_t minLineSize = 16;
inline constexpr std::int64_t maxLineSize = 200;
// The most a posted design may hold.
inline constexpr std::size_t designBodyLimit = 4096;

// Decodes and checks a design: every member must be there, no other member may be, and each
// value must be allowed. The error's message is the Swedish text for the operator.
Result<SheetDesign> decodeSheetDesign(const boost::json::value& json);

// Parses `text` as exactly one JSON value and decodes it as above.
Result<SheetDesign> parseSheetDesign(std::string_view text);

// The JSON object with the members in their fixed order.
boost::json::object toJson(const SheetDesign& design);

// Compact JSON text in member order with `<`, `>` and `&` escaped.
std::string jsonText(const SheetDesign& design);

}  // namespace y4
