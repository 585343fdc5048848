/*
 * Gives route tests a booth in this process that prints to a private CUPS scheduler. A test adds
 * its queues, calls startBooth and then sends requests through listing, choose and print; these
 * use `booth`, which is empty until startBooth has run. The free helpers prepare and inspect what
 * lies around the booth, such as printer.json, a small picture and leftover files.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/printing/private_cups.h"
#include "tests/printing/test_pictures.h"
#include "tests/support/in_process_booth.h"

namespace y4::test {

inline constexpr const char* jobA = "0b3a4c8e-1f2d-4e5a-9b6c-7d8e9f0a1b2c";
inline constexpr const char* jobB = "5f0e1d2c-3b4a-4968-8776-655443322110";

inline std::string smallPicture() {
    // Columns 0 to 23 are red and 24 to 47 are blue, so a mirrored or turned print can be told
    // from a right one.
    return jpegPicture(48, 32, [](int x, int) { return x < 24 ? Colour::red : Colour::blue; });
}

inline std::string jsonText(const std::vector<std::string>& names) {
    std::string text = "[";
    for (const auto& name : names) {
        // A size above 1 means that a name already follows the bracket, so a comma is due: A and B
        // give ["A","B"], and no names give []. Names go in unescaped and must not hold quotes or
        // backslashes.
        text += (text.size() > 1 ? ",\"" : "\"") + name + "\"";
    }
    return text + "]\n";
}

inline std::filesystem::path printerFile(const TempHome& home) {
    return home.configDir() / "Y4 Ruzuvar" / "printer.json";
}

inline void writePrinterFile(const TempHome& home, const std::string& content) {
    std::filesystem::create_directories(printerFile(home).parent_path());
    std::ofstream(printerFile(home)) << content;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Files in `folder` whose names start with `prefix`.
inline std::vector<std::string> filesStartingWith(const std::filesystem::path& folder,
                                                  const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match only at the start of the name.
        if (name.rfind(prefix, 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// The booth served in this process, in front of a CUPS scheduler of its own.
class PrintingRoutes : public ::testing::Test {
  protected:
    // The booth starts once the queues are in place and printer.json holds `saved` (when given).
    void startBooth(std::optional<std::string> saved = std::nullopt) {
        // The home belongs to the booth, so the file is written from this callback. An empty
        // `saved` text still writes an empty file; only nullopt leaves it out.
        booth.emplace([&](const TempHome& home) {
            if (saved) {
                writePrinterFile(home, *saved);
            }
        });
    }

    ClientResponse listing(const std::string& cookie = "") {
        ClientRequest request{.target = "/api/printers"};
        if (!cookie.empty()) {
            request.headers.emplace_back("Cookie", cookie);
        }
        return booth->send(request);
    }

    ClientResponse choose(const std::string& body, const std::string& cookie) {
        return booth->command("/api/printer-selection", body, cookie);
    }

    ClientResponse print(const std::string& queue, const std::string& job,
                         const std::string& picture, const std::string& path = "/api/print",
                         const std::string& cookie = "") {
        // The queue name goes into the target as it is, so a caller must pass it already encoded
        // for a URL.
        ClientRequest request{.method = "POST",
                              .target = path + "?queue=" + queue,
                              .headers = commandHeaders(InProcessBooth::token)};
        request.headers.emplace_back("X-Y4-Job", job);
        request.headers.emplace_back("Content-Type", "image/jpeg");
        if (!cookie.empty()) {
            request.headers.emplace_back("Cookie", cookie);
        }
        request.body = picture;
        return booth->send(request);
    }

    std::vector<std::string> leftoverPictures() {
        return filesStartingWith(booth->home().tempDir(), "y4-");
    }

    // Declared before `booth`: the scheduler is up and CUPS_SERVER is set before a booth can
    // start, and the booth is gone before the scheduler stops.
    PrivateCups cups;
    std::optional<InProcessBooth> booth;
};

}  // namespace y4::test
