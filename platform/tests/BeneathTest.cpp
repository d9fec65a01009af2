/*
 * Holds open_dir_beneath and open_dir_beneath_walking to the same results. One table of relative
 * paths runs through both functions, with two kinds of flags, and a case expects either a
 * descriptor or -1 with a certain errno.
 */
#include "platform/Beneath.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "testkit/TempDir.hpp"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

TEST(Beneath, BothWaysRefuseEveryLinkAndEveryWayOut) {
    testkit::TempDir base("tarnel-beneath");
    const fs::path root = base.path() / "root";
    fs::create_directories(root / "a" / "b");
    fs::create_directories(base.path() / "outside");
    fs::create_directory_symlink(base.path() / "outside", root / "a" / "link");
    // The target "b" is relative to the link's folder, so this link leads to root/a/b and never
    // leaves the root.
    fs::create_directory_symlink("b", root / "a" / "inner-link");
    std::ofstream(root / "a" / "file") << "x";
    const int dir = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    // "a/../.." enters a, returns to the root and leaves it with the second "..", hence EXDEV.
    struct Case {
        const char* rel;
        int error;  // 0: opened
    } cases[] = {
        {"", 0},
        {".", 0},
        {"a/b", 0},
        {"a/link", ELOOP},
        {"a/link/x", ELOOP},
        {"a/inner-link", ELOOP},  // even a link that stays inside
        {"a/file", ENOTDIR},
        {"a/file/x", ENOTDIR},
        {"a/missing", ENOENT},
        {"..", EXDEV},
        {"a/../..", EXDEV},
        {"/tmp", EXDEV},
    };
    using Open = int (*)(int, const char*, int);
    // 12 paths, 2 functions and 2 flags make 48 calls.
    for (Open open : {&open_dir_beneath, &open_dir_beneath_walking}) {
        for (const auto& c : cases) {
            for (int flags : {O_PATH, O_RDONLY}) {
                SCOPED_TRACE(std::string(c.rel) + (open == &open_dir_beneath ? " in one call" : " walking") +
                             (flags == O_PATH ? " (O_PATH)" : " (O_RDONLY)"));
                // Cleared so that an error left by an earlier case cannot pass for this one's.
                errno = 0;
                const int fd = open(dir, c.rel, flags);
                if (c.error == 0) {
                    EXPECT_GE(fd, 0) << std::strerror(errno);
                } else {
                    EXPECT_EQ(fd, -1);
                    EXPECT_EQ(errno, c.error) << std::strerror(errno);
                }
                if (fd >= 0) ::close(fd);
            }
        }
    }
    ::close(dir);
}

}  // namespace
}  // namespace tarnel::platform
