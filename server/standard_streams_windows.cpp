#include <windows.h>

#include <cstdio>

#include "server/standard_streams.h"

namespace y4 {

namespace {

bool handedOver(DWORD stream) {
    HANDLE handle = ::GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool underWine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine turns a Unix SIGINT (Ctrl+C in the terminal, or from the program that started the
// booth) into Ctrl+C only for a program with a console, and a windowed program has none. The
// booth takes one there (Wine's has no window without a display) and keeps its streams.
void takeConsoleForCtrlC() {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
    if (::AllocConsole()) {
        ::SetStdHandle(STD_INPUT_HANDLE, input);
        ::SetStdHandle(STD_OUTPUT_HANDLE, output);
        ::SetStdHandle(STD_ERROR_HANDLE, errors);
    }
}

}  // namespace

void adoptStartingStreams() {
    const bool output = handedOver(STD_OUTPUT_HANDLE);
    const bool errors = handedOver(STD_ERROR_HANDLE);
    if (output && errors) {
        if (underWine()) {
            takeConsoleForCtrlC();
        }
        return;
    }
    // A windowed program does not get the console of the command prompt it was started from;
    // it may join it. Without one (started from Explorer, a shortcut, a scheduled task) the
    // missing streams stay closed and writes to them fail quietly.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    if (!output) {
        (void)std::freopen("CONOUT$", "w", stdout);
    }
    if (!errors) {
        (void)std::freopen("CONOUT$", "w", stderr);
    }
}

}  // namespace y4
