#pragma once

#include <string>
#include <string_view>

#include "guard/request_guard.h"
#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "printing/printer_selection.h"

namespace y4 {

// GET /api/printers: the usable queues; guests see only the chosen one, the administrator
// all of them (and a request to choose when the saved choice is not among them).
http::Response listPrinters(http::Request& request, PrinterSelection& printers,
                            const OperatorCheck& admin);

// POST /api/printer-selection with {"queue": name}, for the operator.
http::Response choosePrinter(http::Request& request, PrinterSelection& printers);

// Registers /api/printers and /api/printer-selection (an operator's page command).
void registerPrinterSelection(http::Router& router, PrinterSelection& printers,
                              const OperatorCheck& admin, std::string boothToken);

}  // namespace y4
