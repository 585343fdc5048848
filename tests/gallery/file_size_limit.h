#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace y4::test {

// Makes writes past `bytes` fail in this whole process (EFBIG rather than a SIGXFSZ that
// would end it) for as long as it lives: a disk that fills up in the middle of a file.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        EXPECT_EQ(::sigaction(SIGXFSZ, &ignore, &savedAction_), 0);
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &savedLimit_), 0);
        rlimit limit = savedLimit_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &savedLimit_);
        ::sigaction(SIGXFSZ, &savedAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    struct sigaction savedAction_ {};
    rlimit savedLimit_{};
};

}  // namespace y4::test
