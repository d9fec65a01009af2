/*
 * Calls cleanup_old_logs on temporary directories whose entries get chosen modification times,
 * then compares the names left behind. The cases cover which files are old enough to go, which
 * names count as logs, and what reaches stderr when an entry can't be deleted or the directory is
 * absent.
 */
#include "tarnel_core/log/LogCleanup.hpp"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "LogTempDir.hpp"

namespace tarnel::log {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::touch;

std::set<std::string> names(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

TEST(LogCleanup, KeepsTheTenNewest) {
    TempDir tmp;
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(100);
    // Created newest-first so listing order and age disagree.
    std::set<std::string> expected;
    // The index sets both name and age: i = 11 is the newest at base plus 11 minutes, and with ten
    // kept, i = 0 and i = 1 must go.
    for (int i = 11; i >= 0; --i) {
        std::string name = "2026-01-01_00-00-" + std::to_string(10 + i) + ".log";
        touch(tmp.path() / name, base + std::chrono::minutes(i));
        if (i >= 2) expected.insert(name);
    }
    cleanup_old_logs(tmp.path(), 10);
    EXPECT_EQ(names(tmp.path()), expected);
}

TEST(LogCleanup, ExtensionRuleAndUndeletableEntries) {
    TempDir tmp;
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(100);
    touch(tmp.path() / "notes.txt", base);
    touch(tmp.path() / ".log", base);
    touch(tmp.path() / "x.LOG", base);
    touch(tmp.path() / "a.b.log", base + std::chrono::minutes(1));
    touch(tmp.path() / "new.log", base + std::chrono::minutes(5));
    fs::create_directory(tmp.path() / "old.log");
    touch(tmp.path() / "old.log" / "inside", base);
    // This must follow the creation of the file inside, because adding an entry updates the
    // directory's own modification time.
    fs::last_write_time(tmp.path() / "old.log", base + std::chrono::minutes(2));

    // Newest first: new.log, old.log (directory), a.b.log. Keep one.
    ::testing::internal::CaptureStderr();
    // The directory's failed deletion is reported but doesn't end the pass: the older a.b.log is
    // still removed.
    cleanup_old_logs(tmp.path(), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(names(tmp.path()), (std::set<std::string>{"notes.txt", ".log", "x.LOG", "new.log", "old.log"}));
    EXPECT_EQ(err, "Failed to delete old log file \"" + (tmp.path() / "old.log").string() +
                       "\": Is a directory (os error 21)\n");
}

TEST(LogCleanup, MissingDirectoryDoesNothing) {
    TempDir tmp;
    ::testing::internal::CaptureStderr();
    cleanup_old_logs(tmp.path() / "absent", 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace tarnel::log
