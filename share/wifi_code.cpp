/*
 * Builds the text of a Wi-Fi QR code, choosing the open-network form when the password is empty.
 */
#include "share/wifi_code.h"

namespace y4 {

namespace {

std::string escaped(std::string_view field) {
    std::string out;
    for (char c : field) {
        // "Bar;1" becomes "Bar\;1"; unescaped, the semicolon would end the field early.
        if (c == '\\' || c == ';' || c == ',' || c == ':' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string wifiCodeText(std::string_view name, std::string_view password) {
    if (password.empty()) {
        return "WIFI:T:nopass;S:" + escaped(name) + ";;";
    }
    return "WIFI:T:WPA;S:" + escaped(name) + ";P:" + escaped(password) + ";;";
}

}  // namespace y4
