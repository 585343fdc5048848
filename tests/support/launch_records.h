#pragma once

// The records the Edge stand-in (tests/windows/edge_standin.cpp) keeps of its launches in the
// folder "launches" beside it, read by the kiosk tests of the Windows build and of the Linux
// build that runs the Windows booth under Wine.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_text.h"

namespace y4::test {

class LaunchRecords {
  public:
    explicit LaunchRecords(std::filesystem::path launches) : launches_(std::move(launches)) {}

    std::filesystem::path record(const std::string& id, const char* extension) const {
        return launches_ / (id + extension);
    }

    // The start-up ids of the launches so far, in the order they started (the stand-in numbers
    // them: the files' times are too coarse to tell two quick launches apart).
    std::vector<std::string> launchIds() const {
        std::vector<std::string> ids;
        for (;;) {
            const auto numbered = launches_ / ("launch-" + std::to_string(ids.size() + 1));
            if (!std::filesystem::exists(numbered)) {
                return ids;
            }
            ids.push_back(readAll(numbered));
        }
    }

    // Waits for launch number `n` (from 1) and returns its id, or "" if it does not come.
    std::string waitForLaunch(std::size_t n, std::chrono::milliseconds limit) const {
        std::vector<std::string> ids;
        waitFor([&] { return (ids = launchIds()).size() >= n; }, limit);
        return ids.size() >= n ? ids[n - 1] : "";
    }

    // The HTTP status the launch's confirmation got, once the record holds it ("" if it does
    // not come).
    std::string confirmation(const std::string& id, std::chrono::milliseconds limit) const {
        std::string status;
        waitFor([&] { return !(status = readAll(record(id, ".confirmed"))).empty(); }, limit);
        return status;
    }

  private:
    template <typename Condition>
    static void waitFor(Condition condition, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!condition() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::filesystem::path launches_;
};

}  // namespace y4::test
