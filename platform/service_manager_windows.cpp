// Windows starts the booth without a service manager that listens: nothing to take, nothing
// to send.
#include "platform/service_manager.h"

namespace y4 {

ServiceManager ServiceManager::takeFromEnvironment() {
    return {};
}

void ServiceManager::send(std::string_view /*message*/) const {}

}  // namespace y4
