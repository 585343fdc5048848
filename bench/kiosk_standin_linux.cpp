// The Linux counterpart of the Windows tests' stand-in Edge (tests/windows/edge_standin.cpp),
// for bench/wine_kiosk.sh: started by the Linux booth's kiosk as its browser (named msedge, so
// that the kiosk looks for the window class "Microsoft-edge"), it maps a window of that class
// with its process id, confirms its start to the address's host and port as the page does,
// and writes "<id>.confirmed" (the HTTP status) and "<id>.pid" into Y4_STANDIN_RECORDS.
// Then it stays until it is ended.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Written under another name and renamed into place: a reader sees all of it or nothing.
void publish(const std::filesystem::path& file, const std::string& content) {
    auto part = file;
    part += ".part";
    std::ofstream(part) << content;
    std::filesystem::rename(part, file);
}

std::string confirm(const std::string& address) {
    // "http://127.0.0.1:PORT/?y4edge=ID#TOKEN"
    std::size_t hostStart = address.find("://") + 3;
    std::size_t colon = address.find(':', hostStart);
    std::size_t slash = address.find('/', hostStart);
    std::string host = address.substr(hostStart, colon - hostStart);
    int port = std::atoi(address.substr(colon + 1, slash - colon - 1).c_str());
    std::size_t idStart = address.find("y4edge=") + 7;
    std::size_t hash = address.find('#');
    std::string id = address.substr(idStart, hash - idStart);
    std::string token = address.substr(hash + 1);

    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    std::string status = "none";
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        std::string origin = "http://" + host + ":" + std::to_string(port);
        std::string request = "POST /api/edge-ready?y4edge=" + id + " HTTP/1.1\r\nHost: " + host +
                              ":" + std::to_string(port) + "\r\nOrigin: " + origin +
                              "\r\nX-Y4-Token: " + token +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)::write(s, request.data(), request.size());
        std::string answer;
        char buffer[1024];
        ssize_t got = 0;
        while ((got = ::read(s, buffer, sizeof buffer)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        if (answer.size() >= 12) {
            status = answer.substr(9, 3);
        }
    }
    ::close(s);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::string address;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).starts_with("http://")) {
            address = argv[i];
        }
    }
    const char* records = std::getenv("Y4_STANDIN_RECORDS");
    if (address.empty() || records == nullptr) {
        return 2;
    }
    std::size_t idStart = address.find("y4edge=") + 7;
    std::string id = address.substr(idStart, address.find('#') - idStart);
    std::filesystem::path record = std::filesystem::path(records) / id;

    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) {
        return 1;
    }
    Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 320, 200, 0, 0, 0);
    XClassHint hint{const_cast<char*>("msedge"), const_cast<char*>("Microsoft-edge")};
    XSetClassHint(x, window, &hint);
    unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    XMapWindow(x, window);
    XSync(x, False);

    publish(record.string() + ".pid", std::to_string(pid));
    publish(record.string() + ".confirmed", confirm(address));
    for (;;) {
        XEvent event;
        XNextEvent(x, &event);
    }
}
