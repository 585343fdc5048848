/*
 * Makes the pictures the printing tests send and reads back what came out on the page. A picture
 * is painted pixel by pixel in a few named colours and encoded as JPEG; a printed PDF is rendered
 * by pdftoppm to raw pixels, and each pixel asked for is matched to the nearest named colour. Both
 * directions use the same palette, so a colour that is painted can be recognised after encoding,
 * printing and rendering have shifted it a little.
 */
#include "tests/printing/test_pictures.h"

#include <turbojpeg.h>

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "tests/printing/private_cups.h"

namespace y4::test {

namespace {

struct Rgb {
    int r, g, b;
};

// `other` is left out on purpose: it is the answer when nothing here is near enough.
constexpr std::array<std::pair<Colour, Rgb>, 5> palette{{
    {Colour::red, {255, 0, 0}},
    {Colour::green, {0, 128, 0}},
    {Colour::blue, {0, 0, 255}},
    {Colour::yellow, {255, 255, 0}},
    {Colour::white, {255, 255, 255}},
}};

Rgb rgbOf(Colour colour) {
    for (const auto& [name, rgb] : palette) {
        if (name == colour) {
            return rgb;
        }
    }
    // Grey for `other`. It is 32768 from green, the nearest entry, far beyond the limit in
    // Raster::at, so it also reads back as `other`.
    return {128, 128, 128};
}

}  // namespace

std::string jpegPicture(int width, int height, const std::function<Colour(int, int)>& paint) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgb rgb = rgbOf(paint(x, y));
            auto* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            pixel[0] = static_cast<unsigned char>(rgb.r);
            pixel[1] = static_cast<unsigned char>(rgb.g);
            pixel[2] = static_cast<unsigned char>(rgb.b);
        }
    }
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A null buffer lets TurboJPEG allocate the output, and a pitch of 0 means rows without
    // padding. 4:4:4 keeps colour at full resolution, so edges between colours do not smear.
    int failed = tjCompress2(encoder, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size,
                             TJSAMP_444, 95, 0);
    // Copied before the buffer is freed; the exception waits until both the buffer and the encoder
    // are released.
    std::string bytes = failed ? "" : std::string(reinterpret_cast<char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(encoder);
    if (bytes.empty()) {
        throw std::runtime_error("JPEG encoding failed");
    }
    return bytes;
}

// The point must lie inside the raster; it is not checked.
Colour Raster::at(int x, int y) const {
    const auto* pixel = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    Colour nearest = Colour::other;
    // The limit is 10800, a shift of 60 in all three channels. A pixel of 250, 10, 5 is 25 + 100 +
    // 25 = 150 from red and counts as red; exactly 10800 is already `other`.
    int best = 3 * 60 * 60;  // farther than this from every test colour: something else
    for (const auto& [name, ref] : palette) {
        int dr = pixel[0] - ref.r, dg = pixel[1] - ref.g, db = pixel[2] - ref.b;
        int distance = dr * dr + dg * dg + db * db;
        if (distance < best) {
            best = distance;
            nearest = name;
        }
    }
    return nearest;
}

Raster renderPage(const std::filesystem::path& pdf, int dpi) {
    // With -singlefile pdftoppm adds no page number, so job.pdf becomes job-page.ppm beside it.
    std::filesystem::path root = pdf.parent_path() / (pdf.stem().string() + "-page");
    commandOutput(
        {"pdftoppm", "-r", std::to_string(dpi), "-singlefile", pdf.string(), root.string()});
    std::ifstream in(root.string() + ".ppm", std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Raster raster;
    in >> magic >> raster.width >> raster.height >> maxValue;
    // Takes the one whitespace byte that ends the header. Skipping more could eat pixels whose
    // value happens to be that of a space.
    in.get();
    // A file that could not be opened ends here too, since magic is then empty.
    if (magic != "P6" || maxValue != 255) {
        throw std::runtime_error("unexpected raster from pdftoppm");
    }
    raster.rgb.resize(static_cast<std::size_t>(raster.width) * raster.height * 3);
    in.read(reinterpret_cast<char*>(raster.rgb.data()),
            static_cast<std::streamsize>(raster.rgb.size()));
    if (!in) {
        throw std::runtime_error("short raster from pdftoppm");
    }
    return raster;
}

std::string pdfField(const std::filesystem::path& pdf, const std::string& field) {
    std::istringstream lines(commandOutput({"pdfinfo", pdf.string()}));
    std::string line;
    while (std::getline(lines, line)) {
        // The colon is part of the match, so "Page" does not find "Pages:". From "Pages:   1" the
        // search starts after the colon, skips the padding and returns "1"; a missing field or an
        // empty value gives "".
        if (line.rfind(field + ":", 0) == 0) {
            std::size_t value = line.find_first_not_of(' ', field.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return "";
}

}  // namespace y4::test
