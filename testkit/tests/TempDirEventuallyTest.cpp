/*
 * Checks that temporary folders are distinct, start empty and disappear with their contents, and
 * that eventually() polls a condition until it holds or its time runs out.
 */
#include "testkit/TempDir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "testkit/Eventually.hpp"

namespace tarnel::testkit {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(TempDir, EachIsFreshAndGoesWithEverythingInIt) {
    // Declared outside the block so that the path can still be checked after both folders are
    // destroyed.
    fs::path kept;
    {
        TempDir a("tarnel-kit");
        TempDir b("tarnel-kit");
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(fs::is_empty(a.path()));
        fs::create_directories(a.path() / "x" / "y");
        std::ofstream(a.path() / "x" / "y" / "file") << "data";
        // Without write permission on the folder, an ordinary user cannot remove "x" from it, so
        // cleanup depends on the destructor restoring the right first.
        fs::permissions(a.path(), fs::perms::owner_read | fs::perms::owner_exec);  // no write: a test took it away
        kept = a.path();
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(Eventually, WaitsForAnotherThreadWithinItsBound) {
    std::atomic<bool> set{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        set = true;
    });
    // The failure is not fatal here, so join() below is still reached; destroying a joinable
    // thread would end the process.
    EXPECT_TRUE(eventually([&] { return set.load(); }, 5s, 5ms));
    setter.join();

    const auto start = std::chrono::steady_clock::now();
    int asked = 0;
    // The condition can never hold, since the counter only grows from 0, so the full bound is used
    // and the calls are counted.
    EXPECT_FALSE(eventually([&] { return ++asked < 0; }, 100ms, 10ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 2s);
    EXPECT_GE(asked, 2);  // asked again at the end of the bound
}

}  // namespace
}  // namespace tarnel::testkit
