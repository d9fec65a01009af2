#include "tarnel_core/io/Stdout.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

namespace tarnel::io {
namespace {

TEST(Stdout, PrintsOneLine) {
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(print_line("_STATUS_:READY"));
    EXPECT_TRUE(print_line(""));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "_STATUS_:READY\n\n");
}

// A pipe nobody reads any more fails the line (EPIPE), without a signal.
TEST(Stdout, AClosedPipeTellsTheLineWasNotWritten) {
    ignore_sigpipe();
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    EXPECT_TRUE(write_line(p[1], "read later"));
    ::close(p[0]);
    EXPECT_FALSE(write_line(p[1], "nobody reads this"));
    ::close(p[1]);
}

}  // namespace
}  // namespace tarnel::io
