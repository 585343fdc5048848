#include <windows.h>

#include <cstdlib>

#include "platform/settings.h"
#include "platform/windows_text.h"

namespace y4 {

namespace {

std::optional<std::string> variable(const wchar_t* name) {
    ::SetLastError(ERROR_SUCCESS);  // an empty value leaves the error as it was
    DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        return std::string();
    }
    std::wstring value(size, L'\0');
    DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length);
    return toUtf8(value);
}

}  // namespace

BoothSettings BoothSettings::fromEnvironment() {
    BoothSettings settings;
    settings.adminCode = variable(L"Y4_ADMIN_CODE");
    settings.headless = variable(L"Y4_DISPLAY") == "none";
    // A Windows session always has its desktop, where the message box can be shown.
    settings.desktop = true;
    settings.kioskBrowser = variable(L"Y4_KIOSK_BROWSER").value_or("");
    settings.searchPath = variable(L"PATH").value_or("");
    // Windows has no lights service: the page drives the lights from the browser.
    settings.folders = UserFolders::fromEnvironment();
    return settings;
}

}  // namespace y4
