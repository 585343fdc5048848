/*
 * Supplies the process-wide timebase on the steady clock, so changes to the wall clock neither
 * shorten nor lengthen a wait.
 */
#include "lights/light_time.h"

namespace y4 {

namespace {

class SteadyTimebase final : public Timebase {
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    bool waitUntil(std::condition_variable& signal, std::unique_lock<std::mutex>& lock,
                   time_point deadline, const std::function<bool()>& ready) const override {
        return signal.wait_until(lock, deadline, ready);
    }
};

}  // namespace

const Timebase& systemTimebase() {
    // Built on first use, once even when threads race.
    static const SteadyTimebase timebase;
    return timebase;
}

}  // namespace y4
