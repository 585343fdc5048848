/*
 * Answers the booth page's sharing requests, turning the results of ShareService into JSON or a
 * status code with a short Swedish text. The handlers that take input read a body with a size
 * limit and decode it before they call the service. Registration wraps them in pageCommand with
 * the booth token, and the operator's handlers in operatorOnly inside that. They keep only a
 * reference to the service and no state between requests.
 */
#include "share/share_routes.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "gallery/gallery.h"
#include "http/answers.h"
#include "http/json_members.h"

namespace y4 {

namespace {

constexpr std::size_t linkBodyLimit = 256;

std::string_view stateName(ShareState state) {
    switch (state) {
        case ShareState::on:
            return "on";
        case ShareState::addressGone:
            return "addressGone";
        case ShareState::failed:
            return "failed";
        case ShareState::off:
            break;
    }
    return "off";
}

// The settings tab's view: the state, the settings without the password (only whether one
// is kept) and the addresses to choose from.
http::Response statusAnswer(const ShareService& share) {
    const ShareStatus status = share.status();
    const ShareSettings settings = share.settings();
    boost::json::object answer;
    answer["state"] = stateName(status.state);
    answer["text"] = status.text;
    answer["address"] = status.address;
    boost::json::object saved;
    saved["enabled"] = settings.enabled;
    saved["address"] = settings.address;
    saved["port"] = static_cast<std::int64_t>(settings.port);
    saved["wifiName"] = settings.wifiName;
    saved["wifiPasswordSet"] = !settings.wifiPassword.empty();
    answer["settings"] = std::move(saved);
    boost::json::array addresses;
    // A failed lookup of the addresses leaves the list empty; the rest of the answer still goes
    // out.
    if (auto own = share.addresses()) {
        for (const OwnAddress& a : *own) {
            addresses.push_back(
                boost::json::object{{"interface", a.interfaceName}, {"address", a.address}});
        }
    }
    answer["addresses"] = std::move(addresses);
    return http::jsonAnswer(boost::json::serialize(answer));
}

// Gives an id only from a body that decodes in full and whose id passes isSeriesId. Unknown
// members are refused, so an otherwise good body with an extra member gives none.
std::optional<std::string> seriesIdOf(std::string_view body) {
    struct LinkRequest {
        std::string id;
    };
    auto decoded = parseWhole<LinkRequest>(
        body, UnknownMembers::refuse, [](const boost::json::value& json, UnknownMembers unknown) {
            return decodeObject<LinkRequest>(
                json, unknown, "", "",
                [](ObjectReader& reader, LinkRequest& into) { return reader.text("id", into.id); });
        });
    if (!decoded || !isSeriesId(decoded->id)) {
        return std::nullopt;
    }
    return decoded->id;
}

http::Handler linkHandler(ShareService& share) {
    return [&share](http::Request& request) {
        auto body = request.readAll(linkBodyLimit);
        auto id = body ? seriesIdOf(*body) : std::nullopt;
        if (!id) {
            return http::textError(400, "Ogiltig bildserie.");
        }
        // Three outcomes are told apart: an error (no key, or a code that could not be made) is
        // answered 500, an empty optional (not listening) 409, and a link as JSON.
        auto link = share.linkFor(*id);
        if (!link) {
            return http::textError(500, "Kunde inte göra QR-koden.");
        }
        if (!*link) {
            // Turned on but not listening: say why (the address is gone, the port is taken).
            const ShareStatus status = share.status();
            // Both arms must be views; the one into status.text points at the local copy above,
            // which lives until the answer is built.
            return http::textError(
                409, status.state == ShareState::off ? sharingOff : std::string_view(status.text));
        }
        boost::json::object answer;
        answer["link"] = (*link)->link;
        answer["code"] = (*link)->code;
        answer["wifi"] = (*link)->wifi ? boost::json::value((*link)->wifi->c_str()) : nullptr;
        return http::jsonAnswer(boost::json::serialize(answer));
    };
}

http::Handler settingsHandler(ShareService& share) {
    return [&share](http::Request& request) {
        auto body = request.readAll(shareSettingsBodyLimit);
        // The failed Result is spelled out to give both arms one type; a body that could not be
        // read then ends in the same 400 as one that does not parse.
        auto change = body ? parseShareSettingsChange(*body)
                           : Result<ShareSettingsChange>(fail("Ogiltiga inställningar."));
        if (!change) {
            return http::textError(400, "Ogiltiga inställningar.");
        }
        if (auto applied = share.change(*change); !applied) {
            // Valid settings that could not be written to the computer give 500; the other failure
            // of change is a fault in the settings sent, so 400.
            const int status = applied.error().is(shareSettingsNotSaved) ? 500 : 400;
            return http::textError(status, applied.error().message);
        }
        // The listener has been opened or closed by now, so this answer already shows the outcome,
        // such as failed for a port that is taken.
        return statusAnswer(share);
    };
}

}  // namespace

void registerShareRoutes(http::Router& router, ShareService& share, const OperatorCheck& operators,
                         std::string boothToken) {
    // The operator's routes: a missing session and a foreign command look alike (403).
    auto operatorCommand = [&](http::Handler next) {
        // This lambda runs only during registration, so capturing the token by reference is
        // enough; the router keeps the handler made here, not the lambda.
        return pageCommand(boothToken, operatorOnly(operators, std::move(next), 403),
                           askForAdminCode);
    };
    router.handle("/api/share/link", pageCommand(boothToken, linkHandler(share)));
    router.handle("/api/share/status",
                  operatorCommand([&share](http::Request&) { return statusAnswer(share); }));
    router.handle("/api/share/settings", operatorCommand(settingsHandler(share)));
    router.handle("/api/share/new-links", operatorCommand([&share](http::Request&) {
                      if (auto renewed = share.renewKey(); !renewed) {
                          return http::textError(500, renewed.error().message);
                      }
                      return http::noContent();
                  }));
}

}  // namespace y4
