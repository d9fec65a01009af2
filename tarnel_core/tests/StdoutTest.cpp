#include "tarnel_core/io/Stdout.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

namespace tarnel::io {
namespace {

TEST(Stdout, PrintsOneLine) {
    ::testing::internal::CaptureStdout();
    print_line("_STATUS_:READY");
    print_line("");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "_STATUS_:READY\n\n");
}

TEST(Stdout, ClosedPipeIsIgnored) {
    ignore_sigpipe();
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    write_line(p[1], "nobody reads this");  // EPIPE, no signal
    ::close(p[1]);
    SUCCEED();
}

}  // namespace
}  // namespace tarnel::io
