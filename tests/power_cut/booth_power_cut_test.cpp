// The real booth with its home (Pictures, configuration folder, temporary folder) on the
// tests' power-cut file system. Each kind of write is cut off at every point of its request,
// from before its first change to the disk to after its last: once on the weakest disk
// (only what was synced stays) and once on the strongest (everything up to the cut stays).
// After each cut a new booth starts on what is left. What the booth answered as stored must
// be there byte for byte; what it had not answered yet is absent (weakest disk) or whole;
// nothing half-written is ever in view, and the new booth clears its leftovers.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "tests/gallery/gallery_fixture.h"
#include "tests/gallery/jpeg_fixtures.h"
#include "tests/lights/private_bluez.h"
#include "tests/power_cut/power_cut_files.h"
#include "tests/printing/private_cups.h"
#include "tests/support/booth_process.h"
#include "tests/support/power_cut_mount.h"

namespace y4::test {
namespace {

namespace fs = std::filesystem;

enum class Disk { weakest, strongest };

const char* nameOf(Disk disk) {
    return disk == Disk::weakest ? "weakest disk" : "strongest disk";
}

// One request cut off: what it answered (the booth believes it went through), and whether
// the cut came before its last operation, so before the answer.
struct Trial {
    ClientResponse answer;
    bool cutBeforeAnswer = false;
};

class BoothPowerCut : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto why = PowerCutMount::unavailable()) {
            GTEST_SKIP() << *why;
        }
        mount_.emplace();
        if (wineBooth()) {
            // A Wine prefix is mostly links to its template, which cannot cross into another
            // file system: the home stays on the disk, and the user's folders the booth
            // writes lead into the power-cut file system.
            home_.emplace();
            leadIntoMount(home_->picturesDir(), "Pictures");
            leadIntoMount(home_->configDir() / "Y4 Ruzuvar", "config");
            leadIntoMount(home_->tempDir(), "Temp");
        } else {
            home_.emplace(mount_->root());
        }
    }

    // Puts a link at `folder` to a new folder `name` of the power-cut file system.
    void leadIntoMount(const fs::path& folder, const std::string& name) const {
        fs::create_directory(mount_->root() / name);
        fs::remove_all(folder);
        fs::create_directory_symlink(mount_->root() / name, folder);
    }

    // Starts a booth in the home, ending the one before it the way a power cut does.
    void startBooth() {
        booth_.reset();
        booth_.emplace(BoothProcess::Options{.environment = boothEnvironment_, .home = &*home_});
        ASSERT_FALSE(booth_->token().empty()) << booth_->errorOutput();
    }

    ClientResponse command(const std::string& target, const std::string& body,
                           const NamedParts& extra = {}) const {
        ClientRequest request{.method = "POST",
                              .target = target,
                              .headers = commandHeaders(booth_->token()),
                              .body = body};
        request.headers.insert(request.headers.end(), extra.begin(), extra.end());
        return booth_->send(request);
    }

    std::string unlock() const {
        ClientResponse opened = command("/api/admin/unlock", R"({"pin":"9274"})",
                                        {{"Content-Type", "application/json"}});
        EXPECT_EQ(opened.status, 204) << opened.body;
        std::string cookie = opened.header("Set-Cookie");
        return cookie.substr(0, cookie.find(';'));
    }

    // Sends the request with the power cut after `operations` counted operations of it, ends
    // the booth as the cut would, and starts a new one on what is left.
    Trial cutDuring(Disk disk, std::uint64_t operations,
                    const std::function<ClientResponse()>& send) {
        mount_->settle();
        if (disk == Disk::weakest) {
            mount_->freezeAfter(operations);
        } else {
            mount_->keepAfter(operations);
        }
        Trial trial{send()};
        trial.cutBeforeAnswer = mount_->operations() > operations;
        booth_.reset();
        mount_->cut();
        startBooth();
        return trial;
    }

    // Runs the request with the cut at point 0, 1, 2 ... until a cut comes after its last
    // operation, on each disk. `prepare` runs on each new booth before the request (outside
    // the cut), `check` after each cut on the new booth; `trial` numbers every request.
    void cutEverywhere(const std::function<void()>& prepare,
                       const std::function<ClientResponse(int trial)>& send,
                       const std::function<void(const Trial&, Disk, int trial)>& check) {
        int number = 0;
        for (Disk disk : {Disk::weakest, Disk::strongest}) {
            for (std::uint64_t point = 0;; ++point, ++number) {
                SCOPED_TRACE(std::string(nameOf(disk)) + ", cut after operation " +
                             std::to_string(point));
                prepare();
                Trial trial = cutDuring(disk, point, [&] { return send(number); });
                ASSERT_FALSE(HasFatalFailure());
                ASSERT_GE(trial.answer.status, 200) << trial.answer.body;
                ASSERT_LT(trial.answer.status, 300) << trial.answer.body;
                check(trial, disk, number);
                if (HasFatalFailure() || !trial.cutBeforeAnswer) {
                    break;
                }
                ASSERT_LT(point, 200u) << "the request never ends its operations";
            }
        }
    }

    fs::path galleryDir() const { return home_->picturesDir() / "Y4 Ruzodir"; }
    fs::path configDir() const { return home_->configDir() / "Y4 Ruzuvar"; }

    // Every id the new booth lists, page by page.
    std::set<std::string> listedIds() const {
        std::string cookie = unlock();
        std::set<std::string> ids;
        for (std::size_t offset = 0;;) {
            ClientResponse page =
                booth_->send({.target = "/api/gallery/series?offset=" + std::to_string(offset),
                              .headers = {{"Cookie", cookie}}});
            EXPECT_EQ(page.status, 200) << page.body;
            if (page.status != 200) {
                return ids;
            }
            auto answer = boost::json::parse(page.body).as_object();
            for (const auto& item : answer.at("items").as_array()) {
                ids.insert(std::string(item.at("id").as_string()));
            }
            offset += answer.at("items").as_array().size();
            if (!answer.at("more").as_bool()) {
                return ids;
            }
        }
    }

    // Checks the export folder after a cut: exactly the pictures in `kept` with their bytes,
    // after adding the picture of this trial (`name`, `bytes`) when it must or may be there.
    void checkExportFolder(std::map<std::string, std::string>& kept, const Trial& trial, Disk disk,
                           const std::string& bytes) {
        std::string name(boost::json::parse(trial.answer.body).at("name").as_string());
        fs::path folder = galleryDir() / "Exporter";
        bool present = fs::exists(folder / name);
        if (!trial.cutBeforeAnswer) {
            EXPECT_TRUE(present) << name << " was answered as stored";
        } else if (disk == Disk::weakest) {
            EXPECT_FALSE(present) << name << " shows before its bytes were on the disk";
        }
        if (present) {
            kept[name] = bytes;
        }
        Tree expected;
        for (const auto& [file, text] : kept) {
            expected.emplace_back(file, text);
        }
        // Nothing else: no picture in progress, no part of one under a final name.
        Tree left = fs::exists(folder) ? treeOf(folder) : Tree{};
        EXPECT_TRUE(left == expected) << describe(left) << "\ninstead of" << describe(expected);
    }

    std::optional<PowerCutMount> mount_;
    std::optional<TempHome> home_;
    std::optional<BoothProcess> booth_;
    std::vector<std::string> boothEnvironment_;  // extra entries for every booth started
};

std::string seriesId(int trial) {
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", trial);
    return id;
}

TEST_F(BoothPowerCut, ASeriesIsWholeOnceAnsweredAndNeverInPartsBefore) {
    startBooth();
    const std::string body = multipartBody(seriesImages());
    Tree wholeSeries;
    for (const auto& [name, bytes] : seriesImages()) {
        wholeSeries.emplace_back(name + ".jpg", bytes);
    }
    std::sort(wholeSeries.begin(), wholeSeries.end());
    std::set<std::string> stored;
    cutEverywhere([] {},
                  [&](int trial) {
                      return command("/api/gallery/series?id=" + seriesId(trial), body,
                                     {{"Content-Type", "multipart/form-data; boundary=y4bound"}});
                  },
                  [&](const Trial& trial, Disk disk, int number) {
                      fs::path series = galleryDir() / "Serier";
                      bool present = fs::exists(series / seriesId(number));
                      if (!trial.cutBeforeAnswer) {
                          EXPECT_TRUE(present) << "a series answered 204 is gone";
                      } else if (disk == Disk::weakest) {
                          EXPECT_FALSE(present) << "a series shows before it was on the disk";
                      }
                      if (present) {
                          stored.insert(seriesId(number));
                      }
                      // Every series folder holds the five pictures whole; no receiving folder is
                      // left.
                      std::set<std::string> folders;
                      if (fs::exists(series)) {
                          for (const auto& entry : fs::directory_iterator(series)) {
                              std::string name = entry.path().filename().string();
                              folders.insert(name);
                              Tree pictures = treeOf(entry.path());
                              EXPECT_TRUE(pictures == wholeSeries)
                                  << name << ":" << describe(pictures) << "\ninstead of"
                                  << describe(wholeSeries);
                          }
                      }
                      EXPECT_EQ(folders, stored);
                      EXPECT_EQ(listedIds(), stored);
                  });
}

TEST_F(BoothPowerCut, ASavedSheetIsWholeOnceAnsweredAndNeverInPartsBefore) {
    startBooth();
    std::map<std::string, std::string> kept;
    std::map<int, std::string> sheets;
    cutEverywhere([] {},
                  [&](int trial) {
                      sheets[trial] = makeJpeg(64 + trial, 48);
                      return command("/api/save", sheets[trial], {{"Content-Type", "image/jpeg"}});
                  },
                  [&](const Trial& trial, Disk disk, int number) {
                      checkExportFolder(kept, trial, disk, sheets[number]);
                  });
}

TEST_F(BoothPowerCut, AnExportIsWholeOnceAnsweredAndNeverInPartsBefore) {
    startBooth();
    ASSERT_EQ(
        command(std::string("/api/gallery/series?id=") + seriesA, multipartBody(seriesImages()),
                {{"Content-Type", "multipart/form-data; boundary=y4bound"}})
            .status,
        204);
    const std::string& shot = seriesImages()[0].second;
    const std::string part = seriesImages()[0].first;
    std::map<std::string, std::string> kept;
    std::string cookie;
    cutEverywhere(
        [&] { cookie = unlock(); },
        [&](int) {
            return command(std::string("/api/gallery/export?id=") + seriesA + "&part=" + part, "",
                           {{"Cookie", cookie}});
        },
        [&](const Trial& trial, Disk disk, int) { checkExportFolder(kept, trial, disk, shot); });
}

// A configuration file replaced by a request: after each cut it holds the text of the last
// request answered, or (cut before the answer) on the strongest disk possibly the new one,
// whole; no temporary file is left. `text` reads what the file holds as the value compared.
struct ReplacedFile {
    fs::path path;
    std::string temporaryPrefix;
    std::optional<std::string> confirmed;  // the value of the last answered request

    void check(const Trial& trial, Disk disk, const std::string& sent,
               const std::function<std::string(const std::string&)>& value) {
        std::optional<std::string> now;
        if (fs::exists(path)) {
            now = value(readText(path));
        }
        if (!trial.cutBeforeAnswer) {
            EXPECT_EQ(now, sent) << "an answered change is gone";
        } else if (disk == Disk::weakest) {
            EXPECT_EQ(now, confirmed) << "a change shows before it was on the disk";
        } else {
            EXPECT_TRUE(now == confirmed || now == sent) << now.value_or("(none)");
        }
        confirmed = now;
        if (!fs::exists(path.parent_path())) {
            return;
        }
        for (const auto& entry : fs::directory_iterator(path.parent_path())) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(temporaryPrefix))
                << entry.path();
        }
    }
};

TEST_F(BoothPowerCut, SettingsAreTheLastAnsweredOnes) {
    startBooth();
    ReplacedFile file{configDir() / "settings.json", "settings-", std::nullopt};
    std::string cookie;
    auto settings = [](int trial) {
        return R"({"cameraLabel":"Kamera )" + std::to_string(trial) +
               R"(","autoPrint":true,"lights":{)"
               R"("idle":{"mode":"color","brightness":40,"kelvin":0,"hue":300,"saturation":80},)"
               R"("photo":{"mode":"white","brightness":100,"kelvin":5600,"hue":0,"saturation":0},)"
               R"("program":"custom","automatic":true,"blackout":false,"manual":"idle"}})";
    };
    auto label = [](const std::string& text) {
        return std::string(boost::json::parse(text).at("cameraLabel").as_string());
    };
    cutEverywhere([&] { cookie = unlock(); },
                  [&](int trial) {
                      return command("/api/booth-settings", settings(trial),
                                     {{"Cookie", cookie}, {"Content-Type", "application/json"}});
                  },
                  [&](const Trial& trial, Disk disk, int number) {
                      file.check(trial, disk, "Kamera " + std::to_string(number), label);
                      // The new booth hands the page what the file holds.
                      std::string script = booth_->send({.target = "/booth-config.js"}).body;
                      EXPECT_NE(
                          script.find(file.confirmed ? "\"cameraLabel\":\"" + *file.confirmed + "\""
                                                     : "window.Y4SavedSettings=null;"),
                          std::string::npos)
                          << script;
                  });
}

TEST_F(BoothPowerCut, ThePrinterChoiceIsTheLastAnsweredOne) {
    // Only photo printers are offered: queues that name the RX1. The Windows booth lists them
    // through the tests' stand-in PowerShell in its prefix.
    std::optional<PrivateCups> cups;
    if (wineBooth()) {
        const char* standIn = std::getenv("Y4_WINE_POWERSHELL");
        if (standIn == nullptr) {
            GTEST_SKIP() << "the stand-in PowerShell is not named (Y4_WINE_POWERSHELL)";
        }
        home_->wine()->install(standIn, home_->wine()->system32() / "powershell.exe");
        boothEnvironment_ = {"WINEDLLOVERRIDES=powershell.exe=n", "Y4_STANDIN_PLAY=booth",
                             R"(Y4_STANDIN_QUEUES=["RX1-A","RX1-B"])",
                             R"(Y4_STANDIN_RECORD=C:\standin)"};
    } else {
        cups.emplace();
        cups->addQueue("RX1-A", "Generic CUPS-PDF Printer");
        cups->addQueue("RX1-B", "Generic CUPS-PDF Printer");
    }
    startBooth();
    ReplacedFile file{configDir() / "printer.json", "printer-", std::nullopt};
    auto queueIn = [](const std::string& text) {
        return std::string(boost::json::parse(text).as_string());
    };
    std::string cookie;
    std::string chosen;
    cutEverywhere(
        [&] {
            cookie = unlock();
            // A queue may be chosen once a listing of this run has seen it.
            ClientResponse listed =
                booth_->send({.target = "/api/printers", .headers = {{"Cookie", cookie}}});
            ASSERT_EQ(listed.status, 200) << listed.body;
            ASSERT_NE(listed.body.find("RX1-B"), std::string::npos) << listed.body;
        },
        [&](int) {
            chosen = file.confirmed == "RX1-A" ? "RX1-B" : "RX1-A";
            return command("/api/printer-selection", R"({"queue":")" + chosen + R"("})",
                           {{"Cookie", cookie}, {"Content-Type", "application/json"}});
        },
        [&](const Trial& trial, Disk disk, int) { file.check(trial, disk, chosen, queueIn); });
}

TEST_F(BoothPowerCut, TheViewIsTheLastAnsweredOne) {
    startBooth();
    ReplacedFile file{configDir() / "view.json", "view-", std::nullopt};
    // The file's value as compact JSON; anything that does not parse is shown as it is.
    auto view = [](const std::string& text) {
        boost::system::error_code ec;
        boost::json::value json = boost::json::parse(text, ec);
        return ec ? "not JSON: " + text : boost::json::serialize(json);
    };
    const std::string guest = R"({"guest":true})";
    cutEverywhere(
        [&] {
            // Each cut enters the guest view from the studio: a booth that came back in the
            // guest view is taken out of it first, outside the cut.
            ClientResponse left =
                command("/api/booth-view", R"({"guest":false})", {{"Cookie", unlock()}});
            ASSERT_EQ(left.status, 204) << left.body;
            if (fs::exists(file.path)) {
                file.confirmed = view(readText(file.path));
            }
        },
        [&](int) { return command("/api/booth-view", guest); },
        [&](const Trial& trial, Disk disk, int) {
            file.check(trial, disk, guest, view);
            // The new booth starts in the view the file holds.
            std::string script = booth_->send({.target = "/booth-config.js"}).body;
            EXPECT_EQ(script.find("window.Y4StartGuest=true;") != std::string::npos,
                      file.confirmed == guest)
                << script;
        });
}

TEST_F(BoothPowerCut, TheRememberedLightsAreTheLastAnsweredOnes) {
    if (wineBooth()) {
        GTEST_SKIP() << "the Windows booth under Wine has no Bluetooth to reach";
    }
    PrivateBluez bluez;
    ASSERT_TRUE(bluez.ready());
    std::vector<std::string> lights;
    for (int i = 0; i < 6; ++i) {
        lights.push_back("C4:8A:11:0E:52:7" + std::to_string(i));
        bluez.addLight(lights.back(), "NW-TL21C", {}, {});
    }
    startBooth();
    std::string cookie = unlock();
    ASSERT_EQ(command("/api/ble/scan", "{}", {{"Cookie", cookie}}).status, 200);
    for (const auto& light : lights) {
        ClientResponse added =
            command("/api/ble/add", R"({"id":")" + light + R"("})", {{"Cookie", cookie}});
        ASSERT_EQ(added.status, 200) << added.body;
    }
    // The remembered lights as one text: their addresses in the file's order.
    auto addresses = [](const std::string& text) {
        std::string joined;
        boost::json::value remembered = boost::json::parse(text);
        for (const auto& light : remembered.as_array()) {
            joined += std::string(light.at("id").as_string()) + " ";
        }
        return joined;
    };
    ReplacedFile file{configDir() / "lights.json", "lights-", std::nullopt};
    file.confirmed = addresses(readText(file.path));
    std::string left;
    cutEverywhere(
        [&] { cookie = unlock(); },
        [&](int) {
            // Forgets the first light the file remembers.
            std::string first = file.confirmed->substr(0, file.confirmed->find(' '));
            left = file.confirmed->substr(first.size() + 1);
            return command("/api/ble/remove", R"({"id":")" + first + R"("})", {{"Cookie", cookie}});
        },
        [&](const Trial& trial, Disk disk, int) {
            file.check(trial, disk, left, addresses);
            ASSERT_FALSE(file.confirmed->empty()) << "more lights needed";
        });
}

}  // namespace
}  // namespace y4::test
