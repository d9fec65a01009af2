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
