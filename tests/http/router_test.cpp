#include <gtest/gtest.h>

#include "http/router.h"

TEST(CleanPath, Basic) {
    EXPECT_EQ(y4::http::cleanPath("/a//b/../c/"), "/a/c/");
}
