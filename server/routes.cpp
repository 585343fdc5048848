#include "admin/admin.h"
#include "admin/booth_preferences.h"
#include "config/config_files.h"
#include "gallery/photo_intake.h"
#include "guard/request_guard.h"
#include "printing/print_jobs.h"
#include "printing/selection_routes.h"
#include "printing/status_routes.h"
#include "server/booth_lights.h"
#include "server/edge_ready.h"
#include "server/serve_booth.h"
#include "server/web_assets.h"
#include "share/share_routes.h"
#include "sheet/sheet_routes.h"

namespace y4 {

void registerRoutes(http::Router& router, Booth& booth) {
    router.handle("/", webFiles(pageFiles()));
    registerAdminRoutes(router, booth.admin, booth.token);
    registerPreferencesFile(router, booth.admin, booth.token,
                            configFile(booth.folders, settingsFileName));
    registerSheetSaving(router, booth.token, picturesIn(booth.folders));
    registerSheetDesign(router, booth.admin, booth.token, sheetFilesIn(booth.folders));
    registerPrinterSelection(router, booth.printers, booth.admin, booth.token);
    registerPrintJobs(router, booth.printers, booth.printedJobs, booth.admin, booth.token,
                      booth.folders.temp);
    registerPrinterStatus(router, booth.printers, booth.printedJobs, booth.printerStatus,
                          booth.admin, booth.token);
    booth.gallery.registerRoutes(router);
    registerShareRoutes(router, booth.share, booth.admin, booth.token);
    registerBoothLights(router, booth);
    registerEdgeReady(router, currentEdgeStartup(), booth.token);
}

http::Handler boothHandler(http::Router& router) {
    // The router is captured by reference and must live as long as the returned handler can be
    // called.
    return frontHandler([&router](http::Request& request) { return router.serve(request); });
}

}  // namespace y4
