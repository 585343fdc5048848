#include <ctime>

namespace y4 {

std::tm localParts(std::time_t seconds) {
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    return parts;
}

}  // namespace y4
