/*
 * Simulates Bluetooth lights in memory, with faults and delays that a test can switch on.
 * Adapters, devices, services and characteristics refer back to the FakeCentral and look up the
 * light's record by id, so a test's edit also reaches objects handed out earlier. One mutex guards
 * the shared records, and one condition variable works in both directions: tests wait for the code
 * to reach a point, and held calls wait for a test to let them go. The central must outlive
 * everything it hands out.
 */
#include "tests/lights/fake_central.h"

namespace y4::test {

namespace {

class FakeCharacteristic final : public ble::Characteristic {
  public:
    // The properties are copied at discovery, so a later edit of the light's record does not
    // change a characteristic that already exists.
    FakeCharacteristic(FakeCentral& central, std::string id, std::uint32_t properties)
        : central_(central), id_(std::move(id)), properties_(properties) {}

    std::uint32_t properties() const override { return properties_; }
    Result<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        return record(bytes, true);
    }
    Result<std::size_t> writeWithoutResponse(std::span<const std::uint8_t> bytes) override {
        return record(bytes, false);
    }

  private:
    // Both kinds of write end here and differ only in the flag stored with the frame.
    Result<std::size_t> record(std::span<const std::uint8_t> bytes, bool withResponse) {
        std::unique_lock lock(central_.mutex);
        FakeLight& light = central_.lights[id_];
        // Counted before the write can block, so a test can wait until a held write is under way.
        ++light.writesStarted;
        central_.changed.notify_all();
        // The wait gives up the mutex, so a test can edit the light meanwhile. Losing the link
        // also ends it, and the write then fails instead of hanging.
        central_.changed.wait(lock, [&] { return !light.holdWrites || !light.linked; });
        if (!light.linked || light.failWrites) {
            return fail("write failed");
        }
        // Only writes that succeed leave a frame. The bytes are copied because the span belongs to
        // the caller.
        light.frames.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), withResponse,
                                std::chrono::steady_clock::now()});
        central_.changed.notify_all();
        // A short write still stores the full frame but reports one byte less, for example 7 for a
        // frame of 8.
        return light.shortWrites ? bytes.size() - 1 : bytes.size();
    }

    FakeCentral& central_;
    std::string id_;
    std::uint32_t properties_;
};

class FakeService final : public ble::Service {
  public:
    FakeService(FakeCentral& central, std::string id) : central_(central), id_(std::move(id)) {}

    Result<std::vector<std::unique_ptr<ble::Characteristic>>> discoverCharacteristics(
        std::string_view uuid) override {
        std::unique_lock lock(central_.mutex);
        std::vector<std::unique_ptr<ble::Characteristic>> found;
        // A foreign UUID gives an empty list and not an error, as when a device simply lacks the
        // characteristic.
        if (uuid != controlCharacteristicUuid) {
            return found;
        }
        FakeLight& light = central_.lights[id_];
        // This is true only while the call runs, so a test can act in the middle of a discovery.
        // Unlike a held write, the wait does not end when the link is lost; only clearing
        // holdDiscovery ends it.
        light.discovering = true;
        central_.changed.notify_all();
        central_.changed.wait(lock, [&] { return !light.holdDiscovery; });
        light.discovering = false;
        // The count comes from the test: zero plays a light without the characteristic, two a
        // light with a duplicate.
        for (std::size_t i = 0; i < light.characteristics; ++i) {
            found.push_back(std::make_unique<FakeCharacteristic>(central_, id_, light.properties));
        }
        return found;
    }

  private:
    FakeCentral& central_;
    std::string id_;
};

class FakeDevice final : public ble::Device {
  public:
    FakeDevice(FakeCentral& central, std::string id) : central_(central), id_(std::move(id)) {}

    Result<std::vector<std::unique_ptr<ble::Service>>> discoverServices(
        std::string_view uuid) override {
        std::lock_guard lock(central_.mutex);
        std::vector<std::unique_ptr<ble::Service>> found;
        if (uuid != lightServiceUuid) {
            return found;
        }
        for (std::size_t i = 0; i < central_.lights[id_].services; ++i) {
            found.push_back(std::make_unique<FakeService>(central_, id_));
        }
        return found;
    }
    Result<bool> connected() override {
        std::lock_guard lock(central_.mutex);
        return central_.lights[id_].linked;
    }
    // The notification also wakes writes held on this light, which then fail. Every call is
    // counted, even when the link was already gone.
    void disconnect() override {
        std::lock_guard lock(central_.mutex);
        FakeLight& light = central_.lights[id_];
        light.linked = false;
        ++light.disconnects;
        central_.changed.notify_all();
    }

  private:
    FakeCentral& central_;
    std::string id_;
};

class FakeAdapter final : public ble::Adapter {
  public:
    explicit FakeAdapter(FakeCentral& central) : central_(central) {}

    Result<std::unique_ptr<ble::Device>> connect(const DeviceAddress& address,
                                                 const ble::ConnectionParams& params) override {
        // A wrong time-out is refused before anything is counted, so it shows up as a failed
        // connect without an attempt.
        if (ble::timeoutOf(params) != std::chrono::seconds(5)) {
            return fail("unexpected connection time-out");
        }
        std::string id = formatLightId(address);
        std::lock_guard lock(central_.mutex);
        FakeLight& light = central_.lights[id];
        ++light.connectAttempts;
        // Attempts are stamped with the central's time source, unlike frames, which use the steady
        // clock. Retry delays can thus be checked against the time the test supplies.
        light.attemptTimes.push_back(central_.time.now());
        central_.changed.notify_all();
        if (!light.reachable) {
            return fail("connection timed out");
        }
        light.linked = true;
        return std::make_unique<FakeDevice>(central_, id);
    }

    // Reports the adverts once and then blocks, as a real scan would, until it is stopped. A set
    // scanError fails it at once, though the scan is still counted.
    Result<> scan(ble::ReportCallback report) override {
        std::vector<FakeAdvert> adverts;
        {
            std::lock_guard lock(central_.mutex);
            ++central_.scanCount;
            central_.changed.notify_all();
            if (!central_.scanError.empty()) {
                return fail(central_.scanError);
            }
            // The list is copied so that the reports run without the mutex. A callback that calls
            // stopScan would otherwise block on it.
            adverts = central_.adverts;
        }
        for (const auto& advert : adverts) {
            // An advert whose address cannot be parsed is skipped without an error.
            if (auto address = parseLightId(advert.address)) {
                // This refers to the advert and lives only for this one report, so a callback must
                // copy what it wants to keep.
                Seen seen(advert);
                report(*address, seen);
            }
        }
        std::unique_lock lock(central_.mutex);
        // A stop that came during the reports is already recorded, so the wait ends at once. With
        // scanIgnoresStop set, only finishHungScans ends it.
        central_.changed.wait(
            lock, [&] { return central_.scanIgnoresStop ? central_.hungScansFinish : stopped_; });
        return {};
    }

    void stopScan() override {
        std::lock_guard lock(central_.mutex);
        stopped_ = true;
        central_.changed.notify_all();
    }

  private:
    struct Seen final : ble::Advertisement {
        explicit Seen(const FakeAdvert& advert) : advert(advert) {}
        std::string localName() const override { return advert.name; }
        bool hasService(std::string_view uuid) const override {
            for (const auto& service : advert.services) {
                if (service == uuid) {
                    return true;
                }
            }
            return false;
        }
        const FakeAdvert& advert;
    };

    FakeCentral& central_;
    // Belongs to one adapter and is never cleared, so a later scan on the same adapter ends right
    // after its reports.
    bool stopped_ = false;
};

}  // namespace

FakeCentral::FakeCentral(const Timebase& time)
    : time(time), shared_(std::make_unique<FakeAdapter>(*this)) {}

FakeCentral::~FakeCentral() = default;

Result<ble::ThreadRelease> FakeCentral::prepareThread() {
    std::lock_guard lock(mutex);
    if (prepareFails) {
        return fail("apartment refused");
    }
    return ble::ThreadRelease([] {});
}

// Callers share this adapter and its stop flag, while each adapter from newAdapter has a flag of
// its own.
ble::Adapter& FakeCentral::defaultAdapter() {
    return *shared_;
}

std::unique_ptr<ble::Adapter> FakeCentral::newAdapter() {
    return std::make_unique<FakeAdapter>(*this);
}

// The edit runs under the mutex, so it must not call the central's locking methods.
void FakeCentral::change(const std::string& id, const std::function<void(FakeLight&)>& edit) {
    std::lock_guard lock(mutex);
    edit(lights[id]);
    changed.notify_all();
}

// Returns a copy, which stays consistent while other threads go on changing the light.
FakeLight FakeCentral::light(const std::string& id) {
    std::lock_guard lock(mutex);
    return lights[id];
}

// The condition is checked under the mutex, so it has to read the fields directly and not through
// light() or scans(). The result is false when the limit passes first.
bool FakeCentral::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, done);
}

bool FakeCentral::waitForLight(const std::string& id,
                               const std::function<bool(const FakeLight&)>& done,
                               std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return done(lights[id]); });
}

void FakeCentral::releaseWrites(const std::string& id) {
    change(id, [](FakeLight& light) { light.holdWrites = false; });
}

// Takes effect at the next scan, since a running one already has its copy.
void FakeCentral::setAdverts(std::vector<FakeAdvert> list) {
    std::lock_guard lock(mutex);
    adverts = std::move(list);
}

void FakeCentral::setScanFailure(std::string error) {
    std::lock_guard lock(mutex);
    scanError = std::move(error);
}

void FakeCentral::setScanIgnoresStop(bool ignore) {
    std::lock_guard lock(mutex);
    scanIgnoresStop = ignore;
    // Cleared so that an earlier finishHungScans does not let the next hung scan through.
    hungScansFinish = false;
}

void FakeCentral::finishHungScans() {
    std::lock_guard lock(mutex);
    hungScansFinish = true;
    changed.notify_all();
}

int FakeCentral::scans() {
    std::lock_guard lock(mutex);
    return scanCount;
}

}  // namespace y4::test
