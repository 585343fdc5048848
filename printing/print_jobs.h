#pragma once

#include <string>
#include <string_view>

#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "printing/printed_jobs.h"
#include "printing/printer_selection.h"

namespace y4 {

// POST /api/print and /api/test-print (the latter behind the administrator filter): prints
// the posted JPEG on the chosen queue, once per job identifier within 24 hours.
http::Response printPhoto(http::Request& request, std::string_view boothToken,
                          printerSelection& printers, PrintedJobs& printed);

// Registers /api/print and /api/test-print.
void registerPrintJobs(http::Router& router, printerSelection& printers, PrintedJobs& printed,
                       std::string boothToken);

}  // namespace y4
