#include "platform/service_manager.h"

#include <algorithm>

namespace y4 {

void ServiceManager::status(std::string_view text) const {
    std::string message = "STATUS=";
    message.append(text);
    std::replace(message.begin(), message.end(), '\n', ' ');
    send(message);
}

}  // namespace y4
