/*
 * Serves the list of printers and takes the operator's choice of one. Listing runs the list script
 * through the shared selection, then cuts the answer down to what the caller may see. Choosing
 * reads a small JSON body and hands the name to the selection, which accepts names from its latest
 * listing, so the page must list before it chooses. The handlers keep references to the selection,
 * which must outlive them.
 */
#include "printing/selection_routes.h"

#include <boost/json.hpp>

#include "guard/request_guard.h"
#include "http/answers.h"

namespace y4 {

namespace {

constexpr std::size_t selectionBodyLimit = 1024;

constexpr std::string_view choiceNotSaved = "Kunde inte spara vald skrivare. Hämta skrivarna igen.";

std::string jsonArray(const std::vector<std::string>& names) {
    boost::json::array array;
    for (const auto& name : names) {
        array.emplace_back(name);
    }
    return boost::json::serialize(array);
}

// The queue member of a choice: one JSON object, read no further than its end.
std::optional<std::string> chosenQueue(std::string_view body) {
    boost::json::stream_parser parser;
    boost::system::error_code ec;
    // write_some stops where the first value ends, so whatever follows is ignored: {"queue":"A"}
    // xyz still chooses A.
    parser.write_some(body.data(), body.size(), ec);
    if (!ec && !parser.done()) {
        // An object cut off in the middle turns into an error here.
        parser.finish(ec);  // a value that only the end of the body completes
    }
    if (ec) {
        return std::nullopt;
    }
    boost::json::value value = parser.release();
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto& object = value.get_object();
    auto queue = object.find("queue");
    if (queue == object.end()) {
        // A missing member gives an empty name, which save refuses with 409, whereas a queue of
        // another type gives 400.
        return std::string();
    }
    if (!queue->value().is_string()) {
        return std::nullopt;
    }
    return std::string(queue->value().get_string());
}

}  // namespace

http::Response listPrinters(http::Request& request, PrinterSelection& printers,
                            const OperatorCheck& admin) {
    if (request.method() != "GET") {
        http::Response refused = http::textError(405, "GET krävs.");
        refused.headers.set("Allow", "GET");
        return refused;
    }
    auto names = printers.queues();
    if (!names) {
        return http::textError(503, names.error().message);
    }
    // The selection puts the chosen queue first when it was listed, so testing the first name
    // tells whether the choice can be used.
    const bool usable = !names->empty() && printers.permits(names->front());
    bool selectPrinter = false;
    if (!admin.allowed(request)) {
        // Guests get the chosen queue or an empty list, never the names of other printers.
        names->resize(usable ? 1 : 0);
    } else {
        // The header is for a list that has queues but not the chosen one: with "B" saved and "A"
        // and "C" listed, the administrator is asked to choose again.
        selectPrinter = !names->empty() && !usable;
    }
    http::Response answer = http::jsonAnswer(jsonArray(*names));
    if (selectPrinter) {
        answer.headers.set("X-Y4-Select-Printer", "1");
    }
    return answer;
}

http::Response choosePrinter(http::Request& request, PrinterSelection& printers) {
    auto body = request.readAll(selectionBodyLimit);
    if (!body) {
        return http::textError(400, choosePrinterFirst);
    }
    auto queue = chosenQueue(*body);
    if (!queue || queue->size() > queueNameLimit) {
        // Unreadable or oversized bodies, bad JSON and overlong names share one answer, and the
        // selection is not touched.
        return http::textError(400, choosePrinterFirst);
    }
    // save fails both for a queue outside the latest listing and for a file that cannot be
    // written; the one text covers both and asks for a new listing.
    if (!printers.save(*queue)) {
        return http::textError(409, choiceNotSaved);
    }
    return http::noContent();
}

void registerPrinterSelection(http::Router& router, PrinterSelection& printers,
                              const OperatorCheck& admin, std::string boothToken) {
    router.handle("/api/printers", [&printers, &admin](http::Request& request) {
        return listPrinters(request, printers, admin);
    });
    // The choice changes what everyone prints on, so the page command is wrapped in the operator
    // check; the listing route has no wrapper because its handler asks that check itself.
    router.handle(
        "/api/printer-selection",
        operatorOnly(admin, pageCommand(std::move(boothToken), [&printers](http::Request& request) {
                         return choosePrinter(request, printers);
                     })));
}

}  // namespace y4
