#include "platform/FolderLock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/tests/FdListing.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "testkit/TempDir.hpp"

extern char** environ;

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A second taker is refused while the lock is held, whatever the other
// descriptor (another process's, or this one's opened again), and learns the
// holder's id from the file when it is there.
TEST(FolderLock, ASecondTakerIsRefusedAndNamesTheHolder) {
    const testkit::TempDir dir;
    const fs::path file = dir.path() / "tarnel.lock";
    ASSERT_TRUE(lock_for_process_life(file).ok());
    EXPECT_EQ(slurp(file), std::to_string(::getpid()) + "\n");

    auto second = lock_for_process_life(file);
    ASSERT_FALSE(second.ok());
    const auto* locked = second.error().find<FileLockedError>();
    ASSERT_NE(locked, nullptr) << second.error().display();
    EXPECT_EQ(locked->holder(), std::optional<std::uint32_t>(static_cast<std::uint32_t>(::getpid())));
    EXPECT_EQ(slurp(file), std::to_string(::getpid()) + "\n") << "a refused taker writes nothing";

    std::ofstream(file, std::ios::trunc) << "not a process id";
    auto unnamed = lock_for_process_life(file);
    ASSERT_FALSE(unnamed.ok());
    ASSERT_NE(unnamed.error().find<FileLockedError>(), nullptr);
    EXPECT_FALSE(unnamed.error().find<FileLockedError>()->holder());
}

// What is not a regular file is refused at once: a named pipe is never waited
// on, a link never followed.
TEST(FolderLock, WhatIsNotARegularFileIsRefused) {
    const testkit::TempDir dir;
    const fs::path pipe = dir.path() / "pipe.lock";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(dir.path() / "target") << "";
    const fs::path link = dir.path() / "link.lock";
    fs::create_symlink(dir.path() / "target", link);
    for (const fs::path& file : {pipe, link}) {
        SCOPED_TRACE(file.filename().string());
        auto taken = lock_for_process_life(file);
        ASSERT_FALSE(taken.ok());
        EXPECT_NE(taken.error().find<rt_path::IoError>(), nullptr) << taken.error().display();
    }
    EXPECT_EQ(slurp(dir.path() / "target"), "");
}

// A program started afterwards by any means holds no descriptor of the lock,
// so that it never keeps the folder locked after the service has ended.
TEST(FolderLock, ProgramsStartedAfterwardsDoNotHoldIt) {
    const testkit::TempDir dir;
    const fs::path file = dir.path() / "tarnel.lock";
    ASSERT_TRUE(lock_for_process_life(file).ok());
    pid_t pid = 0;
    char name[] = "sleep";
    char seconds[] = "5";
    char* argv[] = {name, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
    const auto fds = test::settled_fds(pid, {}, 2s);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    for (const auto& [fd, target] : fds) EXPECT_NE(target, file.string()) << fd;
}

}  // namespace
}  // namespace tarnel::platform
