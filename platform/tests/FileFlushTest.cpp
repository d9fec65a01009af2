/*
 * Checks that flush_files puts data on disk for files given by path and by descriptor, in each
 * scope. It relies on delayed allocation: freshly written data has no disk blocks until something
 * writes it out, so a file that no longer awaits them was flushed.
 */
#include "platform/FileFlush.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/UnnamedFile.hpp"
#include "platform/tests/Allocation.hpp"
#include "tarnel_rt_path/tests/ScratchDir.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;
using rt_path::testing::write_text;
using test::awaits_allocation;

// Whichever way they are synced, the files' data is on disk when the flush returns.
TEST(FileFlush, PutsEveryFileOnDiskWhicheverWayItSyncs) {
    const testkit::TempDir scratch("tarnel-flush");
    // A file written without a sync shows the file system's delayed
    // allocation; elsewhere this cannot be told.
    write_text(scratch.path() / "control.bin", std::string(4096, 'c'));
    // Skips both when the control file has its blocks already and when the file system cannot
    // tell; the checks below would prove nothing then.
    if (awaits_allocation(scratch.path() / "control.bin") != true) GTEST_SKIP() << "no delayed allocation to observe here";

    struct Case {
        const char* name;
        FlushScope scope;
        std::size_t named;
        std::size_t unnamed;  // files without a name, named after the flush to be looked at
    };
    const Case cases[] = {
        {"a few, one by one", FlushScope::ByCount, 3, 1},
        {"many, by their file system", FlushScope::ByCount, 80, 0},
        {"a few, by their file system", FlushScope::FileSystems, 3, 0},
        {"a few without a name, by their file system", FlushScope::FileSystems, 0, 3},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = scratch.path() / std::to_string(n++);
        fs::create_directories(dir);
        std::vector<fs::path> named;
        for (std::size_t i = 0; i < c.named; ++i) {
            named.push_back(dir / ("named-" + std::to_string(i)));
            write_text(named.back(), std::string(4096, 'n'));
        }
        std::vector<UnnamedFile> unnamed;
        std::vector<int> fds;
        for (std::size_t i = 0; i < c.unnamed; ++i) {
            auto made = UnnamedFile::create(dir, 64);
            ASSERT_TRUE(made.ok()) << made.error().display();
            // Success with an empty value means that the file system does not support such files,
            // which is no failure.
            if (!*made) GTEST_SKIP() << "no unnamed files on this file system";
            const std::string data(4096, 'u');
            ASSERT_EQ(::write((*made)->fd(), data.data(), data.size()), static_cast<ssize_t>(data.size()));
            // Only the number is borrowed. The UnnamedFile moved into the vector keeps the
            // descriptor open for the flush.
            fds.push_back((*made)->fd());
            unnamed.push_back(std::move(**made));
        }

        ASSERT_TRUE(flush_files(named, fds, c.scope).ok());

        // The check works by path, so these files get their names now. Linking comes after the
        // flush, so the flush had only their descriptors to go by.
        for (std::size_t i = 0; i < unnamed.size(); ++i) {
            named.push_back(dir / ("unnamed-" + std::to_string(i)));
            ASSERT_TRUE(unnamed[i].link_as(named.back()).ok());
        }
        // Compared with false and not just negated, so that an answer of "cannot tell" fails as
        // well.
        for (const auto& path : named) EXPECT_EQ(awaits_allocation(path), false) << path.string();
    }
}

}  // namespace
}  // namespace tarnel::platform
