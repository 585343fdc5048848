// A stand-in for msedge.exe in the kiosk's Windows tests, placed where the booth looks for
// Edge. It reads its command line, shows a visible top-level window of Edge's class and
// confirms its start as the booth page does: POST /api/edge-ready?y4edge=<id> with the token
// from its address, to the host and port of that address. Or it misbehaves as the test asks.
//
// What it does is read at each launch from "standin-behaviour.txt" beside it: one word per
// line, line n for launch n (the last line for every later one):
//   confirm          window and confirmation
//   no-window        confirmation only
//   no-confirmation  window only
//   exit-early       ends at once
//   close-window     window and confirmation, then after 2 s closes the window and stays
//   hand-off         starts a copy of itself that does "confirm", and ends: the window and
//                    the confirmation come from its child
//   end-session      window and confirmation, then tells the booth's hidden session window
//                    that the session ends
// It records each launch in "launches\" beside it, named by the launch's start-up id:
//   <id>.args       its arguments, one a line (written first, before anything else)
//   launch-<n>      the id of the n-th launch, from 1 (right after its arguments)
//   <id>.pids       the process id of each of its processes, one a line
//   <id>.window     once its window is shown
//   <id>.confirmed  the HTTP status of its confirmation
//   <id>.closing    as it closes its window (close-window)
// Every process ignores Ctrl+C: only the booth's own ending of the launch may end it.
#include <winsock2.h>
#include <ws2tcpip.h>
// after the socket headers, which must come first
#include <shellapi.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/windows_text.h"

namespace {

namespace fs = std::filesystem;

fs::path thisProgram() {
    wchar_t path[MAX_PATH * 4];
    DWORD length = ::GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    return fs::path(std::wstring(path, length));
}

std::vector<std::string> arguments() {
    int count = 0;
    wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) {
        result.push_back(y4::toUtf8(list[i]));
    }
    ::LocalFree(list);
    return result;
}

// The parts of "http://host:port/?y4edge=ID#token".
struct KioskAddress {
    std::string host;
    std::string port = "80";
    std::string id;
    std::string token;
};

KioskAddress parseAddress(const std::string& address) {
    KioskAddress parts;
    std::size_t hostStart = address.find("://");
    hostStart = hostStart == std::string::npos ? 0 : hostStart + 3;
    std::size_t hostEnd = address.find('/', hostStart);
    std::string authority = address.substr(hostStart, hostEnd - hostStart);
    std::size_t colon = authority.find(':');
    parts.host = authority.substr(0, colon);
    if (colon != std::string::npos) {
        parts.port = authority.substr(colon + 1);
    }
    std::size_t hash = address.find('#');
    if (hash != std::string::npos) {
        parts.token = address.substr(hash + 1);
    }
    std::size_t id = address.find("y4edge=");
    if (id != std::string::npos) {
        id += 7;
        parts.id = address.substr(id, std::min(address.find('&', id), hash) - id);
    }
    return parts;
}

void append(const fs::path& file, const std::string& line) {
    std::ofstream(file, std::ios::app | std::ios::binary) << line << "\n";
}

// Written under another name and renamed into place: a reader sees all of it or nothing.
void publish(const fs::path& file, const std::string& content) {
    fs::path part = file;
    part += ".part";
    std::ofstream(part, std::ios::binary) << content;
    ::MoveFileExW(part.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// The behaviour of launch number `launch` (from 0).
std::string behaviourOf(std::size_t launch) {
    std::ifstream in(thisProgram().parent_path() / "standin-behaviour.txt");
    std::string line;
    std::string chosen = "confirm";
    for (std::size_t i = 0; std::getline(in, line); ++i) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        if (!line.empty()) {
            chosen = line;
        }
        if (i == launch) {
            break;
        }
    }
    return chosen;
}

// Posts the confirmation and returns the answer's status ("none" when nothing came back).
std::string confirm(const KioskAddress& address) {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found) != 0) {
        return "none";
    }
    SOCKET s = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    bool connected = s != INVALID_SOCKET &&
                     ::connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
    ::freeaddrinfo(found);
    std::string status = "none";
    if (connected) {
        std::string origin = "http://" + address.host + ":" + address.port;
        std::string request = "POST /api/edge-ready?y4edge=" + address.id +
                              " HTTP/1.1\r\nHost: " + address.host + ":" + address.port +
                              "\r\nOrigin: " + origin + "\r\nX-Y4-Token: " + address.token +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(s, request.data(), static_cast<int>(request.size()), 0);
        std::string answer;
        char buffer[1024];
        int got = 0;
        while ((got = ::recv(s, buffer, sizeof buffer, 0)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        // "HTTP/1.1 204 No Content"
        if (answer.size() >= 12) {
            status = answer.substr(9, 3);
        }
    }
    if (s != INVALID_SOCKET) {
        ::closesocket(s);
    }
    return status;
}

HWND showWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"Chrome_WidgetWin_1";
    ::RegisterClassW(&windowClass);
    HWND window =
        ::CreateWindowExW(0, windowClass.lpszClassName, L"Y4 Ruzodir", WS_OVERLAPPEDWINDOW, 0, 0,
                          320, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window != nullptr) {
        ::ShowWindow(window, SW_SHOW);
    }
    return window;
}

// Serves the window's messages for as long as the process lives.
[[noreturn]] void stay() {
    MSG message;
    for (;;) {
        if (::GetMessageW(&message, nullptr, 0, 0) <= 0) {
            ::Sleep(INFINITE);
        }
        ::DispatchMessageW(&message);
    }
}

void startChild() {
    ::SetEnvironmentVariableW(L"Y4_STANDIN_CHILD", L"1");
    std::wstring commandLine = ::GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(thisProgram().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                         nullptr, nullptr, &startup, &info)) {
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
    }
}

}  // namespace

int main() {
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    const auto args = arguments();
    std::string address;
    for (const auto& argument : args) {
        if (argument.starts_with("http://")) {
            address = argument;
        }
    }
    const KioskAddress parts = parseAddress(address);
    const fs::path launches = thisProgram().parent_path() / "launches";
    fs::create_directories(launches);
    const fs::path record = launches / parts.id;
    auto file = [&](const char* extension) {
        fs::path path = record;
        path += extension;
        return path;
    };

    const bool child = ::GetEnvironmentVariableW(L"Y4_STANDIN_CHILD", nullptr, 0) > 0;
    std::string behaviour = "confirm";
    if (!child) {
        std::size_t earlier = 0;
        for (const auto& entry : fs::directory_iterator(launches)) {
            earlier += entry.path().extension() == ".args" ? 1 : 0;
        }
        behaviour = behaviourOf(earlier);
        std::string lines;
        for (const auto& argument : args) {
            lines += argument + "\n";
        }
        publish(file(".args"), lines);
        publish(launches / ("launch-" + std::to_string(earlier + 1)), parts.id);
    }
    append(file(".pids"), std::to_string(::GetCurrentProcessId()));

    if (behaviour == "exit-early") {
        return 0;
    }
    if (behaviour == "hand-off") {
        startChild();
        return 0;
    }
    HWND window = nullptr;
    if (behaviour != "no-window") {
        window = showWindow();
        if (window == nullptr) {
            return 1;
        }
        publish(file(".window"), "");
    }
    if (behaviour != "no-confirmation") {
        publish(file(".confirmed"), confirm(parts));
    }
    if (behaviour == "close-window") {
        // As a guest who closes the window: after it was on screen long enough for the
        // booth's checks (every 250 ms) to have seen it.
        ::Sleep(2000);
        publish(file(".closing"), "");
        ::DestroyWindow(window);
    }
    if (behaviour == "end-session") {
        HWND session = ::FindWindowW(L"Y4RuzuvarSession", nullptr);
        ::PostMessageW(session, WM_QUERYENDSESSION, 0, 0);
        ::PostMessageW(session, WM_ENDSESSION, TRUE, 0);
    }
    stay();
}
