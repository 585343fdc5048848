#include "lights/lights_controller.h"

#include <algorithm>

#include "lights/light_frames.h"
#include "lights/lights_file.h"

namespace y4 {

// One remembered light and the task that keeps it connected. `info.Connected`, `ack`,
// `wake`, `stopped` and `keepLink` are guarded by the controller's lock; `signal` waits on it.
struct LightWorker {
    LightInfo info;
    std::uint64_t ack = 0;  // revision last written on the current link; 0: nothing yet
    bool wake = false;      // a scene was published since the worker last looked
    bool stopped = false;
    bool keepLink = false;  // stopped by the service's end: leave the link as it is
    bool ended = false;     // the task has left its loop: its link is closed
    std::condition_variable signal;
    std::jthread thread;  // owned here until the controller takes it over to join it
};

LightsController::LightsController(LightsSetup setup) : setup_(std::move(setup)) {}

LightsController::~LightsController() {
    shutdown();
}

std::shared_ptr<LightsController> LightsController::load(LightsSetup setup) {
    auto controller = std::make_shared<LightsController>(std::move(setup));
    if (controller->setup_.path.empty()) {
        return controller;
    }
    auto remembered = usableLights(readLightsFile(controller->setup_.path), maxLights);
    std::lock_guard lock(controller->mu_);
    for (const auto& light : remembered) {
        controller->startLocked(light);
    }
    return controller;
}

std::vector<LightInfo> LightsController::devicesLocked() const {
    std::vector<LightInfo> list;
    for (const auto& [id, worker] : lights_) {
        list.push_back(worker->info);
    }
    return list;  // the map keeps them sorted by ID
}

std::vector<LightInfo> LightsController::devices() {
    std::lock_guard lock(mu_);
    return devicesLocked();
}

void LightsController::startLocked(const LightInfo& light) {
    auto worker = std::make_shared<LightWorker>();
    worker->info = light;
    worker->info.connected = false;
    lights_[light.id] = worker;
    worker->thread = std::jthread([this, worker] { run(worker); });
}

Result<> LightsController::persistLocked(std::vector<LightInfo> lights) const {
    if (setup_.path.empty()) {
        return fail("Sökväg för lampminnet saknas.");
    }
    return writeLightsFile(setup_.path, std::move(lights));
}

std::expected<std::vector<LightInfo>, AddRefusal> LightsController::add(
    std::string_view id, std::string_view requestedModel) {
    // Declared before the lock, so ended tasks are joined after it is released, on every way out.
    std::vector<std::jthread> finished;
    std::unique_lock lock(mu_);
    reapFinishedLocked(finished);
    std::vector<LightInfo> current = devicesLocked();
    if (!lights_.contains(std::string(id))) {
        auto found = discovered_.find(std::string(id));
        if (found == discovered_.end() || !scanTime_ ||
            setup_.time->now() - *scanTime_ > scanMaxAge) {
            return std::unexpected(AddRefusal::notScanned);
        }
        if (current.size() >= maxLights) {
            return std::unexpected(AddRefusal::full);
        }
        LightInfo light = found->second;
        if (light.model.empty()) {
            light.model =
                requestedModel.empty() ? std::string(modelTL98C) : std::string(requestedModel);
        }
        if (!knownModel(light.model)) {
            return std::unexpected(AddRefusal::unknownModel);
        }
        light.connected = false;
        current.push_back(light);
        if (!persistLocked(current)) {
            return std::unexpected(AddRefusal::notSaved);
        }
        startLocked(light);
    }
    return devicesLocked();
}

Result<std::vector<LightInfo>> LightsController::remove(std::string_view id) {
    std::vector<std::jthread> finished;  // joined after the lock is released
    std::unique_lock lock(mu_);
    reapFinishedLocked(finished);
    auto found = lights_.find(std::string(id));
    if (found != lights_.end()) {
        std::vector<LightInfo> rest = devicesLocked();
        std::erase_if(rest, [&](const LightInfo& light) { return light.id == id; });
        Y4_TRY(persistLocked(rest));
        auto worker = found->second;
        worker->stopped = true;
        worker->signal.notify_all();
        lights_.erase(found);
        // The worker disconnects on its own task; its thread is joined once it has ended.
        retired_.push_back(worker);
    }
    return devicesLocked();
}

void LightsController::reapFinishedLocked(std::vector<std::jthread>& joinLater) {
    // A retired worker's task has ended once nobody but this list holds the worker.
    std::erase_if(retired_, [&](std::shared_ptr<LightWorker>& worker) {
        if (worker.use_count() > 1) {
            return false;
        }
        joinLater.push_back(std::move(worker->thread));
        return true;
    });
}

void LightsController::noteProgressLocked() {
    ++changes_;
    progressSignal_.notify_all();
}

Publication LightsController::publish(const LightScene& light) {
    std::lock_guard lock(mu_);
    ++revision_;
    last_ = light;
    Publication publication;
    publication.revision = revision_;
    for (const auto& [id, worker] : lights_) {
        worker->wake = true;
        worker->signal.notify_all();
        publication.workers.push_back(worker);
        if (worker->info.connected) {
            ++publication.connected;
        }
    }
    noteProgressLocked();
    return publication;
}

SendProgress LightsController::progress(const Publication& publication) {
    std::lock_guard lock(mu_);
    SendProgress now;
    now.revision = revision_;
    now.changes = changes_;
    for (const auto& worker : publication.workers) {
        if (worker->ack == publication.revision) {
            ++now.confirmed;
        }
    }
    return now;
}

void LightsController::awaitProgress(std::uint64_t changes, Clock::time_point deadline) {
    std::unique_lock lock(mu_);
    setup_.time->waitUntil(progressSignal_, lock, deadline, [&] { return changes_ != changes; });
}

std::shared_ptr<BleScan> LightsController::scan(Spacing spacing) {
    std::jthread previous;  // joined after the lock is released
    std::shared_ptr<BleScan> run;
    {
        std::lock_guard lock(mu_);
        if (inflight_) {
            return inflight_;
        }
        if (stopping_) {
            return nullptr;
        }
        auto now = setup_.time->now();
        if (spacing == Spacing::respect && lastAttempt_ && now - *lastAttempt_ < scanSpacing) {
            return nullptr;
        }
        run = std::make_shared<BleScan>();
        inflight_ = run;
        lastAttempt_ = now;
        previous = std::move(scanThread_);
        scanThread_ = std::jthread([this, run] { runScan(run); });
    }
    // The previous run has cleared `inflight_`, so it is at most finishing up: leaving joins it.
    return run;
}

void LightsController::runScan(const std::shared_ptr<BleScan>& run) {
    auto found =
        scanLights(*setup_.central, *setup_.time, setup_.listenTime, scanStop_.get_token());
    {
        std::lock_guard lock(mu_);
        inflight_ = nullptr;
        if (found) {
            scanTime_ = setup_.time->now();
            discovered_.clear();
            for (const auto& light : *found) {
                discovered_[light.id] = light;
            }
        }
    }
    run->finish(std::move(found));
}

void LightsController::run(const std::shared_ptr<LightWorker>& worker) {
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(firstRetryDelay);
    auto stopped = [&] {
        std::lock_guard lock(mu_);
        return worker->stopped;
    };
    {
        // A removed task of the same light may still be ending its link: connecting before
        // it has would let its disconnect cut the new link.
        std::unique_lock lock(mu_);
        worker->signal.wait(
            lock, [&] { return worker->stopped || !earlierTaskRunningLocked(worker->info.id); });
    }
    while (!stopped()) {
        if (auto release = setup_.central->prepareThread()) {
            if (holdConnection(*worker)) {
                delay = firstRetryDelay;
            } else if (!stopped()) {
                // A light out of reach may have moved: look around, but not too often.
                scan(Spacing::respect);
            }
            (*release)();
        }
        std::unique_lock lock(mu_);
        auto deadline = setup_.time->now() + delay;
        setup_.time->waitUntil(worker->signal, lock, deadline, [&] { return worker->stopped; });
        if (delay < longestRetryDelay) {
            delay *= 2;
        }
    }
    std::lock_guard lock(mu_);
    worker->ended = true;
    if (auto next = lights_.find(worker->info.id); next != lights_.end()) {
        next->second->signal.notify_all();
    }
}

bool LightsController::earlierTaskRunningLocked(const std::string& id) const {
    return std::ranges::any_of(retired_, [&](const std::shared_ptr<LightWorker>& worker) {
        return worker->info.id == id && !worker->ended;
    });
}

namespace {

// Every way out of a held connection ends the link, unless the service itself is ending.
class LinkCloser {
  public:
    LinkCloser(ble::Device& device, std::mutex& mu, const LightWorker& worker)
        : device_(device), mu_(mu), worker_(worker) {}
    ~LinkCloser() {
        bool keep = false;
        {
            std::lock_guard lock(mu_);
            keep = worker_.keepLink;
        }
        if (!keep) {
            device_.disconnect();
        }
    }

  private:
    ble::Device& device_;
    std::mutex& mu_;
    const LightWorker& worker_;
};

}  // namespace

bool LightsController::holdConnection(LightWorker& worker) {
    auto address = parseLightId(worker.info.id);
    if (!address) {
        return false;
    }
    auto device = setup_.central->defaultAdapter().connect(*address, ble::lightConnectionParams);
    if (!device) {
        return false;
    }
    LinkCloser closer(**device, mu_, worker);
    auto stopped = [&] {
        std::lock_guard lock(mu_);
        return worker.stopped;
    };
    if (stopped()) {
        return false;
    }
    auto services = (*device)->discoverServices(lightServiceUuid);
    if (!services || services->size() != 1) {
        return false;
    }
    auto characteristics = services->front()->discoverCharacteristics(controlCharacteristicUuid);
    if (!characteristics || characteristics->size() != 1) {
        return false;
    }
    ble::Characteristic& control = *characteristics->front();
    std::uint32_t properties = control.properties();
    if ((properties & (ble::propertyWrite | ble::propertyWriteWithoutResponse)) == 0) {
        return false;
    }
    const bool withResponse = (properties & ble::propertyWrite) != 0;

    std::unique_lock lock(mu_);
    if (worker.stopped) {
        return false;
    }
    worker.info.connected = true;
    worker.ack = 0;
    noteProgressLocked();
    auto nextCheck = setup_.time->now() + linkCheckInterval;
    while (!worker.stopped) {
        LightScene current = last_;
        std::uint64_t revision = revision_;
        worker.wake = false;
        if (worker.ack != revision) {
            lock.unlock();
            auto frame = lightFrame(worker.info.model, current);
            auto written =
                withResponse ? control.write(frame) : control.writeWithoutResponse(frame);
            lock.lock();
            if (!written || *written < frame.size()) {
                break;
            }
            worker.ack = revision;
            noteProgressLocked();
            continue;  // a scene published during the write goes out right after it
        }
        if (setup_.time->waitUntil(worker.signal, lock, nextCheck,
                                   [&] { return worker.stopped || worker.wake; })) {
            continue;
        }
        nextCheck += linkCheckInterval;
        lock.unlock();
        auto linked = (*device)->connected();
        lock.lock();
        if (!linked || !*linked) {
            break;
        }
    }
    worker.info.connected = false;
    worker.ack = 0;
    noteProgressLocked();
    return true;
}

void LightsController::shutdown() {
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        for (auto& [id, worker] : lights_) {
            worker->keepLink = true;
            retired_.push_back(worker);
        }
        lights_.clear();
        for (auto& worker : retired_) {
            worker->stopped = true;
            worker->signal.notify_all();
            if (worker->thread.joinable()) {
                threads.push_back(std::move(worker->thread));
            }
        }
        retired_.clear();
        if (scanThread_.joinable()) {
            threads.push_back(std::move(scanThread_));
        }
    }
    scanStop_.request_stop();
    threads.clear();  // joins them
}

}  // namespace y4
