#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lights/light_info.h"
#include "platform/error.h"
#include "platform/settings.h"

namespace y4::ble {

// Characteristic property bits.
inline constexpr std::uint32_t propertyWriteWithoutResponse = 0x04;
inline constexpr std::uint32_t propertyWrite = 0x08;

struct ConnectionParams {
    // The longest wait for the link to come up, in units of 0.625 ms.
    std::uint32_t connectionTimeout = 0;
};

// 5 seconds.
inline constexpr ConnectionParams lightConnectionParams{8000};

std::chrono::milliseconds timeoutOf(const ConnectionParams& params);

class Characteristic {
  public:
    virtual ~Characteristic() = default;
    virtual std::uint32_t properties() const = 0;
    // Both return the number of bytes written.
    virtual Result<std::size_t> write(std::span<const std::uint8_t> bytes) = 0;
    virtual Result<std::size_t> writeWithoutResponse(std::span<const std::uint8_t> bytes) = 0;
};

class Service {
  public:
    virtual ~Service() = default;
    virtual Result<std::vector<std::unique_ptr<Characteristic>>> discoverCharacteristics(
        std::string_view uuid) = 0;
};

// A connected device. Calls on one device come from one thread.
class Device {
  public:
    virtual ~Device() = default;
    virtual Result<std::vector<std::unique_ptr<Service>>> discoverServices(
        std::string_view uuid) = 0;
    // The current link state.
    virtual Result<bool> connected() = 0;
    virtual void disconnect() = 0;
};

// What one advertisement report tells, merged with earlier reports of the same device in
// the same scan.
class Advertisement {
  public:
    virtual ~Advertisement() = default;
    virtual std::string localName() const = 0;
    virtual bool hasService(std::string_view uuid) const = 0;
};

using ReportCallback = std::function<void(const DeviceAddress&, const Advertisement&)>;

class Adapter {
  public:
    virtual ~Adapter() = default;
    virtual Result<std::unique_ptr<Device>> connect(const DeviceAddress& address,
                                                    const ConnectionParams& params) = 0;
    // Listens for advertisements until `stopScan`, calling `report` for each. Fails at once
    // when listening cannot start, and later when the listening ends on its own (radio off).
    virtual Result<> scan(ReportCallback report) = 0;
    // Ends a running scan; a scan started after a stop on the same adapter ends at once.
    virtual void stopScan() = 0;
};

// Undoes what `Central::prepareThread` did; called exactly once.
using ThreadRelease = std::function<void()>;

// The system's Bluetooth LE central role.
class Central {
  public:
    virtual ~Central() = default;
    // Prepares the calling thread for Bluetooth calls (the `mta` step).
    virtual Result<ThreadRelease> prepareThread() = 0;
    // The adapter the connection workers share.
    virtual Adapter& defaultAdapter() = 0;
    // A fresh adapter handle of one scan's own.
    virtual std::unique_ptr<Adapter> newAdapter() = 0;
};

// The system's central: BlueZ over D-Bus on Linux, on the adapter and bus `bluetooth` names.
std::shared_ptr<Central> systemCentral(const BluetoothSettings& bluetooth);

}  // namespace y4::ble
