#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace y4::test {

enum class Colour { red, green, blue, yellow, white, other };

// A JPEG of the given size whose every pixel is `paint(x, y)`.
std::string jpegPicture(int width, int height, const std::function<Colour(int, int)>& paint);

// A picture as RGB pixels, read from the page a PDF printer produced.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    // The nearest of the test colours (white also for paper left blank).
    Colour at(int x, int y) const;
};

// Renders the one page of `pdf` at `dpi` (pdftoppm).
Raster renderPage(const std::filesystem::path& pdf, int dpi);

// What pdfinfo reports about `pdf`: "Pages", "Page size" and the other fields by name.
std::string pdfField(const std::filesystem::path& pdf, const std::string& field);

}  // namespace y4::test
