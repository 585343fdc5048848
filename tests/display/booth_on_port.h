#pragma once

#include <memory>
#include <string>

#include "admin/admin.h"
#include "http/router.h"
#include "lights/lights_api.h"
#include "platform/random.h"
#include "server/serve_booth.h"
#include "tests/support/test_server.h"

namespace y4::test {

// The booth's routes served in this process on 127.0.0.1:41876, the address the page's own
// checks expect, for the kiosk browser to load the page from.
//
// The page confirms its start only once every one of its scripts is in place. Scripts this
// build does not carry yet are stood in for by the least the page's start-up checks look
// at; a carried script is always served as it is.
class BoothOnItsPort {
  public:
    // The booth keeps its files in `folders`.
    explicit BoothOnItsPort(const UserFolders& folders);
    ~BoothOnItsPort();
    BoothOnItsPort(const BoothOnItsPort&) = delete;
    BoothOnItsPort& operator=(const BoothOnItsPort&) = delete;

    std::string pageAddress() const;

  private:
    Booth booth_;
    http::Router router_;
    std::unique_ptr<TestServer> server_;
};

}  // namespace y4::test
