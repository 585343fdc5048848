#pragma once

#include <string>

#include "guard/request_guard.h"
#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "printing/printed_jobs.h"
#include "printing/printer_selection.h"
#include "printing/status_reader.h"

namespace y4 {

// GET /api/printer-status: the chosen queue's state as JSON with a Swedish text for a person,
// and the state of the booth's jobs on it. The script runs at most once per second (`reader`);
// a script that fails or hangs answers "Skrivarens status är okänd.".
http::Response printerStatus(http::Request& request, PrinterSelection& printers,
                             PrintedJobs& printed, StatusReader& reader);

// POST /api/printer-resume: enables the chosen queue again so that its waiting jobs print.
http::Response resumePrinter(http::Request& request, PrinterSelection& printers);

// Registers /api/printer-status (like the printer list: no token needed) and
// /api/printer-resume (an operator's page command).
void registerPrinterStatus(http::Router& router, PrinterSelection& printers, PrintedJobs& printed,
                           StatusReader& reader, const OperatorCheck& admin,
                           std::string boothToken);

}  // namespace y4
