/*
 * Encodes bytes with libqrencode and writes the modules as one SVG string, a white square with a
 * single black path on it. The library's code object is owned by a unique_ptr, so the failing
 * return needs no release of its own.
 */
#include "share/qr_code.h"

#include <qrencode.h>

#include <memory>

namespace y4 {

namespace {

constexpr int quietZone = 4;

struct FreeCode {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

// One path of horizontal runs of dark modules: short, and free of seams between modules.
std::string darkModules(const QRcode& code) {
    std::string path;
    for (int y = 0; y < code.width; ++y) {
        const unsigned char* row = code.data + static_cast<std::ptrdiff_t>(y) * code.width;
        for (int x = 0; x < code.width;) {
            // Bit 0 of a libqrencode module byte is its colour, 1 for dark; the higher bits
            // describe the module's role and are masked off.
            if ((row[x] & 1) == 0) {
                ++x;
                continue;
            }
            int run = 1;
            while (x + run < code.width && (row[x + run] & 1) != 0) {
                ++run;
            }
            // Dark modules 0 to 2 of row 0 give M4 4h3v1h-3z, a rectangle three wide and one high,
            // shifted by the quiet zone.
            path += "M" + std::to_string(x + quietZone) + " " + std::to_string(y + quietZone) +
                    "h" + std::to_string(run) + "v1h-" + std::to_string(run) + "z";
            x += run;
        }
    }
    return path;
}

}  // namespace

Result<std::string> qrCodeSvg(std::string_view text) {
    // Byte mode keeps every character as it is (the Wi-Fi text may hold any UTF-8).
    std::unique_ptr<QRcode, FreeCode> code(
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
    if (!code) {
        return fail("QR-koden kunde inte göras");
    }
    // The margin counts on both sides: a 21-module code gives a side of 29.
    const std::string side = std::to_string(code->width + 2 * quietZone);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + side + " " + side +
           "\" width=\"" + side + "\" height=\"" + side +
           "\" shape-rendering=\"crispEdges\"><rect width=\"" + side + "\" height=\"" + side +
           "\" fill=\"#fff\"/><path fill=\"#000\" d=\"" + darkModules(*code) + "\"/></svg>";
}

}  // namespace y4
