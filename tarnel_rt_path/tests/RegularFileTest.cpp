/*
 * Puts real entries in a scratch directory and checks what the reading functions answer for each.
 * A table of paths goes through read_regular_file, which is judged by the contents or by the error
 * chain. A pipe is handed straight to read_bounded, to check the cap without any file size to go
 * by. The last test takes the two steps apart: open_regular_file yields a size and a descriptor,
 * and read_bounded reads from that descriptor.
 */
#include "tarnel_rt_path/RegularFile.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/tests/ScratchDir.hpp"

namespace tarnel::rt_path {
namespace {

namespace fs = std::filesystem;
using testing::write_text;

// The expected messages below spell this number out as "1000 bytes", so a change here must be made
// there too.
constexpr std::size_t kCap = 1000;

// A listening Unix socket at `path`, closed with the guard.
struct SocketFile {
    // bind is what creates the entry on disk, and closing the descriptor does not remove it. A
    // path too long for sun_path is cut short by snprintf, so the scratch directory's path has to
    // stay short for the entry to land where the test looks.
    explicit SocketFile(const fs::path& path) : fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~SocketFile() { ::close(fd); }
    int fd;
    bool bound = false;
};

// Every kind of entry where a file is read, with and without following a final
// link: files come back whole, anything else fails at once with its kind (a
// pipe without a writer must not block, a device must not be read).
TEST(ReadRegularFile, EachKindOfEntry) {
    testing::ScratchDir dir;
    const fs::path& d = dir.path();
    // 204800 bytes with a marker at each end, so a text that lost or shifted its first or last
    // part differs from the expected one.
    std::string big(200 * 1024, 'x');
    big[0] = 'a';
    big.back() = 'z';
    write_text(d / "big", big);
    write_text(d / "empty", "");
    write_text(d / "at-cap", std::string(kCap, 'c'));
    write_text(d / "past-cap", std::string(kCap + 1, 'c'));
    write_text(d / "outside" / "secret", "secret");
    fs::create_directory(d / "dir");
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    SocketFile socket(d / "sock");
    ASSERT_TRUE(socket.bound);
    fs::create_symlink(d / "big", d / "link-to-file");
    fs::create_symlink(d / "fifo", d / "link-to-fifo");
    fs::create_symlink(d / "dir", d / "link-to-dir");
    fs::create_symlink("/dev/zero", d / "link-to-zero");
    fs::create_symlink("/dev/null", d / "link-to-null");
    // A relative target counts from the folder that holds the link: dir/../outside/secret, which
    // is outside/secret.
    fs::create_symlink("../outside/secret", d / "dir" / "link-out");
    fs::create_symlink(d / "nowhere", d / "dangling");
    // The target need not exist when a link is made, so the two links can be made one after the
    // other and end up pointing at each other.
    fs::create_symlink(d / "loop-b", d / "loop-a");
    fs::create_symlink(d / "loop-a", d / "loop-b");

    // 1 MiB, well above the 204800 bytes of the large file, so the cap plays no part in the cases
    // that use it.
    constexpr std::size_t kWhole = 1u << 20;
    struct Case {
        const char* name;
        fs::path path;
        FinalLink links;
        std::size_t cap;
        // Also selects the branch in the loop: with a value the read must succeed and match it,
        // without one it must fail.
        std::optional<std::string> contents;  // nullopt: an error
        std::string message;                  // part of the error chain
        // The three flags are compared in each error case, so a flag left false claims that the
        // error is not of that sort. "Link loop" and "below a file" leave all three false: they
        // are system errors, but not "not found".
        bool not_found = false;
        bool not_regular = false;
        bool too_large = false;
    };
    // The SIZE_MAX cases guard the arithmetic around the cap: cap + 1 would wrap to 0 there, and
    // even an empty file must still be read. The sizes 1000 and 1001 against a cap of 1000 pin the
    // limit as inclusive.
    const Case cases[] = {
        {"large file", d / "big", FinalLink::Follow, kWhole, big, ""},
        {"empty file", d / "empty", FinalLink::Follow, kWhole, "", ""},
        {"no cap at all", d / "big", FinalLink::Follow, SIZE_MAX, big, ""},
        {"empty file, no cap", d / "empty", FinalLink::Follow, SIZE_MAX, "", ""},
        {"exactly at the cap", d / "at-cap", FinalLink::Refuse, kCap, std::string(kCap, 'c'), ""},
        {"one byte past the cap", d / "past-cap", FinalLink::Follow, kCap, std::nullopt, "is larger than 1000 bytes",
         false, false, true},
        {"link to a file", d / "link-to-file", FinalLink::Follow, kWhole, big, ""},
        {"link out of its folder, followed", d / "dir" / "link-out", FinalLink::Follow, kWhole, "secret", ""},
        {"link out of its folder, refused", d / "dir" / "link-out", FinalLink::Refuse, kWhole, std::nullopt,
         "is not a regular file but a symbolic link", false, true},
        {"link to a file, refused", d / "link-to-file", FinalLink::Refuse, kWhole, std::nullopt,
         "is not a regular file but a symbolic link", false, true},
        {"directory", d / "dir", FinalLink::Follow, kWhole, std::nullopt, "is not a regular file but a directory",
         false, true},
        {"named pipe", d / "fifo", FinalLink::Follow, kWhole, std::nullopt, "is not a regular file but a named pipe",
         false, true},
        {"named pipe, links refused", d / "fifo", FinalLink::Refuse, kWhole, std::nullopt,
         "is not a regular file but a named pipe", false, true},
        {"socket", d / "sock", FinalLink::Follow, kWhole, std::nullopt, "is not a regular file but a socket", false,
         true},
        {"link to a named pipe", d / "link-to-fifo", FinalLink::Follow, kWhole, std::nullopt,
         "is not a regular file but a named pipe", false, true},
        {"link to a directory", d / "link-to-dir", FinalLink::Follow, kWhole, std::nullopt,
         "is not a regular file but a directory", false, true},
        {"link to an endless device", d / "link-to-zero", FinalLink::Follow, kWhole, std::nullopt,
         "is not a regular file but a character device", false, true},
        {"link to the empty device", d / "link-to-null", FinalLink::Follow, kWhole, std::nullopt,
         "is not a regular file but a character device", false, true},
        {"device itself", "/dev/zero", FinalLink::Refuse, kWhole, std::nullopt,
         "is not a regular file but a character device", false, true},
        {"missing", d / "missing", FinalLink::Follow, kWhole, std::nullopt, "No such file or directory", true},
        {"dangling link", d / "dangling", FinalLink::Follow, kWhole, std::nullopt, "No such file or directory", true},
        {"dangling link, refused", d / "dangling", FinalLink::Refuse, kWhole, std::nullopt,
         "is not a regular file but a symbolic link", false, true},
        {"link loop", d / "loop-a", FinalLink::Follow, kWhole, std::nullopt, "Too many levels of symbolic links"},
        {"below a file", d / "big" / "x", FinalLink::Follow, kWhole, std::nullopt, "Not a directory"},
        // A regular file whose read fails: the first page of the address space is never mapped.
        {"read error", "/proc/self/mem", FinalLink::Follow, kWhole, std::nullopt, "Input/output error"},
    };
    for (const auto& c : cases) {
        auto r = read_regular_file(c.path, c.cap, c.links);
        if (c.contents) {
            // Must be an ASSERT, as the next line dereferences the result. It ends the whole test,
            // so the cases after a failing one do not run.
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().display_chain();
            EXPECT_EQ(*r, *c.contents) << c.name;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error().display_chain().find(c.message), std::string::npos) << c.name << ": " << r.error().display_chain();
        // The system error may lie anywhere in the chain, and is absent when the entry was refused
        // for its kind or size. The null check turns that absence into "not found is false".
        const auto* io = r.error().find<IoError>();
        EXPECT_EQ(io && io->is_not_found(), c.not_found) << c.name;
        EXPECT_EQ(r.error().is<NotRegularFileError>(), c.not_regular) << c.name;
        EXPECT_EQ(r.error().is<FileTooLargeError>(), c.too_large) << c.name;
    }
}

// The cap holds for what is read, not only for the size seen at the start: a
// source that delivers more than it announced is refused at one byte past.
TEST(ReadRegularFile, ReadIsBoundedWhateverTheSizeSaid) {
    // With the cap at 1000 this sends 0, 999, 1000, 1001 and 3000 bytes. The first three come back
    // whole, the last two are refused.
    for (const std::size_t sent : {std::size_t{0}, kCap - 1, kCap, kCap + 1, 3 * kCap}) {
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        // The writer closes its own end, as the reader sees the end of the data only once no write
        // end is open. The amounts must stay within what a pipe buffers: after a refusal nobody
        // drains the rest, and a blocked writer would never be joined.
        std::thread writer([fd = p[1], sent] {
            (void)write_all(fd, std::string(sent, 'w'));
            ::close(fd);
        });
        auto r = read_bounded(p[0], kCap, "pipe");
        // Joined before the read end is closed, since writing to a pipe without a reader raises
        // SIGPIPE and would end the test program.
        writer.join();
        ::close(p[0]);
        if (sent <= kCap) {
            ASSERT_TRUE(r.ok()) << sent << ": " << r.error().display_chain();
            EXPECT_EQ(r->size(), sent);
        } else {
            ASSERT_FALSE(r.ok()) << sent;
            // The third argument of read_bounded is the name the message starts with.
            EXPECT_EQ(r.error().display(), "pipe is larger than 1000 bytes");
        }
    }
}

// A descriptor from the open can be read to its end; a refused entry leaves no descriptor behind.
TEST(OpenRegularFile, GivesTheSizeAndAReadableDescriptor) {
    testing::ScratchDir dir;
    write_text(dir.path() / "f", "hello");
    auto opened = open_regular_file(dir.path() / "f", FinalLink::Refuse);
    ASSERT_TRUE(opened.ok()) << opened.error().display_chain();
    EXPECT_EQ(opened->size, 5u);
    // The cap equals the file's size, so this also reads exactly up to the limit. get() only lends
    // the descriptor; `opened` has to outlive the read.
    auto text = read_bounded(opened->fd.get(), 5, dir.path() / "f");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "hello");

    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    // dup returns the lowest free number, and closing it frees that number again. If the refused
    // open kept a descriptor, it would hold this number and the second dup would get a higher one.
    // Nothing else may open or close descriptors in between.
    const int before = ::dup(0);
    ::close(before);
    EXPECT_FALSE(open_regular_file(dir.path() / "fifo", FinalLink::Follow).ok());
    const int after = ::dup(0);
    ::close(after);
    EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace tarnel::rt_path
