#include <windows.h>

#include "display/error_dialog.h"
#include "platform/windows_text.h"

namespace y4 {

void showErrorDialog(std::string_view title, const std::string& message) {
    // No owner window, an error icon and one OK button (style 0x10).
    ::MessageBoxW(nullptr, toWide(message).c_str(), toWide(title).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace y4
