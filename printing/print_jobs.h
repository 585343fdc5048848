#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "guard/request_guard.h"
#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "printing/printed_jobs.h"
#include "printing/printer_selection.h"

namespace y4 {

// POST /api/print and /api/test-print: prints the posted JPEG on the chosen queue, once per
// job identifier within 24 hours; the picture waits for the print script in `tempFolder`.
http::Response printPhoto(http::Request& request, PrinterSelection& printers, PrintedJobs& printed,
                          const std::filesystem::path& tempFolder);

// Registers /api/print (a page command) and /api/test-print (the same, for the operator).
void registerPrintJobs(http::Router& router, PrinterSelection& printers, PrintedJobs& printed,
                       const OperatorCheck& operators, std::string boothToken,
                       std::filesystem::path tempFolder);

}  // namespace y4
