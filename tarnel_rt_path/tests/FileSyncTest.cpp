#include "tarnel_rt_path/FileSync.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_rt_path/tests/ScratchDir.hpp"

namespace tarnel::rt_path {
namespace {

using testing::write_text;

// Whole writes: every byte arrives through a pipe that takes a little at a time,
// and a descriptor that cannot be written gives the system's error.
TEST(WriteAll, WritesEveryByteOrSaysWhy) {
    std::string bytes(3 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    std::string got;
    std::thread reader([fd = p[0], &got] {
        char buf[1000];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    });
    auto written = write_all(p[1], bytes);
    ::close(p[1]);
    reader.join();
    ::close(p[0]);
    ASSERT_TRUE(written.ok()) << written.error().display_chain();
    EXPECT_EQ(got, bytes);

    testing::ScratchDir dir;
    write_text(dir.path() / "ro", "");
    auto opened = open_regular_file(dir.path() / "ro", FinalLink::Follow);
    ASSERT_TRUE(opened.ok());
    auto refused = write_all(opened->fd.get(), "x");
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is<IoError>());
    EXPECT_EQ(refused.error().display(), "Bad file descriptor (os error 9)");
}

}  // namespace
}  // namespace tarnel::rt_path
