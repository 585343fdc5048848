#include "printing/print_script.h"

namespace y4 {

std::string_view printScriptName() {
    return "print.sh";
}

ProcessSpec scriptProcess(std::string_view scriptText) {
    return ProcessSpec{"/bin/sh", {"-c", std::string(scriptText)}};
}

}  // namespace y4
