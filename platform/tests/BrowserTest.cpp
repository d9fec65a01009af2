#include "platform/Browser.hpp"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/tests/FdListing.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/Eventually.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// PATH set to `dir` (followed by the old value) for the life of the object.
class PathFirst {
public:
    explicit PathFirst(const fs::path& dir, bool keep_rest = true) {
        const char* old = std::getenv("PATH");
        old_ = old ? old : "";
        const std::string value = keep_rest ? dir.string() + ":" + old_ : dir.string();
        ::setenv("PATH", value.c_str(), 1);
    }
    ~PathFirst() { ::setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

struct BrowserTest : ::testing::Test {
    testkit::TempDir scratch{"tarnel-browser"};
    fs::path dir = scratch.path();
    rt::Runtime runtime{2};

    void SetUp() override { fs::create_directories(dir / "bin"); }
};

// The handler gets the address, no input, /dev/null for its output and none of
// the descriptors the service holds: its listening sockets, its files, its
// standard output pipe.
TEST_F(BrowserTest, TheHandlerGetsTheAddressAndNothingOfTheService) {
    const fs::path handler = dir / "bin/xdg-open";
    const std::string at = dir.string() + "/";
    std::ofstream(handler) << "#!/bin/sh\n"
                           << "printf '%s' \"$1\" > '" << at << "url'\n"
                           << "echo $$ > '" << at << "pid.part'\n"
                           << "mv '" << at << "pid.part' '" << at << "pid'\n"
                           << "exec sleep 30\n";
    ::chmod(handler.c_str(), 0755);
    PathFirst path(dir / "bin");

    // What a service holds without close-on-exec: a listener, a file.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int file = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(listener, 0);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    const std::string url = "https://login.example/authorize?client_id=x&state=a b";
    auto opened = open_in_browser(runtime.executor(), url);
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    testkit::eventually([&] { return fs::exists(dir / "pid"); }, std::chrono::seconds(10), std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(dir / "pid")) << "the handler did not run";
    EXPECT_EQ(slurp(dir / "url"), url);
    const pid_t pid = std::stoi(slurp(dir / "pid"));

    // The shell may still hold the script it reads; everything else is the three streams.
    const auto fds = test::settled_fds(pid, [&](const std::string& target) { return target == handler.string(); });
    const std::map<int, std::string> expected = {{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}};
    EXPECT_EQ(fds, expected);
    ::kill(pid, SIGKILL);
    ::close(listener);
    ::close(file);
}

TEST_F(BrowserTest, AMissingHandlerIsAnError) {
    PathFirst path(dir / "bin", false);
    auto opened = open_in_browser(runtime.executor(), "https://login.example/");
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(opened.error().is<rt_path::IoError>());
    EXPECT_EQ(opened.error().display(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tarnel::platform
