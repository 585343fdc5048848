/*
 * Checks who owns a descriptor by watching pipes: a reader meets the end of its pipe only once the
 * last writing end is closed. The tests move, release, reset or overwrite the writing handle, then
 * ask the reading end whether a close really happened.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <string>

#include "platform/owned_handle.h"

namespace y4 {
namespace {

// True when the writing end of the pipe is closed and nothing is left to read. Never waits:
// an end still open reads as "no bytes yet" instead.
bool readerSeesEnd(const OwnedHandle& reader) {
    ::fcntl(reader.get(), F_SETFL, O_NONBLOCK);
    // read() gives 0 at the end, 1 if a byte is left and -1 if the pipe is empty but still open.
    // The descriptor stays non-blocking afterwards, so this comes last for each reader.
    char byte = 0;
    return ::read(reader.get(), &byte, 1) == 0;
}

bool closesOnExec(const OwnedHandle& handle) {
    return (::fcntl(handle.get(), F_GETFD) & FD_CLOEXEC) != 0;
}

TEST(OpenPipe, BothEndsCloseOnExecAndCarryBytes) {
    auto pipe = openPipe();
    ASSERT_TRUE(pipe) << pipe.error().message;
    EXPECT_TRUE(closesOnExec(pipe->read));
    EXPECT_TRUE(closesOnExec(pipe->write));

    ASSERT_EQ(::write(pipe->write.get(), "ab", 2), 2);
    std::string got(2, '\0');
    ASSERT_EQ(::read(pipe->read.get(), got.data(), got.size()), 2);
    EXPECT_EQ(got, "ab");

    pipe->write.reset();
    EXPECT_FALSE(pipe->write.valid());
    EXPECT_TRUE(readerSeesEnd(pipe->read));
}

TEST(OwnedHandle, AMoveHandsOverWithoutClosing) {
    auto pipe = openPipe();
    ASSERT_TRUE(pipe) << pipe.error().message;
    int writer = pipe->write.get();

    // The same number must come out of the move, and the write shows that it is still open.
    OwnedHandle moved(std::move(pipe->write));
    EXPECT_FALSE(pipe->write.valid());
    EXPECT_EQ(moved.get(), writer);
    ASSERT_EQ(::write(moved.get(), "x", 1), 1);

    int released = moved.release();
    EXPECT_FALSE(moved.valid());
    moved.reset();  // owns nothing: must not close the released descriptor
    EXPECT_EQ(::write(released, "y", 1), 1);
    ::close(released);
    // Both bytes are already in the pipe, so one read gets them.
    char bytes[2] = {};
    EXPECT_EQ(::read(pipe->read.get(), bytes, 2), 2);
    EXPECT_TRUE(readerSeesEnd(pipe->read));
}

TEST(OwnedHandle, AssigningOverAHandleClosesTheOldOne) {
    auto first = openPipe();
    auto second = openPipe();
    ASSERT_TRUE(first && second);

    first->write = std::move(second->write);
    EXPECT_TRUE(readerSeesEnd(first->read));
    EXPECT_FALSE(second->write.valid());
    // The handle now writes into the second pipe.
    ASSERT_EQ(::write(first->write.get(), "z", 1), 1);
    char byte = 0;
    EXPECT_EQ(::read(second->read.get(), &byte, 1), 1);
    EXPECT_EQ(byte, 'z');
}

}  // namespace
}  // namespace y4
