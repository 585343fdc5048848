// The status the booth ends with, which the user unit reads: only a late display under a
// service manager asks to be started again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display_late.h"
#include "server/exit_status.h"

namespace y4 {
namespace {

TEST(BoothExitStatus, OnlyALateDisplayUnderAServiceManagerAsksForAnotherStart) {
    const Result<> late = failLate("WebKitGTK hann inte visa gästläget.");
    Error wrapped{"Kunde inte visa fotobåset."};
    wrapped.cause = std::make_shared<const Error>(late.error());
    struct Case {
        const char* name;
        Result<> result;
        bool underServiceManager;
        int status;
    };
    const std::vector<Case> cases = {
        {"ended as asked", {}, true, 0},
        {"late display, by hand", late, false, 1},
        {"late display, under the manager", late, true, lateDisplayExitStatus},
        {"late display inside another failure", std::unexpected(wrapped), true,
         lateDisplayExitStatus},
        {"port taken, under the manager", fail("Fotobåsets port används redan."), true, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boothExitStatus(c.result, c.underServiceManager), c.status) << c.name;
    }
    // The user unit names this value in RestartForceExitStatus= (package_unit reads it there).
    EXPECT_EQ(lateDisplayExitStatus, 75);
}

}  // namespace
}  // namespace y4
