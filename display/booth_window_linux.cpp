// The booth window of the window child: an undecorated GTK window over the primary monitor
// with a plum loading label above a WebKit web view that shows the booth page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "display/booth_window_linux.h"
#include "display/page_address.h"
#include "display/window_keys.h"
#include "display/window_paint.h"
#include "display/window_paint_linux.h"
#include "platform/error.h"
#include "platform/folders.h"
#include "platform/platform_texts.h"
#include "platform/quit_signal.h"

namespace y4 {

namespace {

constexpr const char* windowTitle = "Y4 Ruzodir";
constexpr const char* loadingText = "Startar Y4 Ruzodir…";
constexpr const char* retryText = "Försöker öppna fotobåset igen…";
constexpr std::string_view noAnswerAfterReload = platformTexts.windowSilentAfterReload;
constexpr const char* hostChannel = "y4host";
// Counted from the first load. A page that stays silent is loaded again after 8.5 seconds and
// given up 7 seconds later, 15.5 seconds in all.
constexpr guint firstReadinessMs = 8500;
constexpr guint reloadReadinessMs = 7000;
constexpr guint probeEveryMs = 650;
constexpr guint stopLookEveryMs = 50;

// The page reaches its host as on the other system: `window.chrome.webview.postMessage`.
constexpr const char* hostObjectScript = R"(
(() => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.y4host;
  if (!channel) return;
  const webview = Object.freeze({
    postMessage(message) { channel.postMessage(message); },
    addEventListener() {},
    removeEventListener() {},
  });
  window.chrome = window.chrome || {};
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
})();
)";

constexpr const char* windowStyle = R"(
#y4-loading { background-color: #360034; }
#y4-loading label { color: #ffffff; font-weight: 600; font-size: 27px; }
window.y4-booth { background-color: #360034; }
)";

// Everything of one window; owned by the thread that runs the GTK main loop.
struct BoothWindow {
    std::string address;
    QuitSignal* stop = nullptr;
    // The descriptor that receives the ready line, written once when the page has reported itself.
    int readyOutput = -1;
    const WindowSettings* settings = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* loading = nullptr;  // the plum cover with the label
    GtkWidget* label = nullptr;
    WebKitWebView* view = nullptr;
    // Set when the window is up and the page is about to load; until then ready and error messages
    // have no effect.
    bool embedded = false;
    bool ready = false;
    // The one second attempt has been used; the next failure closes the window.
    bool retried = false;
    // Set once and never taken back. Callbacks look at it before they touch the widgets, which are
    // gone or going by then.
    bool closing = false;
    // Read after the main loop has ended; empty means that the window closed without an error.
    std::optional<Error> failure;
    paintProbe probe;
    // For all three timers 0 means that none is pending. A callback that ends its own timer by its
    // return value must set the id to 0 itself, or endTimer would later remove a source that no
    // longer exists.
    guint readinessTimer = 0;
    guint probeTimer = 0;
    guint stopTimer = 0;
    // Hardware codes of the keys held down, by which a repeated press is told from a first one.
    std::set<guint16> keysDown;
};

void endTimer(guint& id) {
    if (id != 0) {
        g_source_remove(id);
        id = 0;
    }
}

// The flag is set before the widget is destroyed, because that calls onDestroy at once, inside
// this function. A second call returns early, so the window is destroyed only once.
void closeWindow(BoothWindow& w) {
    if (w.closing) {
        return;
    }
    w.closing = true;
    endTimer(w.readinessTimer);
    endTimer(w.probeTimer);
    endTimer(w.stopTimer);
    gtk_widget_destroy(w.window);
}

void failAndClose(BoothWindow& w, std::string message) {
    w.failure = Error{std::move(message)};
    closeWindow(w);
}

// The primary monitor, else the first one.
GdkRectangle primaryMonitorArea() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    // Used when the display names no monitor at all.
    GdkRectangle area{0, 0, 1280, 800};
    if (monitor != nullptr) {
        gdk_monitor_get_geometry(monitor, &area);
    }
    return area;
}

// Without a window manager full screen does nothing: the window is placed and sized itself.
void coverPrimaryMonitor(BoothWindow& w) {
    GdkRectangle area = primaryMonitorArea();
    gtk_window_move(GTK_WINDOW(w.window), area.x, area.y);
    gtk_window_resize(GTK_WINDOW(w.window), area.width, area.height);
}

// Connected to two signals of the screen, so one change may call it twice; placing the window
// again gives the same result.
void onMonitorsChanged(GdkScreen*, gpointer data) {
    auto& w = *static_cast<BoothWindow*>(data);
    if (!w.closing) {
        coverPrimaryMonitor(w);
    }
}

void openAdminDialog(BoothWindow& w) {
    if (w.ready && !w.closing) {
        // The `?.` makes this do nothing on a page that has no Y4Admin object.
        webkit_web_view_evaluate_javascript(w.view, "window.Y4Admin?.open()", -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
}

// Navigates to the page again. A load of the same document with only a fragment added would
// merely scroll, so the page is reloaded then; it keeps its token in its session storage.
void navigateAgain(BoothWindow& w) {
    const gchar* current = webkit_web_view_get_uri(w.view);
    std::string_view shown = current != nullptr ? current : "";
    std::string_view wanted = w.address;
    // Compares the parts before `#`: "page" and "page#token" count as the same document and are
    // reloaded. Text without `#` is compared whole, since find() then gives npos. A view that
    // shows nothing yet gets a full load.
    auto withoutFragment = [](std::string_view text) { return text.substr(0, text.find('#')); };
    if (!shown.empty() && withoutFragment(shown) == withoutFragment(wanted)) {
        webkit_web_view_reload(w.view);
    } else {
        webkit_web_view_load_uri(w.view, w.address.c_str());
    }
}

// Declared ahead because retryStep starts this timer and the timer calls retryStep.
gboolean onReadinessTimeout(gpointer data);

// Reached from the readiness timer and from the page's load error. The first call reloads, the
// second gives up. With an error after 2 seconds the page has until second 9; another error during
// the reload closes the window at once.
void retryStep(BoothWindow& w) {
    if (w.ready || !w.embedded || w.closing) {
        return;
    }
    if (w.retried) {
        failAndClose(w, std::string(noAnswerAfterReload));
        return;
    }
    w.retried = true;
    gtk_label_set_text(GTK_LABEL(w.label), retryText);
    navigateAgain(w);
    // After a load error the first timer is still pending. Left running, it would count as the
    // second failure and cut the time of the reload short.
    endTimer(w.readinessTimer);
    w.readinessTimer = g_timeout_add(reloadReadinessMs, onReadinessTimeout, &w);
}

gboolean onReadinessTimeout(gpointer data) {
    auto& w = *static_cast<BoothWindow*>(data);
    // Cleared before retryStep, which may store the id of a new timer here; clearing it afterwards
    // would lose that id.
    w.readinessTimer = 0;
    retryStep(w);
    return G_SOURCE_REMOVE;
}

gboolean onProbeTick(gpointer data) {
    auto& w = *static_cast<BoothWindow*>(data);
    if (!w.ready || w.closing) {
        w.probeTimer = 0;
        return G_SOURCE_REMOVE;
    }
    // Each tick hands the header's current paint to the probe, which decides whether to look
    // again, to stop content or to report a white window.
    switch (w.probe.tick(visibleHeaderPaint(GTK_WINDOW(w.window)))) {
        case paintProbe::Next::goOn:
            return G_SOURCE_CONTINUE;
        case paintProbe::Next::stop:
            w.probeTimer = 0;
            return G_SOURCE_REMOVE;
        case paintProbe::Next::whiteWindow:
            // Cleared first, so that closeWindow leaves this running timer to end by its return
            // value.
            w.probeTimer = 0;
            failAndClose(w, std::string(whiteWindowMessage));
            return G_SOURCE_REMOVE;
    }
    return G_SOURCE_REMOVE;
}

// A second ready message changes nothing, so the cover is removed and the ready line written only
// once.
void pageReady(BoothWindow& w) {
    if (!w.embedded || w.ready || w.closing) {
        return;
    }
    w.ready = true;
    endTimer(w.readinessTimer);
    // Removed, not hidden: a hidden overlay child keeps its input window until the next
    // layout and swallows the clicks that come before it; removal ends it at once, so the
    // page takes every click after the ready line.
    gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(w.loading)), w.loading);
    // Removing the cover from the overlay gave up the widgets, so the pointers must not be used
    // again. retryStep, which writes to the label, returns early once `ready` is set.
    w.loading = nullptr;
    w.label = nullptr;
    if (usesNormalPalette()) {
        w.probeTimer = g_timeout_add(probeEveryMs, onProbeTick, &w);
    }
    // The cover is gone, so keys are sent to the page from here on.
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
    // Written last, when clicks and keys already reach the page. The length leaves out the closing
    // null character: 9 bytes of 10.
    static constexpr char line[] = "Y4-READY\n";
    (void)!::write(w.readyOutput, line, sizeof line - 1);
}

// The page's messages are acted on from the main loop, never inside WebKit's own call.
struct PostedMessage {
    // Not owned. The message itself belongs to the idle callback, which deletes it after use.
    BoothWindow* window;
    bool ready;
};

gboolean onPostedMessage(gpointer data) {
    auto* message = static_cast<PostedMessage*>(data);
    // The window may have begun to close since the message was posted; both functions check for
    // that themselves.
    if (message->ready) {
        pageReady(*message->window);
    } else {
        retryStep(*message->window);
    }
    delete message;
    return G_SOURCE_REMOVE;
}

void onHostMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Messages that are not strings are dropped, and so is any text other than the two below.
    if (!jsc_value_is_string(value)) {
        return;
    }
    gchar* text = jsc_value_to_string(value);
    std::string_view message = text != nullptr ? text : "";
    if (message == "y4-booth-ready" || message == "y4-booth-load-error") {
        g_idle_add(onPostedMessage,
                   new PostedMessage{static_cast<BoothWindow*>(data), message == "y4-booth-ready"});
    }
    // `message` points into this text, so it is freed last; the posted copy keeps just a flag.
    g_free(text);
}

gboolean onIdleAdmin(gpointer data) {
    openAdminDialog(*static_cast<BoothWindow*>(data));
    return G_SOURCE_REMOVE;
}

KeyPress keyPressOf(const GdkEventKey& event, bool repeat) {
    KeyPress press;
    press.ctrl = (event.state & GDK_CONTROL_MASK) != 0;
    press.alt = (event.state & GDK_MOD1_MASK) != 0;
    press.repeat = repeat;
    // Makes the letter independent of Shift and Caps Lock: both q and Q lie 16 after A and give
    // 'Q'.
    guint upper = gdk_keyval_to_upper(event.keyval);
    switch (event.keyval) {
        case GDK_KEY_F4:
            press.key = WindowKey::f4;
            break;
        case GDK_KEY_F5:
            press.key = WindowKey::f5;
            break;
        case GDK_KEY_F11:
            press.key = WindowKey::f11;
            break;
        case GDK_KEY_F12:
            press.key = WindowKey::f12;
            break;
        default:
            if (upper >= GDK_KEY_A && upper <= GDK_KEY_Z) {
                press.key = WindowKey::letter;
                press.letter = static_cast<char>('A' + (upper - GDK_KEY_A));
            }
    }
    return press;
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto& w = *static_cast<BoothWindow*>(data);
    // insert() reports false for a code already in the set. Press, press, release, press therefore
    // gives first, repeat, first.
    bool repeat = !w.keysDown.insert(event->hardware_keycode).second;
    switch (decideKey(keyPressOf(*event, repeat))) {
        case KeyAction::passOn:
            return FALSE;
        // TRUE ends the handling here, so the web view does not get the key; FALSE lets it
        // through.
        case KeyAction::swallow:
            return TRUE;
        case KeyAction::adminRequest:
            g_idle_add(onIdleAdmin, &w);
            return TRUE;
    }
    return FALSE;
}

gboolean onKeyRelease(GtkWidget*, GdkEventKey* event, gpointer data) {
    static_cast<BoothWindow*>(data)->keysDown.erase(event->hardware_keycode);
    return FALSE;
}

// A close request of the window manager never closes the booth; it asks for the operator.
gboolean onDeleteRequest(GtkWidget*, GdkEvent*, gpointer data) {
    g_idle_add(onIdleAdmin, data);
    // FALSE would let GTK go on to its default, which destroys the window.
    return TRUE;
}

void onDestroy(GtkWidget*, gpointer data) {
    auto& w = *static_cast<BoothWindow*>(data);
    w.closing = true;
    // Ends the loop in displayBoothWindow, which then reads the outcome.
    gtk_main_quit();
}

// The quit signal is raised outside GTK, so the main loop looks for it, about every 50 ms.
gboolean onStopLook(gpointer data) {
    auto& w = *static_cast<BoothWindow*>(data);
    if (w.stop->raised()) {
        w.stopTimer = 0;
        closeWindow(w);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       gpointer) {
    return TRUE;  // no menu at all
}

// The booth page may use the camera; nothing else is granted, and no other page gets it.
gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    const gchar* uri = webkit_web_view_get_uri(view);
    bool boothPage = uri != nullptr && onBoothOrigin(uri);
    bool camera = false;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Video alone passes. A request for camera and microphone together is denied as a whole.
        camera = webkit_user_media_permission_is_for_video_device(media) &&
                 !webkit_user_media_permission_is_for_audio_device(media) &&
                 !webkit_user_media_permission_is_for_display_device(media);
    }
    if (boothPage && camera) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    // Tells WebKit that the request has been decided here.
    return TRUE;
}

WebKitSettings* viewSettings(const WindowSettings& window) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(settings, window.mockCamera);
    // Otherwise WebKit's own policy stays in force.
    if (window.disableGpu) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    return settings;
}

WebKitWebView* createView(BoothWindow& w, const std::filesystem::path& dataDir) {
    std::string data = dataDir.string();
    std::string cache = (dataDir / "Cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the channel is registered, so that no message comes without a handler. The
    // name after `::` must equal hostChannel and the name used in hostObjectScript.
    g_signal_connect(content, "script-message-received::y4host", G_CALLBACK(onHostMessage), &w);
    webkit_user_content_manager_register_script_message_handler(content, hostChannel);
    // Runs before the page's own scripts, which therefore find the host object from the start.
    // Frames inside the page do not get it.
    WebKitUserScript* script =
        webkit_user_script_new(hostObjectScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    WebKitSettings* settings = viewSettings(*w.settings);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, "settings", settings,
                                              nullptr));
    // The view holds its own references to these three, so the ones from their creation are given
    // back.
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);
    g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);
    return view;
}

void applyStyle() {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, windowStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// The window with its loading cover in front of the web view.
void buildWindow(BoothWindow& w, const std::filesystem::path& dataDir) {
    applyStyle();
    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(w.window);
    gtk_window_set_title(window, windowTitle);
    gtk_window_set_decorated(window, FALSE);
    gtk_style_context_add_class(gtk_widget_get_style_context(w.window), "y4-booth");
    GdkRectangle area = primaryMonitorArea();
    gtk_window_set_default_size(window, area.width, area.height);

    GtkWidget* overlay = gtk_overlay_new();
    w.view = createView(w, dataDir);
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(w.view));
    w.loading = gtk_event_box_new();
    gtk_widget_set_name(w.loading, "y4-loading");
    w.label = gtk_label_new(loadingText);
    gtk_label_set_justify(GTK_LABEL(w.label), GTK_JUSTIFY_CENTER);
    gtk_container_add(GTK_CONTAINER(w.loading), w.label);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), w.loading);
    gtk_container_add(GTK_CONTAINER(w.window), overlay);

    g_signal_connect(w.window, "destroy", G_CALLBACK(onDestroy), &w);
    g_signal_connect(w.window, "delete-event", G_CALLBACK(onDeleteRequest), &w);
    g_signal_connect(w.window, "key-press-event", G_CALLBACK(onKeyPress), &w);
    g_signal_connect(w.window, "key-release-event", G_CALLBACK(onKeyRelease), &w);
    GdkScreen* screen = gtk_widget_get_screen(w.window);
    // The screen outlives the window, and these handlers keep the address of `w`;
    // displayBoothWindow must disconnect them before `w` goes.
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(onMonitorsChanged), &w);
    g_signal_connect(screen, "size-changed", G_CALLBACK(onMonitorsChanged), &w);
}

void showWindow(BoothWindow& w) {
    coverPrimaryMonitor(w);
    gtk_widget_show_all(w.window);
    // Comes after the plain placing, which remains in effect where no window manager acts on this
    // request.
    gtk_window_fullscreen(GTK_WINDOW(w.window));
    gtk_window_present(GTK_WINDOW(w.window));
    // The label is painted before the page starts loading behind it.
    while (gtk_events_pending()) {
        gtk_main_iteration_do(FALSE);
    }
}

Result<std::filesystem::path> browserDataDir(const std::optional<std::filesystem::path>& local) {
    if (!local) {
        return fail("Kunde inte hitta mappen för lokala data (XDG_DATA_HOME eller HOME).");
    }
    std::filesystem::path dir = *local / "Y4 Ruzuvar" / "WebView";
    Y4_TRY(createPrivateDirs(dir));
    return dir;
}

}  // namespace

WindowSettings WindowSettings::fromEnvironment() {
    const char* arguments = std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
    const char* mockCamera = std::getenv("Y4_WINDOW_MOCK_CAMERA");
    WindowSettings settings;
    settings.disableGpu =
        arguments != nullptr && std::strstr(arguments, "--disable-gpu") != nullptr;
    // Only the exact value 1 turns the mock camera on; "true" or "0" leave it off.
    settings.mockCamera = mockCamera != nullptr && std::string_view(mockCamera) == "1";
    settings.localData = UserFolders::fromEnvironment().localData;
    return settings;
}

Result<> displayBoothWindow(const std::string& pageAddress, QuitSignal& stop, int readyOutput,
                            const WindowSettings& settings) {
    // Unlike gtk_init, this returns on a missing display instead of ending the process, so the
    // caller gets an error.
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("Kunde inte ansluta till skärmen.");
    }
    // Done before any widget exists, so a failure here leaves nothing to take down.
    auto dataDir = Y4_TRY(browserDataDir(settings.localData));
    // The callbacks hold its address. It may live on the stack because the main loop runs inside
    // this function.
    BoothWindow w;
    w.address = pageAddress;
    w.stop = &stop;
    w.readyOutput = readyOutput;
    w.settings = &settings;
    buildWindow(w, dataDir);
    showWindow(w);
    w.embedded = true;
    webkit_web_view_load_uri(w.view, w.address.c_str());
    // Started with the load, so the time spent on building and showing the window does not count.
    w.readinessTimer = g_timeout_add(firstReadinessMs, onReadinessTimeout, &w);
    w.stopTimer = g_timeout_add(stopLookEveryMs, onStopLook, &w);
    if (!w.closing) {
        gtk_main();
    }
    GdkScreen* screen = gdk_screen_get_default();
    g_signal_handlers_disconnect_by_data(screen, &w);
    // Set by failAndClose alone; a close after the quit signal leaves it empty and counts as
    // success.
    if (w.failure) {
        return std::unexpected(*w.failure);
    }
    return {};
}

}  // namespace y4
