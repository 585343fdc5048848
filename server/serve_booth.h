#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "admin/admin.h"
#include "display/display_selection.h"
#include "gallery/gallery.h"
#include "http/router.h"
#include "http/server.h"
#include "lights/lights_controller.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/folders.h"
#include "platform/platform_texts.h"
#include "platform/quit_signal.h"
#include "platform/service_manager.h"
#include "platform/settings.h"
#include "printing/printed_jobs.h"
#include "printing/printer_selection.h"
#include "printing/status_reader.h"
#include "share/share_service.h"

namespace y4 {

// Everything the route registrations share, created once by `serveBooth`.
struct Booth {
    // Takes the lights and the user's folders from the composition (the printer choice, the
    // settings, the gallery and the print jobs keep their files there), wires the
    // administrator exit to the quit signal; every part keeps time by `clock`.
    Booth(std::string token, std::string adminCode, std::shared_ptr<LightsController> lights,
          UserFolders folders, const Clock& clock = systemClock());
    Booth(const Booth&) = delete;
    Booth& operator=(const Booth&) = delete;

    std::string token;
    UserFolders folders;
    QuitSignal quit;
    // The administrator session: operator routes are registered behind it.
    AdminAccess admin;
    // The chosen printer queue and the queues listed in this run.
    PrinterSelection printers;
    // Print jobs accepted in the last 24 hours.
    PrintedJobs printedJobs;
    // The chosen queue's state, read at most once per second.
    StatusReader printerStatus;
    // The photo gallery in the Pictures folder, for the page and the operator.
    PhotoGallery gallery;
    // The remembered lights and their connection workers; none where the system has no
    // lights service (Windows).
    std::shared_ptr<LightsController> lights;
    // The share listener for the guests' phones (off until the operator turns it on); it
    // reads the gallery, so it goes first.
    ShareService share;
};

// The Pictures folder that `folders` name, looked up on every use.
PicturesSource picturesIn(UserFolders folders);

// Registers every route of the service on `router`.
void registerRoutes(http::Router& router, Booth& booth);

// The whole front of the service: host check and common headers, then the router (each
// route carries its own guards).
http::Handler boothHandler(http::Router& router);

// The text shown when the booth's port cannot be taken.
inline constexpr std::string_view portTakenMessage = platformTexts.portTaken;

// Runs the booth with the settings read at start-up: serves, shows the display, shuts
// down; tells `manager` when it is ready, that it lives, and when it stops. Fails with the
// text to show.
Result<> serveBooth(const BoothSettings& settings, DisplayChoice display,
                    const ServiceManager& manager = {});

}  // namespace y4
