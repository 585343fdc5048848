// The Bluetooth LE central over BlueZ: D-Bus on the system bus through sd-bus. Every
// connected device and every scan has a bus connection of its own, used by one thread.

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <set>

#include "lights/ble_central.h"
#include "lights/bluez_bus_linux.h"
#include "platform/owned_handle.h"

namespace y4::ble {

std::chrono::milliseconds timeoutOf(const ConnectionParams& params) {
    return std::chrono::milliseconds(params.connectionTimeout * 625 / 1000);
}

namespace {

using namespace bluez;

constexpr std::chrono::seconds callTimeout{5};
// How long a fresh link may take to make its GATT services known.
constexpr std::chrono::seconds serviceResolveTimeout{5};

// What is left of the time until `deadline`, at least a millisecond so that a call still goes
// out and fails on its own.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds(1));
}

bool sameUuid(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool under(const std::string& path, const std::string& parent) {
    return path.size() > parent.size() && path.starts_with(parent) && path[parent.size()] == '/';
}

// The adapter called `name` ("hci0"), or the first one when `name` is empty.
Result<std::string> findAdapter(const Objects& objects, const std::string& name) {
    for (const auto& [path, interfaces] : objects) {
        if (!interfaces.contains(adapterInterface)) {
            continue;
        }
        if (name.empty() || path.substr(path.rfind('/') + 1) == name) {
            return path;
        }
    }
    return fail(name.empty() ? "ingen Bluetooth-adapter"
                             : "Bluetooth-adaptern " + name + " finns inte");
}

std::string findDevice(const Objects& objects, const std::string& adapter,
                       const std::string& address) {
    for (const auto& [path, interfaces] : objects) {
        auto device = interfaces.find(deviceInterface);
        if (device != interfaces.end() && under(path, adapter) &&
            text(device->second, "Address") == address) {
            return path;
        }
    }
    return "";
}

int appendLowEnergyFilter(sd_bus_message* message) {
    return sd_bus_message_append(message, "a{sv}", 2, "Transport", "s", "le", "DuplicateData", "b",
                                 1);
}

std::uint32_t propertyBits(const std::vector<std::string>& flags) {
    static const std::pair<const char*, std::uint32_t> names[] = {
        {"broadcast", 0x01},
        {"read", 0x02},
        {"write-without-response", propertyWriteWithoutResponse},
        {"write", propertyWrite},
        {"notify", 0x10},
        {"indicate", 0x20},
    };
    std::uint32_t bits = 0;
    for (const auto& flag : flags) {
        for (const auto& [name, bit] : names) {
            if (flag == name) {
                bits |= bit;
            }
        }
    }
    return bits;
}

class BluezCharacteristic final : public Characteristic {
  public:
    BluezCharacteristic(std::shared_ptr<Bus> bus, std::string path, std::uint32_t properties)
        : bus_(std::move(bus)), path_(std::move(path)), properties_(properties) {}

    std::uint32_t properties() const override { return properties_; }
    Result<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        return writeValue(bytes, "request");
    }
    Result<std::size_t> writeWithoutResponse(std::span<const std::uint8_t> bytes) override {
        return writeValue(bytes, "command");
    }

  private:
    Result<std::size_t> writeValue(std::span<const std::uint8_t> bytes, const char* type) {
        auto written = bus_->call(
            path_, gattCharacteristicInterface, "WriteValue", callTimeout,
            [&](sd_bus_message* message) {
                int r = sd_bus_message_append_array(message, 'y', bytes.data(), bytes.size());
                if (r < 0) {
                    return r;
                }
                return sd_bus_message_append(message, "a{sv}", 1, "type", "s", type);
            });
        if (!written) {
            return std::unexpected(written.error());
        }
        return bytes.size();
    }

    std::shared_ptr<Bus> bus_;
    std::string path_;
    std::uint32_t properties_;
};

class BluezService final : public Service {
  public:
    BluezService(std::shared_ptr<Bus> bus, std::string path)
        : bus_(std::move(bus)), path_(std::move(path)) {}

    Result<std::vector<std::unique_ptr<Characteristic>>> discoverCharacteristics(
        std::string_view uuid) override {
        auto objects = Y4_TRY(bus_->managedObjects(callTimeout));
        std::vector<std::unique_ptr<Characteristic>> found;
        for (const auto& [path, interfaces] : objects) {
            auto characteristic = interfaces.find(gattCharacteristicInterface);
            if (characteristic == interfaces.end()) {
                continue;
            }
            const Properties& properties = characteristic->second;
            if (text(properties, "Service") == path_ && sameUuid(text(properties, "UUID"), uuid)) {
                found.push_back(std::make_unique<BluezCharacteristic>(
                    bus_, path, propertyBits(texts(properties, "Flags"))));
            }
        }
        return found;
    }

  private:
    std::shared_ptr<Bus> bus_;
    std::string path_;
};

class BluezDevice final : public Device {
  public:
    BluezDevice(std::shared_ptr<Bus> bus, std::string path)
        : bus_(std::move(bus)), path_(std::move(path)) {}

    Result<std::vector<std::unique_ptr<Service>>> discoverServices(std::string_view uuid) override {
        Y4_TRY(waitForServices());
        auto objects = Y4_TRY(bus_->managedObjects(callTimeout));
        std::vector<std::unique_ptr<Service>> found;
        for (const auto& [path, interfaces] : objects) {
            auto service = interfaces.find(gattServiceInterface);
            if (service != interfaces.end() && text(service->second, "Device") == path_ &&
                sameUuid(text(service->second, "UUID"), uuid)) {
                found.push_back(std::make_unique<BluezService>(bus_, path));
            }
        }
        return found;
    }

    Result<bool> connected() override {
        // Signals collected since the last look are of no use here; drop them.
        Y4_TRY(bus_->drain());
        bus_->takeChanges();
        return bus_->boolProperty(path_, deviceInterface, "Connected", callTimeout);
    }

    void disconnect() override {
        (void)bus_->call(path_, deviceInterface, "Disconnect", callTimeout);
    }

  private:
    // BlueZ publishes a device's GATT objects once it has resolved its services.
    Result<> waitForServices() {
        auto deadline = Clock::now() + serviceResolveTimeout;
        for (;;) {
            auto resolved = Y4_TRY(bus_->boolProperty(
                path_, deviceInterface, "ServicesResolved",
                std::min<std::chrono::milliseconds>(callTimeout, remaining(deadline))));
            if (resolved) {
                return {};
            }
            auto linked = bus_->boolProperty(
                path_, deviceInterface, "Connected",
                std::min<std::chrono::milliseconds>(callTimeout, remaining(deadline)));
            if (!linked || !*linked) {
                return fail("förbindelsen bröts innan tjänsterna blev kända");
            }
            if (Clock::now() >= deadline) {
                return fail("tjänsterna blev inte kända i tid");
            }
            if (auto waited = bus_->wait(deadline); !waited) {
                return waited;
            }
            bus_->takeChanges();
        }
    }

    std::shared_ptr<Bus> bus_;
    std::string path_;
};

// What BlueZ knows of one device during a scan: the merged advertisement data.
struct SeenDevice {
    std::string address;
    std::string name;
    std::vector<std::string> services;
};

class SeenAdvertisement final : public Advertisement {
  public:
    explicit SeenAdvertisement(const SeenDevice& seen) : seen_(seen) {}
    std::string localName() const override { return seen_.name; }
    bool hasService(std::string_view uuid) const override {
        return std::ranges::any_of(
            seen_.services, [&](const std::string& service) { return sameUuid(service, uuid); });
    }

  private:
    const SeenDevice& seen_;
};

// Properties that change when a device's advertisement was heard again.
bool heardAgain(const Properties& changed) {
    static const std::set<std::string> advertised = {
        "RSSI", "Name", "UUIDs", "ManufacturerData", "ServiceData", "TxPower"};
    return std::ranges::any_of(changed,
                               [](const auto& entry) { return advertised.contains(entry.first); });
}

void merge(SeenDevice& seen, const Properties& properties) {
    if (auto address = text(properties, "Address"); !address.empty()) {
        seen.address = address;
    }
    if (properties.contains("Name")) {
        seen.name = text(properties, "Name");
    }
    if (properties.contains("UUIDs")) {
        seen.services = texts(properties, "UUIDs");
    }
}

std::optional<DeviceAddress> addressBytes(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return parseLightId(upper);
}

class BluezAdapter final : public Adapter {
  public:
    explicit BluezAdapter(const BluetoothSettings& bluetooth)
        : name_(bluetooth.adapter),
          bus_(bluetooth.systemBus),
          wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    Result<std::unique_ptr<Device>> connect(const DeviceAddress& address,
                                            const ConnectionParams& params) override {
        // Every step below shares the one window the link has to come up in.
        const auto deadline = Clock::now() + timeoutOf(params);
        auto bus = Y4_TRY(Bus::openSystem(bus_, remaining(deadline)));
        Y4_TRY(bus->watchChanges());
        auto objects = Y4_TRY(bus->managedObjects(remaining(deadline)));
        auto adapter = Y4_TRY(findAdapter(objects, name_));
        const std::string id = formatLightId(address);
        std::string device = findDevice(objects, adapter, id);
        if (device.empty()) {
            auto found = Y4_TRY(lookFor(*bus, adapter, id, deadline));
            device = found;
        }
        auto linked =
            Y4_TRY(bus->boolProperty(device, deviceInterface, "Connected", remaining(deadline)));
        // A link may outlive an earlier run of the booth; it is taken over as it is.
        if (!linked) {
            auto connected = bus->call(device, deviceInterface, "Connect", remaining(deadline));
            if (!connected) {
                // BlueZ goes on trying after the wait is over; a link that came up later would
                // belong to nobody. Disconnect also cancels an attempt still under way.
                (void)bus->send(device, deviceInterface, "Disconnect");
                return std::unexpected(connected.error());
            }
        }
        return std::make_unique<BluezDevice>(bus, device);
    }

    Result<> scan(ReportCallback report) override {
        auto bus = Y4_TRY(Bus::openSystem(bus_, callTimeout));
        Bus& b = *bus;
        if (auto watched = b.watchChanges(); !watched) {
            return watched;
        }
        auto objects = Y4_TRY(b.managedObjects(callTimeout));
        auto adapter = Y4_TRY(findAdapter(objects, name_));
        if (!flag(objects[adapter][adapterInterface], "Powered")) {
            return fail("Bluetooth är avstängt");
        }
        std::map<std::string, SeenDevice> seen;
        auto deliver = [&](const SeenDevice& device) {
            if (auto address = addressBytes(device.address)) {
                report(*address, SeenAdvertisement(device));
            }
        };
        for (const auto& [path, interfaces] : objects) {
            auto device = interfaces.find(deviceInterface);
            if (device == interfaces.end() || !under(path, adapter)) {
                continue;
            }
            merge(seen[path], device->second);
            // BlueZ keeps a signal strength only for devices heard in a running discovery.
            if (device->second.contains("RSSI")) {
                deliver(seen[path]);
            }
        }
        if (auto filtered = b.call(adapter, adapterInterface, "SetDiscoveryFilter", callTimeout,
                                   appendLowEnergyFilter);
            !filtered) {
            return filtered;
        }
        if (stopped_) {
            return {};
        }
        if (auto started = b.call(adapter, adapterInterface, "StartDiscovery", callTimeout);
            !started) {
            return started;
        }
        // What arrived before the session began may tell of an earlier one that ended, of
        // another program or of a connect looking for its light; it says nothing about this one.
        Result<> outcome = b.drain();
        if (outcome) {
            outcome = apply(b, adapter, b.takeChanges(), seen, deliver, Session::beforeOurs);
        }
        if (outcome) {
            outcome = listen(b, adapter, seen, deliver);
        }
        // The discovery session belongs to this connection; end it before letting go.
        (void)b.call(adapter, adapterInterface, "StopDiscovery", callTimeout);
        return outcome;
    }

    void stopScan() override {
        stopped_ = true;
        std::uint64_t one = 1;
        (void)!::write(wakeFd_.get(), &one, sizeof one);
    }

  private:
    // Which discovery session the changes at hand belong to: those that arrived before ours
    // began say nothing about it.
    enum class Session { beforeOurs, ours };

    Result<> listen(Bus& bus, const std::string& adapter, std::map<std::string, SeenDevice>& seen,
                    const std::function<void(const SeenDevice&)>& deliver) {
        while (!stopped_) {
            if (auto waited = bus.wait(Clock::now() + std::chrono::seconds(1), wakeFd_.get());
                !waited) {
                return waited;
            }
            if (auto applied = apply(bus, adapter, bus.takeChanges(), seen, deliver, Session::ours);
                !applied) {
                return applied;
            }
        }
        return {};
    }

    // Merges what `changes` tell about devices; fails when they tell that the listening ended.
    Result<> apply(Bus& bus, const std::string& adapter, const std::vector<Change>& changes,
                   std::map<std::string, SeenDevice>& seen,
                   const std::function<void(const SeenDevice&)>& deliver, Session session) {
        for (const Change& change : changes) {
            if (change.path == adapter) {
                if (auto ended = adapterEnded(bus, change, session); !ended) {
                    return ended;
                }
                continue;
            }
            if (!under(change.path, adapter)) {
                continue;
            }
            auto device = change.interfaces.find(deviceInterface);
            if (change.kind == Change::Kind::removed) {
                // Another interface of the device going away leaves the device as it was.
                if (std::ranges::find(change.removed, deviceInterface) != change.removed.end()) {
                    seen.erase(change.path);
                }
            } else if (device != change.interfaces.end()) {
                merge(seen[change.path], device->second);
                if (change.kind == Change::Kind::added || heardAgain(device->second)) {
                    deliver(seen[change.path]);
                }
            }
        }
        return {};
    }

    // The listening ends on its own when the adapter goes away or is switched off, or when
    // BlueZ ends the discovery for everyone.
    Result<> adapterEnded(Bus& bus, const Change& change, Session session) {
        if (change.kind == Change::Kind::removed &&
            std::ranges::find(change.removed, adapterInterface) != change.removed.end()) {
            return fail("Bluetooth-adaptern försvann");
        }
        auto properties = change.interfaces.find(adapterInterface);
        if (change.kind == Change::Kind::changed && properties != change.interfaces.end()) {
            const Properties& changed = properties->second;
            if (changed.contains("Powered") && !flag(changed, "Powered")) {
                return fail("Bluetooth stängdes av");
            }
            if (session == Session::ours && changed.contains("Discovering") &&
                !flag(changed, "Discovering") && !stillDiscovering(bus, change.path)) {
                return fail("sökningen avbröts av systemet");
            }
        }
        return {};
    }

    // A late word of an earlier session's end is told apart from the end of this one by
    // asking the adapter itself.
    static bool stillDiscovering(Bus& bus, const std::string& adapter) {
        auto discovering = bus.boolProperty(adapter, adapterInterface, "Discovering", callTimeout);
        return discovering && *discovering;
    }

    // A device BlueZ does not know yet: listen until it is heard or the time is up.
    Result<std::string> lookFor(Bus& bus, const std::string& adapter, const std::string& id,
                                Clock::time_point deadline) {
        Y4_TRY(bus.call(adapter, adapterInterface, "SetDiscoveryFilter", remaining(deadline),
                        appendLowEnergyFilter));
        if (auto started =
                bus.call(adapter, adapterInterface, "StartDiscovery", remaining(deadline));
            !started) {
            (void)bus.send(adapter, adapterInterface, "StopDiscovery");
            return std::unexpected(started.error());
        }
        std::string found;
        while (found.empty() && Clock::now() < deadline) {
            if (auto waited = bus.wait(deadline); !waited) {
                break;
            }
            for (const Change& change : bus.takeChanges()) {
                auto device = change.interfaces.find(deviceInterface);
                if (change.kind == Change::Kind::added && under(change.path, adapter) &&
                    device != change.interfaces.end() && text(device->second, "Address") == id) {
                    found = change.path;
                }
            }
        }
        // Not waited for: the connect has no time left for it, and BlueZ answers in order.
        (void)bus.send(adapter, adapterInterface, "StopDiscovery");
        if (found.empty()) {
            return fail("lampan " + id + " hördes inte");
        }
        return found;
    }

    std::string name_;
    std::string bus_;  // the system bus address; empty: its usual socket
    OwnedHandle wakeFd_;
    std::atomic<bool> stopped_ = false;
};

class BluezCentral final : public Central {
  public:
    explicit BluezCentral(BluetoothSettings bluetooth)
        : bluetooth_(std::move(bluetooth)), shared_(bluetooth_) {}

    // BlueZ needs no per-thread preparation.
    Result<ThreadRelease> prepareThread() override {
        return ThreadRelease([] {});
    }
    Adapter& defaultAdapter() override { return shared_; }
    std::unique_ptr<Adapter> newAdapter() override {
        return std::make_unique<BluezAdapter>(bluetooth_);
    }

  private:
    BluetoothSettings bluetooth_;
    BluezAdapter shared_;
};

}  // namespace

std::shared_ptr<Central> systemCentral(const BluetoothSettings& bluetooth) {
    return std::make_shared<BluezCentral>(bluetooth);
}

}  // namespace y4::ble
