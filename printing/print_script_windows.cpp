#include "printing/print_script.h"

namespace y4 {

std::string_view printScriptName() {
    return "print.ps1";
}

// The script's whole text is the command PowerShell runs: nothing is written to disk.
ProcessLaunch scriptProcess(std::string_view scriptText) {
    return ProcessLaunch{"powershell.exe",
                         {"-NoProfile", "-NonInteractive", "-Command", std::string(scriptText)}};
}

}  // namespace y4
