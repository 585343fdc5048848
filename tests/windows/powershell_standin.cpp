// A stand-in for powershell.exe in the Windows tests (Wine's own powershell.exe does nothing
// and exits 0). It records its arguments and the print variables, then answers as the test
// asks through Y4_STANDIN_PLAY:
//   exit:N    writes a line to standard output and one to standard error, ends with N
//   flood     writes 4 MiB to standard output
//   hang      starts a copy of itself that waits forever, names its process id, waits too
//   booth     list mode: writes Y4_STANDIN_QUEUES; print mode: fails for the queue
//             "RX1 Offline" with the script's own text, else succeeds
// Y4_STANDIN_RECORD names the file of the record (one per mode: "<file>.<Y4_MODE>"): each
// argument, then Y4_MODE=, Y4_QUEUE=, Y4_PHOTO= and PHOTO_BYTES= (the photo's size as the
// script saw it), each as "<length>:<bytes>\n".
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                          nullptr, nullptr);
    return out;
}

std::wstring variable(const wchar_t* name, bool* present = nullptr) {
    wchar_t buffer[32768];
    ::SetLastError(ERROR_SUCCESS);  // an empty value leaves the error as it was
    DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
    if (present != nullptr) {
        *present = length > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }
    return std::wstring(buffer, length);
}

void writeOut(HANDLE stream, const std::string& text) {
    DWORD written = 0;
    ::WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void record(const std::vector<std::string>& arguments) {
    std::wstring file = variable(L"Y4_STANDIN_RECORD");
    if (file.empty()) {
        return;
    }
    std::vector<std::string> items(arguments.begin() + 1, arguments.end());
    for (const wchar_t* name : {L"Y4_MODE", L"Y4_QUEUE", L"Y4_PHOTO"}) {
        bool present = false;
        std::wstring value = variable(name, &present);
        items.push_back(utf8(name) + (present ? "=" + utf8(value) : "-unset"));
    }
    WIN32_FILE_ATTRIBUTE_DATA photo{};
    std::wstring photoPath = variable(L"Y4_PHOTO");
    bool found = !photoPath.empty() &&
                 ::GetFileAttributesExW(photoPath.c_str(), GetFileExInfoStandard, &photo);
    items.push_back("PHOTO_BYTES=" + (found ? std::to_string(photo.nFileSizeLow) : "missing"));
    std::ofstream out(std::filesystem::path(file + L"." + variable(L"Y4_MODE")), std::ios::binary);
    for (const auto& item : items) {
        out << item.size() << ':' << item << '\n';
    }
}

int hang(const std::wstring& self) {
    std::wstring commandLine = L"\"" + self + L"\"";
    ::SetEnvironmentVariableW(L"Y4_STANDIN_PLAY", L"sleep");
    ::SetEnvironmentVariableW(L"Y4_STANDIN_RECORD", nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The copy inherits standard output: the runner's pipe stays open while it lives.
    if (!::CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          nullptr, &startup, &info)) {
        writeOut(::GetStdHandle(STD_ERROR_HANDLE),
                 "cannot start the copy: error " + std::to_string(::GetLastError()) + "\n");
        return 2;
    }
    writeOut(::GetStdHandle(STD_OUTPUT_HANDLE), "child " + std::to_string(info.dwProcessId) + "\n");
    ::Sleep(INFINITE);
    return 0;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(utf8(wide[i]));
    }
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::string play = utf8(variable(L"Y4_STANDIN_PLAY"));
    if (play == "sleep") {
        ::Sleep(INFINITE);
    }
    record(arguments);
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (play.rfind("exit:", 0) == 0) {
        writeOut(out, "stand-in output\n");
        writeOut(err, "stand-in error\n");
        return std::stoi(play.substr(5));
    }
    if (play == "flood") {
        std::string block(64 * 1024, 'x');
        for (int i = 0; i < 64; ++i) {
            writeOut(out, block);
        }
        return 0;
    }
    if (play == "hang") {
        return hang(self);
    }
    if (play == "booth") {
        std::string mode = utf8(variable(L"Y4_MODE"));
        if (mode == "list") {
            writeOut(out, utf8(variable(L"Y4_STANDIN_QUEUES")));
            return 0;
        }
        if (utf8(variable(L"Y4_QUEUE")) == "RX1 Offline") {
            writeOut(err, "RX1 queue unavailable\n");
            return 1;
        }
        return 0;
    }
    return 0;
}
