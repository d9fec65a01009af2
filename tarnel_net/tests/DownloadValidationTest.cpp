#include "tarnel_net/download/Downloader.hpp"

#include "tarnel_net/tests/DownloadFixture.hpp"

namespace tarnel::net {
namespace {

namespace fs = std::filesystem;
using namespace testing;

enum class OnDisk { Valid, Missing, Short, Corrupt };

struct ValidationCase {
    const char* name;
    OnDisk state;
    bool deep;
    bool needs_download;
};

// What is checked: presence, the declared size, and with deep check the digest.
const ValidationCase kCases[] = {
    {"valid", OnDisk::Valid, false, false},           {"valid, deep", OnDisk::Valid, true, false},
    {"missing", OnDisk::Missing, false, true},        {"missing, deep", OnDisk::Missing, true, true},
    {"short", OnDisk::Short, false, true},            {"short, deep", OnDisk::Short, true, true},
    {"corrupt, same size", OnDisk::Corrupt, false, false}, {"corrupt, deep", OnDisk::Corrupt, true, true},
};

class DownloadValidationTest : public DownloadTest {
protected:
    Downloadable place(const ValidationCase& c, int n) {
        const std::string data = random_bytes(10000, n);
        Downloadable d = item("v" + std::to_string(n), data);
        std::string on_disk = data;
        if (c.state == OnDisk::Short) on_disk.resize(5000);
        if (c.state == OnDisk::Corrupt) on_disk[1234] ^= 0x55;
        if (c.state != OnDisk::Missing) write_text(d.path, on_disk);
        expected_ = data;
        return d;
    }
    std::string expected_;
};

TEST_F(DownloadValidationTest, OnlyValidateReportsWithoutDownloading) {
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The checked file among valid ones: one bad file is enough.
        std::vector<Downloadable> files{item("ok1", "fine"), place(c, n++), item("ok2", "also fine")};
        write_text(files[0].path, "fine");
        write_text(files[2].path, "also fine");
        const std::string before = fs::exists(files[1].path) ? read_text(files[1].path) : "";

        auto r = run(files, DownloadOptionsBuilder().only_validate().deep_check(c.deep).build());

        ASSERT_TRUE(r.ok()) << r.error().display_chain();
        EXPECT_EQ(*r, c.needs_download);
        EXPECT_EQ(server_.request_count(), 0u);
        EXPECT_EQ(fs::exists(files[1].path) ? read_text(files[1].path) : "", before);
    }
}

// Many files, checked in chunks by several workers: every valid file counts
// once (one without a declared size in the total too), and one bad file far
// down the list is still found.
TEST_F(DownloadValidationTest, LongListsAreCheckedWhole) {
    std::vector<Downloadable> files;
    std::uint64_t bytes = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string data = "file " + std::to_string(i);
        files.push_back(item("many/" + std::to_string(i), data));
        if (i % 50 == 7) files.back().size.reset();
        write_text(files.back().path, data);
        bytes += data.size();
    }
    auto [tx, rx] = rt::Watch<Progress>::channel(Progress{});
    auto r = run(files, DownloadOptionsBuilder().only_validate().concurrency(3).progress_sender(std::move(tx)).build());
    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    EXPECT_FALSE(*r);
    EXPECT_EQ(rx.borrow(), (Progress{300, 300, bytes, bytes}));

    for (int bad : {0, 63, 64, 250, 299}) {
        SCOPED_TRACE(bad);
        fs::remove(files[bad].path);
        auto again = run(files, DownloadOptionsBuilder().only_validate().concurrency(3).build());
        ASSERT_TRUE(again.ok());
        EXPECT_TRUE(*again);
        write_text(files[bad].path, "file " + std::to_string(bad));
    }
    EXPECT_EQ(server_.request_count(), 0u);
}

// A chunk's files are looked up from folders they share: files of one name in
// neighbouring folders (one folder's name a prefix of the other's, a folder
// and its subfolder, a tree and the next) each have their own size, so a file
// looked up in the wrong folder, or a wrong folder kept, shows as invalid or
// hides one. Removing a file's whole folder is found too.
TEST_F(DownloadValidationTest, FilesAcrossFoldersAreEachCheckedAtTheirOwnPath) {
    const char* const kNames[] = {"a/x/f", "a/x2/f", "a/x/g", "a/x/sub/f", "a/y/f", "b/f", "a/x/h", "f", "b/c/f", "a/f"};
    std::vector<Downloadable> files;
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        const std::string data(10 + i, 'd');
        files.push_back(item(kNames[i], data));
        write_text(files.back().path, data);
    }
    auto r = run(files, DownloadOptionsBuilder().only_validate().concurrency(1).build());
    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    EXPECT_FALSE(*r);

    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(kNames[i]);
        const std::string data = read_text(files[i].path);
        write_text(files[i].path, data + "+");
        auto grown = run(files, DownloadOptionsBuilder().only_validate().concurrency(1).build());
        ASSERT_TRUE(grown.ok());
        EXPECT_TRUE(*grown);
        write_text(files[i].path, data);
    }
    fs::rename(out_ / "a" / "x2", out_ / "x2-aside");
    auto moved = run(files, DownloadOptionsBuilder().only_validate().concurrency(1).build());
    ASSERT_TRUE(moved.ok());
    EXPECT_TRUE(*moved);
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(DownloadValidationTest, DownloadSkipsValidFilesAndReplacesOthers) {
    int n = 100;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        server_.clear_requests();
        Downloadable d = place(c, n++);
        const std::string before = fs::exists(d.path) ? read_text(d.path) : "";

        auto r = run({d}, DownloadOptionsBuilder().deep_check(c.deep).build());

        ASSERT_TRUE(r.ok()) << r.error().display_chain();
        EXPECT_EQ(server_.request_count(), c.needs_download ? 1u : 0u);
        EXPECT_EQ(read_text(d.path), c.needs_download ? expected_ : before);
    }
}

TEST_F(DownloadValidationTest, FileWithoutDeclaredSizeOrDeepCheckOnlyNeedsToExist) {
    Downloadable d(serve("any", "server copy"), out_ / "any");
    write_text(d.path, "local copy");
    auto r = run({d}, DownloadOptionsBuilder().build());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(read_text(d.path), "local copy");
    EXPECT_EQ(server_.request_count(), 0u);
}

}  // namespace
}  // namespace tarnel::net
