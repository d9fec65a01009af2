#include "tarnel_rt_path/FileSync.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/tests/ScratchDir.hpp"

namespace tarnel::rt_path {
namespace {

namespace fs = std::filesystem;
using testing::write_text;

// Every kind of entry where a file is read: files come back whole, anything
// else fails at once with its kind (a pipe without a writer must not block).
TEST(ReadRegularFile, EachKindOfEntry) {
    testing::ScratchDir dir;
    const fs::path& d = dir.path();
    std::string big(200 * 1024, 'x');
    big[0] = 'a';
    big.back() = 'z';
    write_text(d / "big", big);
    write_text(d / "empty", "");
    fs::create_directory(d / "dir");
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    fs::create_symlink(d / "big", d / "link-to-file");
    fs::create_symlink(d / "fifo", d / "link-to-fifo");
    fs::create_symlink(d / "dir", d / "link-to-dir");
    fs::create_symlink(d / "nowhere", d / "dangling");
    fs::create_symlink(d / "loop-b", d / "loop-a");
    fs::create_symlink(d / "loop-a", d / "loop-b");

    struct Case {
        const char* name;
        fs::path path;
        std::optional<std::string> contents;  // nullopt: an error
        std::string message;                  // part of the error chain
        bool not_found = false;
    };
    const Case cases[] = {
        {"large file", d / "big", big, ""},
        {"empty file", d / "empty", "", ""},
        {"link to a file", d / "link-to-file", big, ""},
        {"directory", d / "dir", std::nullopt, "is not a regular file but a directory"},
        {"named pipe", d / "fifo", std::nullopt, "is not a regular file but a named pipe"},
        {"link to a named pipe", d / "link-to-fifo", std::nullopt, "is not a regular file but a named pipe"},
        {"link to a directory", d / "link-to-dir", std::nullopt, "is not a regular file but a directory"},
        {"missing", d / "missing", std::nullopt, "No such file or directory", true},
        {"dangling link", d / "dangling", std::nullopt, "No such file or directory", true},
        {"link loop", d / "loop-a", std::nullopt, "Too many levels of symbolic links"},
        {"below a file", d / "big" / "x", std::nullopt, "Not a directory"},
        // A regular file whose read fails: the first page of the address space is never mapped.
        {"read error", "/proc/self/mem", std::nullopt, "Input/output error"},
    };
    for (const auto& c : cases) {
        auto r = read_regular_file(c.path);
        if (c.contents) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().display_chain();
            EXPECT_EQ(*r, *c.contents) << c.name;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error().display_chain().find(c.message), std::string::npos) << c.name << ": " << r.error().display_chain();
        const auto* io = r.error().find<IoError>();
        EXPECT_EQ(io && io->is_not_found(), c.not_found) << c.name;
    }
}

}  // namespace
}  // namespace tarnel::rt_path
