#pragma once

#include <string>
#include <string_view>

namespace y4 {

// The text of the standard Wi-Fi QR code that joins a phone to the network `name`:
// "WIFI:T:WPA;S:<name>;P:<password>;;", or with T:nopass and no password for an open
// network. Backslash, semicolon, comma, colon and double quote in the name and the password
// are escaped with a backslash.
std::string wifiCodeText(std::string_view name, std::string_view password);

}  // namespace y4
