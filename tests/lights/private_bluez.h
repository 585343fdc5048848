#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/settings.h"

namespace y4::test {

// A simulated BlueZ (the project's dbusmock template) on a private bus of its own. The bus
// becomes this process's system bus while the object lives (for the simulation and the
// test's own calls); the booth's parts are handed it through `bluetooth()`.
class PrivateBluez {
  public:
    // `adapter` names the adapter the simulation offers ("hci0"); empty offers none.
    explicit PrivateBluez(const std::string& adapter = "hci0");
    ~PrivateBluez();
    PrivateBluez(const PrivateBluez&) = delete;
    PrivateBluez& operator=(const PrivateBluez&) = delete;

    bool ready() const { return ready_; }
    // The private bus as the booth's settings name it, with the adapter `adapter`.
    BluetoothSettings bluetooth(const std::string& adapter = "") const {
        return {.adapter = adapter, .systemBus = address_};
    }

    struct LightOptions {
        bool nameLater = false;  // the name arrives after the first report
        std::vector<std::string> flags = {"read", "write", "write-without-response"};
        bool noService = false;
        bool connectFails = false;
    };
    void addLight(const std::string& address, const std::string& name,
                  const std::vector<std::string>& uuids, const LightOptions& options);
    // A boolean option of the simulation (see bluez_mock.py), e.g. "ConnectSlow".
    void setLightFlag(const std::string& address, const std::string& key, bool value);
    void dropLink(const std::string& address);
    void setPowered(bool powered);
    // The next StartDiscovery first tells that another client's discovery has just ended.
    void endDiscoveryAtNextStart();
    // Every value written to the light's control characteristic, with its write type.
    std::vector<std::pair<std::vector<std::uint8_t>, std::string>> writes(
        const std::string& address);
    // How often the light was asked to connect, and whether it is linked now.
    std::pair<int, bool> link(const std::string& address);
    // Whether the adapter is in discovery (some client holds a discovery session).
    bool discovering();

  private:
    pid_t daemon_ = -1;
    pid_t mock_ = -1;
    std::string address_;
    bool ready_ = false;
};

}  // namespace y4::test
