#pragma once

// sd-bus plumbing for the BlueZ central: one connection to the system bus per user, the
// object tree of org.bluez and the signals that change it.

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/error.h"

namespace y4::ble::bluez {

inline constexpr const char* service = "org.bluez";
inline constexpr const char* adapterInterface = "org.bluez.Adapter1";
inline constexpr const char* deviceInterface = "org.bluez.Device1";
inline constexpr const char* gattServiceInterface = "org.bluez.GattService1";
inline constexpr const char* gattCharacteristicInterface = "org.bluez.GattCharacteristic1";

// The property values the central reads; other types are skipped.
using Value =
    std::variant<std::monostate, bool, std::int64_t, std::string, std::vector<std::string>>;
using Properties = std::map<std::string, Value>;
using Interfaces = std::map<std::string, Properties>;
using Objects = std::map<std::string, Interfaces>;

bool flag(const Properties& properties, const std::string& name);
std::string text(const Properties& properties, const std::string& name);
std::vector<std::string> texts(const Properties& properties, const std::string& name);

// A change to the object tree: objects or interfaces added or removed, properties changed
// (`properties` holds the new values, `invalidated` the names that lost theirs).
struct Change {
    enum class Kind { added, removed, changed } kind = Kind::changed;
    std::string path;
    Interfaces interfaces;                 // added: the new interfaces; changed: one entry
    std::vector<std::string> removed;      // removed: the interface names
    std::vector<std::string> invalidated;  // changed
};

using Clock = std::chrono::steady_clock;

// One connection to the system bus, used from one thread at a time.
class Bus {
  public:
    // The system bus at `address` (empty: its usual socket). Every call on the bus, the
    // greeting of the bus itself included, waits at most for its own `timeout`; sd-bus would
    // otherwise wait 25 s for an answer.
    static Result<std::shared_ptr<Bus>> openSystem(const std::string& address,
                                                   std::chrono::milliseconds timeout);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    Result<Objects> managedObjects(std::chrono::milliseconds timeout);
    // Calls `member` on a BlueZ object; `append` adds the arguments.
    Result<> call(const std::string& path, const char* interface, const char* member,
                  std::chrono::milliseconds timeout,
                  const std::function<int(sd_bus_message*)>& append = {});
    // Sends `member` to a BlueZ object without waiting for an answer.
    Result<> send(const std::string& path, const char* interface, const char* member);
    Result<bool> boolProperty(const std::string& path, const char* interface, const char* name,
                              std::chrono::milliseconds timeout);

    // From now on every change of BlueZ's object tree is collected for `takeChanges`.
    Result<> watchChanges();
    std::vector<Change> takeChanges();
    // Handles what has arrived, then waits for more until `deadline` or until `wakeFd`
    // becomes readable. Fails when the connection broke.
    Result<> wait(Clock::time_point deadline, int wakeFd = -1);
    // Handles what has arrived without waiting.
    Result<> drain();

  private:
    explicit Bus(sd_bus* bus) : bus_(bus) {}
    // Calls `member` and keeps the reply in `reply`.
    Result<> request(const std::string& path, const char* interface, const char* member,
                     std::chrono::milliseconds timeout,
                     const std::function<int(sd_bus_message*)>& append, sd_bus_message** reply);
    static int onSignal(sd_bus_message* message, void* self, sd_bus_error* error);

    sd_bus* bus_;
    std::vector<sd_bus_slot*> slots_;
    std::vector<Change> changes_;
};

}  // namespace y4::ble::bluez
