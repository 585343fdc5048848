// The share listener at an address of a network interface of the test's own (one end of a
// veth pair in the private network this program runs in): what it serves, what it refuses,
// and how it follows its settings and its address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "admin/admin.h"
#include "gallery/gallery.h"
#include "http/server.h"
#include "platform/random.h"
#include "share/share_path.h"
#include "share/share_routes.h"
#include "share/share_service.h"
#include "share/share_tags.h"
#include "tests/gallery/booth_fixture.h"
#include "tests/gallery/gallery_fixture.h"
#include "tests/share/share_client.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_home.h"

namespace y4 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ClientResponse;

constexpr const char* boothAddress = "192.0.2.1";
constexpr std::uint16_t port = defaultSharePort;
const std::string host = std::string(boothAddress) + ":" + std::to_string(port);

int run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// A network interface of the test's own holding the booth's address; removed at the end.
class DummyInterface {
  public:
    DummyInterface() {
        if (run("ip link add y4share0 type veth peer name y4share1") != 0 ||
            run("ip link set y4share0 up") != 0 || run("ip link set y4share1 up") != 0) {
            throw std::runtime_error("no veth pair: the test needs a private network");
        }
        addAddress();
    }
    ~DummyInterface() { run("ip link del y4share0"); }
    void addAddress() { run(std::string("ip addr add ") + boothAddress + "/24 dev y4share0"); }
    void removeAddress() { run(std::string("ip addr del ") + boothAddress + "/24 dev y4share0"); }
};

class ShareListenerTest : public ::testing::Test {
  protected:
    ShareListenerTest() {
        storeSeries(test::seriesA);
        storeSeries(test::seriesB);
    }

    fs::path configFolder() const { return home.configDir() / "Y4 Ruzuvar"; }

    void storeSeries(const std::string& id) {
        const fs::path folder = home.picturesDir() / "Y4 Ruzodir" / "Serier" / id;
        fs::create_directories(folder);
        for (const auto& [name, bytes] : test::seriesImages()) {
            test::writeFile(folder / (name + ".jpg"), bytes);
        }
    }
    std::string stored(const std::string& id, const std::string& part) const {
        return test::readFile(home.picturesDir() / "Y4 Ruzodir" / "Serier" / id / (part + ".jpg"));
    }

    ShareService& service() {
        if (!share) {
            share = std::make_unique<ShareService>(configFolder(), gallery, ownIPv4Addresses,
                                                   std::chrono::milliseconds(500), options);
        }
        return *share;
    }
    void turnOn() {
        ShareSettingsChange change;
        change.settings = {true, boothAddress, port, "", ""};
        auto changed = service().change(change);
        ASSERT_TRUE(changed.has_value()) << changed.error().message;
        ASSERT_EQ(service().status().state, ShareState::on) << service().status().text;
    }
    std::string tagOf(const std::string& id) {
        return *shareTag(*readShareKey(configFolder() / shareKeyFileName), id);
    }
    std::string pageOf(const std::string& id) { return "/s/" + id + "/" + tagOf(id); }

    ClientResponse get(const std::string& target, const std::string& method = "GET") {
        return test::request(boothAddress, port, method, target, host);
    }

    // Waits for the watcher to see the address change; the limit only ends a wait that never
    // would (a busy machine may be slow).
    bool waitForState(ShareState wanted) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (service().status().state != wanted) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    DummyInterface interface;
    test::TempHome home;
    AdminAccess admin;
    PhotoGallery gallery{[this] { return Result<fs::path>(home.picturesDir()); }, admin,
                         test::testToken};
    http::ServerOptions options = phoneServerOptions();
    std::unique_ptr<ShareService> share;
};

void expectStrictHeaders(const ClientResponse& answer) {
    EXPECT_NE(answer.header("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos);
    EXPECT_NE(answer.header("Content-Security-Policy").find("script-src 'self'"),
              std::string::npos);
    EXPECT_EQ(answer.header("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer.header("X-Frame-Options"), "DENY");
    EXPECT_FALSE(answer.hasHeader("Set-Cookie"));
}

void expectNothingShared(const ClientResponse& answer) {
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, "Sidan finns inte.\n");
    EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8");
    expectStrictHeaders(answer);
}

TEST_F(ShareListenerTest, IsOffUntilTurnedOn) {
    EXPECT_EQ(service().status().state, ShareState::off);
    EXPECT_EQ(service().status().text, "Delning till mobilen är av.");
    EXPECT_LT(test::connectTo(boothAddress, port), 0);
    auto link = service().linkFor(test::seriesA);
    ASSERT_TRUE(link.has_value());
    EXPECT_FALSE(link->has_value());
}

TEST_F(ShareListenerTest, ServesTheSeriesOfItsTagAndNothingElse) {
    turnOn();
    EXPECT_EQ(service().status().text, "Delning är på: http://" + host);

    ClientResponse page = get(pageOf(test::seriesA));
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    expectStrictHeaders(page);
    EXPECT_EQ(page.header("Cache-Control").rfind("private", 0), 0u);
    for (const char* text : {"Dina bilder", "Spara arket", "Spara bild 1", "Spara bild 2",
                             "Spara bild 3", ">Dela<", "/s/dela.css", "/s/dela.js"}) {
        EXPECT_NE(page.body.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(page.body.find("<script>"), std::string::npos);  // no inline script

    for (const char* part : {"sheet", "shot1", "shot2", "shot3"}) {
        ClientResponse picture = get(pageOf(test::seriesA) + "/" + part + ".jpg");
        ASSERT_EQ(picture.status, 200) << part;
        EXPECT_EQ(picture.header("Content-Type"), "image/jpeg");
        EXPECT_TRUE(picture.body == stored(test::seriesA, part)) << part;
        expectStrictHeaders(picture);
    }
    // Parts of a picture, as a phone's browser resumes a download: straight from the file.
    const std::string sheet = stored(test::seriesA, "sheet");
    auto ranged = [&](const std::string& range) {
        return test::parseResponse(*test::exchange(
            boothAddress, port,
            "GET " + pageOf(test::seriesA) + "/sheet.jpg HTTP/1.1\r\nHost: " + host +
                "\r\nRange: bytes=" + range + "\r\nConnection: close\r\n\r\n"));
    };
    ClientResponse first = ranged("0-99");
    EXPECT_EQ(first.status, 206);
    EXPECT_TRUE(first.body == sheet.substr(0, 100));
    ClientResponse tail = ranged("1000-");
    EXPECT_EQ(tail.status, 206);
    EXPECT_TRUE(tail.body == sheet.substr(1000));
    ClientResponse two = ranged("0-9,20-29");
    EXPECT_EQ(two.status, 206);
    EXPECT_NE(two.body.find(sheet.substr(0, 10)), std::string::npos);
    EXPECT_NE(two.body.find(sheet.substr(20, 10)), std::string::npos);

    ClientResponse head = get(pageOf(test::seriesA) + "/sheet.jpg", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), std::to_string(stored(test::seriesA, "sheet").size()));
    for (const char* asset : {"/s/dela.css", "/s/dela.js"}) {
        ClientResponse answer = get(asset);
        EXPECT_EQ(answer.status, 200) << asset;
        expectStrictHeaders(answer);
    }

    const std::string tagA = tagOf(test::seriesA);
    for (const std::string& target :
         {std::string("/"), std::string("/index.html"), std::string("/booth-config.js"),
          std::string("/api/gallery/series"), std::string("/api/share/link"),
          std::string("/api/admin/status"), std::string("/s/"),
          "/s/" + std::string(test::seriesB) + "/" + tagA,
          "/s/" + std::string(test::seriesB) + "/" + tagA + "/sheet.jpg",
          pageOf(test::seriesA) + "/thumb.jpg", pageOf(test::seriesA) + "/",
          "/s/" + std::string(test::seriesA) + "/" + std::string(22, 'A'),
          "/s/" + std::string(test::seriesA)}) {
        SCOPED_TRACE(target);
        expectNothingShared(get(target));
    }
    // A series that is not stored has no page, even with its right tag.
    const std::string unstored = "11111111-2222-4333-8444-555555555555";
    expectNothingShared(get("/s/" + unstored + "/" + tagOf(unstored)));
    // Another name for the address gets nothing (a rebinding page), nor does no name.
    ClientResponse renamed =
        test::request(boothAddress, port, "GET", pageOf(test::seriesA), "booth.example:41877");
    expectNothingShared(renamed);
}

TEST_F(ShareListenerTest, RefusesEveryOtherMethod) {
    turnOn();
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
        ClientResponse answer = get(pageOf(test::seriesA), method);
        EXPECT_EQ(answer.status, 405) << method;
        EXPECT_EQ(answer.header("Allow"), "GET, HEAD");
        EXPECT_EQ(answer.body.find("\xff\xd8"), std::string::npos);
    }
    EXPECT_EQ(get("/api/booth-settings", "POST").status, 405);
}

TEST_F(ShareListenerTest, NoRandomTagOpensASeries) {
    turnOn();
    // 10,000 tags of the right form, each on a connection of its own.
    for (int i = 0; i < 10000; ++i) {
        const std::string tag = randomToken(16)->substr(0, shareTagLength);
        const std::string target =
            "/s/" + std::string(test::seriesA) + "/" + tag + (i % 2 == 0 ? "" : "/sheet.jpg");
        ClientResponse answer = get(target);
        if (answer.status != 404 || answer.body.size() > 64) {
            ADD_FAILURE() << target << " answered " << answer.status;
            break;
        }
    }
}

TEST_F(ShareListenerTest, NewLinksEndEveryEarlierOne) {
    turnOn();
    const std::string before = pageOf(test::seriesA);
    ASSERT_EQ(get(before).status, 200);
    ASSERT_TRUE(service().renewKey().has_value());
    expectNothingShared(get(before));
    expectNothingShared(get(before + "/sheet.jpg"));
    const std::string after = pageOf(test::seriesA);
    EXPECT_NE(after, before);
    EXPECT_EQ(get(after).status, 200);
    // The new key is the one a restarted booth reads.
    share.reset();
    turnOn();
    EXPECT_EQ(get(after).status, 200);
}

TEST_F(ShareListenerTest, ClosesAtOnceWhenTurnedOff) {
    turnOn();
    ShareSettingsChange off;
    off.settings = {false, boothAddress, port, "", ""};
    ASSERT_TRUE(service().change(off).has_value());
    EXPECT_EQ(service().status().state, ShareState::off);
    EXPECT_LT(test::connectTo(boothAddress, port), 0);
    // And stays off after a restart.
    share.reset();
    EXPECT_EQ(service().status().state, ShareState::off);
    EXPECT_LT(test::connectTo(boothAddress, port), 0);
}

TEST_F(ShareListenerTest, FollowsItsAddress) {
    turnOn();
    interface.removeAddress();
    ASSERT_TRUE(waitForState(ShareState::addressGone));
    EXPECT_EQ(service().status().text, "Adressen finns inte längre.");
    // The listening socket is gone too: the port can be taken on every address.
    {
        auto taken = http::Listener::open("0.0.0.0", port);
        EXPECT_TRUE(taken.has_value()) << (taken ? "" : taken.error().message);
    }
    auto link = service().linkFor(test::seriesA);
    ASSERT_TRUE(link.has_value());
    EXPECT_FALSE(link->has_value());

    interface.addAddress();
    ASSERT_TRUE(waitForState(ShareState::on));
    EXPECT_EQ(get(pageOf(test::seriesA)).status, 200);
}

TEST_F(ShareListenerTest, SaysWhenThePortIsTaken) {
    auto holder = http::Listener::open(boothAddress, port);
    ASSERT_TRUE(holder.has_value());
    ShareSettingsChange change;
    change.settings = {true, boothAddress, port, "", ""};
    ASSERT_TRUE(service().change(change).has_value());
    EXPECT_EQ(service().status().state, ShareState::failed);
    EXPECT_NE(service().status().text.find("Välj en annan port"), std::string::npos);
    holder->close();
    ASSERT_TRUE(waitForState(ShareState::on));
}

TEST_F(ShareListenerTest, KeepsTheToolkitsLimits) {
    turnOn();
    // Headers past the limit.
    auto huge = test::exchange(boothAddress, port,
                               "GET / HTTP/1.1\r\nHost: " + host +
                                   "\r\nX-Big: " + std::string(70 * 1024, 'x') + "\r\n\r\n");
    ASSERT_TRUE(huge.has_value());
    EXPECT_EQ(huge->rfind("HTTP/1.1 431", 0), 0u) << huge->substr(0, 40);
    // A request line of garbage.
    auto garbage = test::exchange(boothAddress, port, std::string("\x01\x02 \xff\xfe\r\n\r\n", 8));
    ASSERT_TRUE(garbage.has_value());
    EXPECT_EQ(garbage->rfind("HTTP/1.1 400", 0), 0u);
    // A client that never finishes its headers is cut off by the header time-out, and the
    // pictures stay out of its answer.
    auto slow =
        test::exchange(boothAddress, port,
                       "GET " + pageOf(test::seriesA) + "/sheet.jpg HTTP/1.1\r\nHost: ", 60000);
    ASSERT_TRUE(slow.has_value());
    EXPECT_EQ(slow->find("\xff\xd8"), std::string::npos);
    // The listener still serves the next phone.
    EXPECT_EQ(get(pageOf(test::seriesA)).status, 200);
}

TEST_F(ShareListenerTest, APhoneThatStopsReadingCannotHoldTheListener) {
    // A sheet far larger than what the sockets' buffers take, and a client that asks for it
    // with a small receive window and then reads nothing.
    test::writeFile(home.picturesDir() / "Y4 Ruzodir" / "Serier" / test::seriesA / "sheet.jpg",
                    std::string(12 * 1024 * 1024, 'x'));
    options.sendStallTimeout = std::chrono::milliseconds(500);
    turnOn();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, boothAddress, &to.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const std::string ask =
        "GET " + pageOf(test::seriesA) + "/sheet.jpg HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    ASSERT_EQ(::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
    // The server gives up on the stalled answer and closes the connection (seen as the end
    // of the stream once the client drains what arrived), so turning sharing off is not held.
    std::uint64_t received = 0;
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
        received += static_cast<std::uint64_t>(n);
        if (received == static_cast<std::uint64_t>(n)) {
            // First bytes seen: now stop reading until the server has given up.
            ShareSettingsChange off;
            off.settings = {false, boothAddress, port, "", ""};
            ASSERT_TRUE(service().change(off).has_value());
            EXPECT_EQ(service().status().state, ShareState::off);
        }
    }
    ::close(fd);
    EXPECT_LT(received, 12u * 1024 * 1024) << "the whole answer went out";
}

// The booth page's routes of sharing, in process behind the front handler.
class ShareRoutesTest : public ShareListenerTest {
  protected:
    ShareRoutesTest() { registerShareRoutes(router, service(), admin, test::testToken); }

    ClientResponse command(const std::string& path, const std::string& body,
                           bool withSession = true) {
        test::ClientRequest request;
        request.method = "POST";
        request.target = path;
        request.headers = test::commandHeaders(test::testToken);
        if (withSession) {
            request.headers.emplace_back("Cookie", "Y4Admin=test-session");
        }
        request.body = body;
        return front.send(request);
    }

    http::Router router;
    test::FrontServer front{[this](http::Request& request) { return router.serve(request); }};
};

TEST_F(ShareRoutesTest, LinkIsRefusedWhileSharingIsOff) {
    ClientResponse off =
        command("/api/share/link", std::string(R"({"id":")") + test::seriesA + "\"}");
    EXPECT_EQ(off.status, 409);
    EXPECT_EQ(off.body, "Delning till mobilen är av.\n");

    test::ClientRequest foreign;
    foreign.method = "POST";
    foreign.target = "/api/share/link";
    foreign.body = std::string(R"({"id":")") + test::seriesA + "\"}";
    EXPECT_EQ(front.send(foreign).status, 403);
}

TEST_F(ShareRoutesTest, LinkGivesTheLinkAndItsCodes) {
    admin.openSession("test-session");
    ClientResponse saved =
        command("/api/share/settings",
                std::string(R"({"enabled":true,"address":")") + boothAddress +
                    R"(","port":41877,"wifiName":"Bås;1","wifiPassword":"hemligt;lösen"})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.body.find("hemligt"), std::string::npos);

    // Any series id gets its link, stored or not yet.
    for (const char* id : {test::seriesA, "11111111-2222-4333-8444-555555555555"}) {
        ClientResponse answer =
            command("/api/share/link", std::string(R"({"id":")") + id + "\"}", false);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.body.find("hemligt"), std::string::npos);
        auto json = boost::json::parse(answer.body).as_object();
        EXPECT_EQ(json.at("link").as_string(), "http://" + host + "/s/" + id + "/" + tagOf(id));
        EXPECT_TRUE(json.at("code").as_string().starts_with("<svg"));
        EXPECT_TRUE(json.at("wifi").as_string().starts_with("<svg"));
    }
    for (const char* body : {R"({"id":"nope"})", R"({"id":1})", R"({})", "x",
                             R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","more":1})"}) {
        EXPECT_EQ(command("/api/share/link", body).status, 400) << body;
    }

    // The password is kept owner-only on disk, never in an answer.
    const fs::path file = configFolder() / shareSettingsFileName;
    EXPECT_NE(test::readAll(file).find("hemligt;lösen"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ClientResponse status = command("/api/share/status", "");
    ASSERT_EQ(status.status, 200);
    EXPECT_EQ(status.body.find("hemligt"), std::string::npos);
    auto json = boost::json::parse(status.body).as_object();
    EXPECT_EQ(json.at("state").as_string(), "on");
    EXPECT_EQ(json.at("settings").as_object().at("wifiPasswordSet").as_bool(), true);
    bool listed = false;
    for (const auto& entry : json.at("addresses").as_array()) {
        listed |= entry.as_object().at("address").as_string() == boothAddress &&
                  entry.as_object().at("interface").as_string() == "y4share0";
        EXPECT_FALSE(entry.as_object().at("address").as_string().starts_with("127."));
    }
    EXPECT_TRUE(listed) << status.body;

    // A change without a password keeps the saved one.
    ASSERT_EQ(
        command("/api/share/settings", std::string(R"({"enabled":true,"address":")") +
                                           boothAddress + R"(","port":41877,"wifiName":"Bås;1"})")
            .status,
        200);
    EXPECT_NE(test::readAll(file).find("hemligt;lösen"), std::string::npos);
}

TEST_F(ShareRoutesTest, OperatorRoutesNeedTheSession) {
    for (const char* path : {"/api/share/status", "/api/share/settings", "/api/share/new-links"}) {
        ClientResponse answer = command(path, "{}", false);
        EXPECT_EQ(answer.status, 403) << path;
        EXPECT_EQ(answer.body, "Ange administratörskoden.\n");
    }
    admin.openSession("test-session");
    // A booth that never shared keeps no key.
    EXPECT_FALSE(fs::exists(configFolder() / shareKeyFileName));
    EXPECT_EQ(command("/api/share/new-links", "").status, 204);
    const std::string key = *readShareKey(configFolder() / shareKeyFileName);
    EXPECT_EQ(command("/api/share/new-links", "").status, 204);
    EXPECT_NE(*readShareKey(configFolder() / shareKeyFileName), key);
    ClientResponse refused =
        command("/api/share/settings", R"({"enabled":true,"address":"127.0.0.1"})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, "Välj en av datorns egna adresser.\n");
    EXPECT_EQ(command("/api/share/settings", R"({"port":41876})").status, 400);
}

}  // namespace
}  // namespace y4
