// Windows ends a console program by console control events: Ctrl+C, Ctrl+Break, the console
// window being closed, the user logging off and the system shutting down. A program that
// uses the window system learns of the end of the session only through a top-level window's
// WM_QUERYENDSESSION/WM_ENDSESSION, so the watcher keeps a hidden one where a desktop exists.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "server/signals.h"
#include "server/termination_request.h"

namespace y4 {

namespace {

BOOL WINAPI onConsoleEvent(DWORD event) {
    onTerminationRequest();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        return TRUE;
    }
    // Closing, log-off and shutdown end the process once this handler returns: wait here, so
    // that the booth's orderly end (which ends the process) has its time.
    ::Sleep(INFINITE);
    return TRUE;
}

LRESULT CALLBACK sessionWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_QUERYENDSESSION) {
        return TRUE;
    }
    if (message == WM_ENDSESSION && wParam) {
        onTerminationRequest();
        // The session ends once this returns: leave time for the orderly end.
        ::Sleep(INFINITE);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// A hidden top-level window that hears of the end of the session, with its message loop,
// until `stop`. Without a desktop (no window can be made) there is nothing to hear.
void watchSession(std::stop_token stop) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = sessionWindowProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"Y4RuzuvarSession";
    ::RegisterClassW(&windowClass);
    HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0,
                                    nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
        return;
    }
    DWORD thread = ::GetCurrentThreadId();
    std::stop_callback wake(stop, [thread] { ::PostThreadMessageW(thread, WM_QUIT, 0, 0); });
    MSG message;
    while (!stop.stop_requested() && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::DispatchMessageW(&message);
    }
    ::DestroyWindow(window);
}

}  // namespace

TerminationSignalWatcher::TerminationSignalWatcher() {
    prepareTerminationRequests();
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    thread_ = std::jthread(watchSession);
}

void ignoreBrokenPipes() {
    // Windows raises no signal for a write to a closed pipe or socket; the call fails. What
    // remains is the C runtime's line-end translation: standard output and error pass the
    // bytes as written (UTF-8 text, "\n" line ends), as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    ::SetConsoleOutputCP(CP_UTF8);
}

}  // namespace y4
