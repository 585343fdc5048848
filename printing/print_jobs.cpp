/*
 * Takes a posted picture through to the print script and answers the page with the outcome. A
 * request passes the identifier and queue checks, then its picture is read and stored in a
 * temporary file, its job is entered in the shared record, and the script runs. The record and the
 * printer selection are shared between requests and captured by reference, so both must outlive
 * the router's handlers.
 */
#include "printing/print_jobs.h"
#include "platform/platform_texts.h"

#include "guard/request_guard.h"
#include "http/answers.h"
#include "photo/posted_photo.h"
#include "printing/printer_status.h"
#include "printing/temp_photo.h"

namespace y4 {

namespace {

constexpr std::string_view printRefused = "Otillåten utskriftsbegäran.";
constexpr std::string_view tempNotCreated = "Kunde inte skapa temporär bild.";
constexpr std::string_view pictureNotSaved = "Kunde inte spara bilden.";
constexpr std::string_view alreadySent = platformTexts.printAlreadySent;
constexpr std::string_view notConfirmed = platformTexts.printUnconfirmed;

// A job identifier as the page draws it: 36 lower-case hexadecimal digits and hyphens.
bool validJob(std::string_view job) {
    // Only the length and the characters are checked; the hyphens may stand anywhere.
    return job.size() == 36 && job.find_first_not_of("0123456789abcdef-") == std::string_view::npos;
}

}  // namespace

http::Response printPhoto(http::Request& request, PrinterSelection& printers, PrintedJobs& printed,
                          const std::filesystem::path& tempFolder) {
    std::string job(request.header("X-Y4-Job").value_or(""));
    std::string queue = request.queryValue("queue").value_or("");
    // These checks come before the body is read, so a request without a usable printer costs no
    // picture decoding or file.
    if (!validJob(job) || queue.empty() || queue.size() > queueNameLimit ||
        !printers.permits(queue)) {
        return http::textError(400, choosePrinterFirst);
    }
    auto picture = readPhoto(request);
    if (!picture) {
        return std::move(picture.error());
    }
    auto photo = TempPhoto::create(tempFolder);
    if (!photo) {
        return http::textError(500, tempNotCreated);
    }
    // From here on the file is removed when `photo` goes, whatever the answer.
    if (!photo->write(*picture)) {
        return http::textError(500, pictureNotSaved);
    }
    // The job is entered after the picture is stored, so a failed upload does not use up its
    // identifier, and before the script starts, so a simultaneous repeat cannot print twice.
    if (!printed.enter(job)) {
        return http::textError(409, alreadySent);
    }
    ShellOutcome outcome = shell(printers.script, "print", queue, photo->path().string());
    if (!outcome.status) {
        // The job stays entered here: the script may have handed the picture over before it failed
        // or was killed, and a repeat could print a second copy.
        return http::textError(502, notConfirmed);
    }
    // The spooler's number lets the page follow the job until it is on paper.
    if (auto spoolerId = spooledJobId(outcome.output)) {
        // Without a number in the output the print still counts as done, but the job cannot be
        // matched with the spooler's list later.
        printed.spooled(job, queue, *spoolerId);
    }
    return http::noContent();
}

void registerPrintJobs(http::Router& router, PrinterSelection& printers, PrintedJobs& printed,
                       const OperatorCheck& operators, std::string boothToken,
                       std::filesystem::path tempFolder) {
    // Both routes use this one handler and the same record, so an identifier used on one is
    // refused on the other as well.
    auto print = pageCommand(
        std::move(boothToken),
        [&printers, &printed, tempFolder = std::move(tempFolder)](http::Request& request) {
            return printPhoto(request, printers, printed, tempFolder);
        },
        printRefused);
    router.handle("/api/print", print);
    router.handle("/api/test-print", operatorOnly(operators, print));
}

}  // namespace y4
