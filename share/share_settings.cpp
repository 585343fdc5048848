/*
 * Turns the phone-sharing settings into JSON and back, and judges whether their values fit
 * together. The saved file and the page's form share readCommonMembers and differ in the password:
 * the file's goes straight into the settings, the form's stays apart in an optional. Reading the
 * file ends with shareSettingsFault, so a record with a fault is dropped whole. Parsing the form
 * checks only the shape of the body, not the faults.
 */
#include "share/share_settings.h"

#include <boost/json/object.hpp>
#include <charconv>

#include "guard/booth_address.h"
#include "platform/own_addresses.h"

namespace y4 {

namespace {

constexpr std::size_t wifiNameLimit = 32;    // bytes of an SSID
constexpr std::size_t wifiPasswordMin = 8;   // a WPA passphrase
constexpr std::size_t wifiPasswordMax = 64;  // or a key of 64 hexadecimal digits

bool readPort(const boost::json::value& value, std::uint16_t& into) {
    std::int64_t number = 0;
    // The range is checked on the 64-bit number before the cast: 70000 would otherwise wrap to
    // 4464 and pass as a port. On failure `into` keeps its value.
    if (!readWhole(value, number) || number < 1 || number > 65535) {
        return false;
    }
    into = static_cast<std::uint16_t>(number);
    return true;
}

// The members both forms share; the password is read by each form itself.
bool readCommonMembers(ObjectReader& reader, ShareSettings& into) {
    return reader.flag("enabled", into.enabled) && reader.text("address", into.address) &&
           reader.member("port",
                         [&](const boost::json::value& v) { return readPort(v, into.port); }) &&
           reader.text("wifiName", into.wifiName);
}

}  // namespace

bool isDottedIPv4(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        std::size_t dot = text.find('.');
        // A dot must follow each of the first three numbers and none the fourth: "1.2.3" fails at
        // part 2, where no dot is found, and "1.2.3.4.5" at part 3, where one is.
        if ((part < 3) != (dot != std::string_view::npos)) {
            return false;  // three dots exactly
        }
        std::string_view number = text.substr(0, dot);
        unsigned value = 256;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // from_chars stops at the first character that is no digit, so "1a" is caught by `end`
        // falling short. "999" parses but exceeds 255, and "01" fails for its leading zero while
        // "0" passes.
        if (number.empty() || number.size() > 3 || error != std::errc{} ||
            end != number.data() + number.size() || value > 255 ||
            (number.size() > 1 && number[0] == '0')) {
            return false;
        }
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    }
    return true;
}

std::optional<std::string> shareSettingsFault(const ShareSettings& s) {
    // An address is judged even while sharing is off; only an empty one is accepted then. The form
    // is tested first, so isLoopbackAddress sees nothing but dotted IPv4 text.
    if (!s.address.empty() &&
        (!isDottedIPv4(s.address) || isLoopbackAddress(s.address) || s.address == "0.0.0.0")) {
        return "Välj en av datorns egna adresser.";
    }
    if (s.enabled && s.address.empty()) {
        return "Välj adressen som mobilerna når fotobåset på.";
    }
    if (s.port == boothPort) {
        return "Porten " + std::to_string(boothPort) + " är fotobåsets egen. Välj en annan port.";
    }
    // size() counts bytes: "å" takes two in UTF-8, so 16 of them fill the limit.
    if (s.wifiName.size() > wifiNameLimit) {
        return "Wifinätets namn får vara högst 32 byte.";
    }
    if (!s.wifiPassword.empty() &&
        (s.wifiPassword.size() < wifiPasswordMin || s.wifiPassword.size() > wifiPasswordMax)) {
        return "Wifilösenordet ska ha 8 till 64 tecken.";
    }
    if (s.wifiName.empty() && !s.wifiPassword.empty()) {
        return "Ange wifinätets namn till lösenordet.";
    }
    return std::nullopt;
}

boost::json::value shareSettingsFileJson(const ShareSettings& s) {
    boost::json::object object;
    object["enabled"] = s.enabled;
    object["address"] = s.address;
    object["port"] = static_cast<std::int64_t>(s.port);
    object["wifiName"] = s.wifiName;
    object["wifiPassword"] = s.wifiPassword;
    return object;
}

std::optional<ShareSettings> shareSettingsFromFile(const boost::json::value& json) {
    auto decoded = decodeObject<ShareSettings>(
        json, UnknownMembers::ignore, "", "", [](ObjectReader& reader, ShareSettings& into) {
            return readCommonMembers(reader, into) &&
                   reader.text("wifiPassword", into.wifiPassword);
        });
    // The texts passed above are empty because the reason is discarded here: a malformed record
    // and a faulty one both give none.
    if (!decoded || shareSettingsFault(*decoded)) {
        return std::nullopt;
    }
    return *decoded;
}

Result<ShareSettingsChange> parseShareSettingsChange(std::string_view body) {
    return parseWhole<ShareSettingsChange>(
        body, UnknownMembers::refuse, [](const boost::json::value& json, UnknownMembers unknown) {
            return decodeObject<ShareSettingsChange>(
                json, unknown, "Ogiltiga inställningar.", "Ogiltiga inställningar.",
                [](ObjectReader& reader, ShareSettingsChange& into) {
                    // Nothing here fills settings.wifiPassword, even when a password was sent.
                    // Name and password can be judged together only after the caller has merged
                    // the optional into the settings.
                    return readCommonMembers(reader, into.settings) &&
                           reader.member("wifiPassword", [&](const boost::json::value& v) {
                               std::string password;
                               if (!readText(v, password)) {
                                   return false;
                               }
                               into.wifiPassword = std::move(password);
                               return true;
                           });
                });
        });
}

}  // namespace y4
