// What the downloader leaves on disk: resumed parts of one version only, no
// write through a link, synced files, bounded files without a declared size,
// no part file of a small file in flight, and no more descriptors than it may.
#include "tarnel_net/download/Downloader.hpp"

#include <atomic>
#include <functional>
#include <future>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/tests/Allocation.hpp"
#include "tarnel_net/tests/DownloadFixture.hpp"

namespace tarnel::net {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using platform::test::awaits_allocation;
using testkit::FakeFault;
using testkit::FakeResponse;
using testkit::RecordedRequest;

// One version of the served file.
struct Version {
    std::string body;
    std::vector<std::pair<std::string, std::string>> validators;
};

FakeResponse answer(const Version& v) {
    FakeResponse res = FakeResponse::text(v.body).with_ranges();
    for (const auto& [name, value] : v.validators) res.header(name, value);
    return res;
}

// A 206 for `first`.. of `v`, whatever was asked.
FakeResponse partial(const Version& v, std::size_t first) {
    FakeResponse res = FakeResponse::text(v.body.substr(first), 206)
                           .header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                        std::to_string(v.body.size() - 1) + "/" +
                                                        std::to_string(v.body.size()));
    for (const auto& [name, value] : v.validators) res.header(name, value);
    return res;
}

struct ResumeCase {
    const char* name;
    Version first;   // cut in the middle
    Version second;  // served afterwards
    // Answer to the request after the cut (none: `second` served normally).
    std::function<std::optional<FakeResponse>(const RecordedRequest&, const Version& first, const Version& second)> after_cut;
    std::optional<std::string> if_range;  // sent after the cut
    bool resumes;                          // the request after the cut asks for a range
    std::size_t requests;
};

// The files have no checksum and both versions the same size: only the
// validators keep the two versions from being stitched together.
TEST_F(DownloadTest, CutAnswerIsContinuedOnlyFromTheSameVersion) {
    const std::string v1 = random_bytes(200000, 1), v2 = random_bytes(200000, 2);
    const std::string etag1 = "\"v1\"", etag2 = "\"v2\"";
    const std::string date1 = "Mon, 01 Jan 2024 00:00:00 GMT", date2 = "Tue, 02 Jan 2024 00:00:00 GMT";
    const auto none = [](const RecordedRequest&, const Version&, const Version&) { return std::optional<FakeResponse>(); };
    const ResumeCase cases[] = {
        {"unchanged", {v1, {{"ETag", etag1}}}, {v1, {{"ETag", etag1}}}, none, etag1, true, 2},
        {"changed, If-Range honoured", {v1, {{"ETag", etag1}}}, {v2, {{"ETag", etag2}}}, none, etag1, true, 2},
        {"changed, by date", {v1, {{"Last-Modified", date1}}}, {v2, {{"Last-Modified", date2}}}, none, date1, true, 2},
        {"weak ETag: the date is used", {v1, {{"ETag", "W/\"w1\""}, {"Last-Modified", date1}}},
         {v2, {{"ETag", "W/\"w2\""}, {"Last-Modified", date2}}}, none, date1, true, 2},
        {"changed, If-Range ignored", {v1, {{"ETag", etag1}}}, {v2, {{"ETag", etag2}}},
         [](const RecordedRequest&, const Version&, const Version& second) {
             return std::optional(partial(second, second.body.size() / 2));
         },
         etag1, true, 3},
        {"206 from another offset", {v1, {{"ETag", etag1}}}, {v1, {{"ETag", etag1}}},
         [](const RecordedRequest&, const Version& first, const Version&) { return std::optional(partial(first, 0)); },
         etag1, true, 3},
        {"no validator", {v1, {}}, {v2, {}}, none, std::nullopt, false, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/v/" + std::to_string(n++);
        std::atomic<int> seen{0};
        server_.route("GET", path, [&](const RecordedRequest& req) {
            const int i = seen++;
            if (i == 0) {
                FakeResponse res = answer(c.first);
                res.fault = FakeFault::TruncateBody;
                return res;
            }
            if (i == 1)
                if (auto special = c.after_cut(req, c.first, c.second)) return *special;
            return answer(c.second);
        });
        Downloadable d(server_.url(path), out_ / ("v" + std::to_string(n)));
        d.with_size(v1.size());

        auto r = run({d}, quick());

        ASSERT_TRUE(r.ok()) << r.error().display_chain();
        EXPECT_TRUE(read_text(d.path) == c.second.body) << "a file stitched from both versions";
        const auto requests = server_.requests_to(path);
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(requests[1].header("Range").has_value(), c.resumes);
        EXPECT_EQ(requests[1].header("If-Range"), c.if_range);
        if (c.requests == 3) {
            EXPECT_FALSE(requests[2].header("Range"));  // from zero
        }
        EXPECT_TRUE(part_files(out_).empty());
    }
}

TEST_F(DownloadTest, PartFileIsNeverOpenedThroughALinkOrASpecialFile) {
    const fs::path outside = dir_.path() / "outside";
    write_text(outside / "precious", "precious bytes");
    const std::string data = random_bytes(50000, 5);
    const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
        {"link", [&](const fs::path& part) { fs::create_symlink(outside / "precious", part); }},
        {"fifo", [](const fs::path& part) { ASSERT_EQ(::mkfifo(part.c_str(), 0666), 0); }},
    };
    for (const auto& [name, put] : cases) {
        SCOPED_TRACE(name);
        Downloadable d = item(std::string(name) + "/taken.bin", data);
        fs::create_directories(d.path.to_path().parent_path());
        put(fs::path(d.path.string() + ".__vxl_part~"));

        auto r = run({d}, quick());

        ASSERT_TRUE(r.ok()) << r.error().display_chain();
        EXPECT_EQ(read_text(outside / "precious"), "precious bytes");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d.path)));
        EXPECT_EQ(read_text(d.path), data);
    }
    EXPECT_TRUE(part_files(out_).empty());
}

TEST_F(DownloadTest, LandedFileIsOnDiskBeforeItIsInPlace) {
    // A file written without a sync shows the file system's delayed
    // allocation; elsewhere this cannot be told.
    write_text(out_ / "control.bin", random_bytes(4096, 8));
    if (awaits_allocation(out_ / "control.bin") != true) GTEST_SKIP() << "no delayed allocation to observe here";

    struct Case {
        const char* name;
        std::size_t files;
        std::size_t size;
    };
    // A few files are synced one by one, many together, a great many in
    // groups while the batch goes on.
    const Case cases[] = {{"one large file", 1, 1 << 20}, {"many small files", 80, 4096}, {"in groups", 1200, 1024}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Downloadable> files;
        for (std::size_t i = 0; i < c.files; ++i) {
            const std::string name = "synced-" + std::to_string(n) + "-" + std::to_string(i) + ".bin";
            const std::string data = random_bytes(c.size, static_cast<unsigned>(100 * n + i));
            // No checksum: a part file emptied by truncation would be flushed on close anyway (ext4).
            files.push_back(Downloadable(serve(name, data), out_ / name).with_size(data.size()));
        }
        ++n;

        ASSERT_TRUE(run(files, quick()).ok());

        for (const auto& d : files) EXPECT_EQ(awaits_allocation(d.path), false) << d.path.string();
    }
}

TEST_F(DownloadTest, FileWithoutDeclaredSizeIsBounded) {
    constexpr std::size_t kBound = 64 << 10;
    struct Case {
        const char* name;
        std::size_t size;
        bool unsized;  // chunked: no Content-Length either
        bool fits;
    };
    const Case cases[] = {
        {"at the bound", kBound, true, true},
        {"one byte past it", kBound + 1, true, false},
        {"far past it", 4 * kBound, true, false},
        {"past it, with a Content-Length", kBound + 1, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/unsized/" + std::to_string(n++);
        const std::string body = random_bytes(c.size, n);
        FakeResponse res = FakeResponse::text(body);
        res.chunked = c.unsized;
        server_.route("GET", path, res);
        Downloadable d(server_.url(path), out_ / ("u" + std::to_string(n)));

        auto r = run({d}, DownloadOptionsBuilder().max_retries(2).max_unsized_bytes(kBound).build());

        if (c.fits) {
            ASSERT_TRUE(r.ok()) << r.error().display_chain();
            EXPECT_EQ(read_text(d.path), body);
        } else {
            ASSERT_NE(download_error(r), nullptr) << (r.ok() ? "downloaded" : r.error().display_chain());
            EXPECT_EQ(download_error(r)->kind(), DownloadErrorKind::TooLarge);
            EXPECT_NE(download_error(r)->reason().find(std::to_string(kBound)), std::string::npos);
            EXPECT_EQ(server_.requests_to(path).size(), 1u);  // no retry
            EXPECT_FALSE(fs::exists(d.path));
        }
        EXPECT_TRUE(part_files(out_).empty());
    }
}


// A small file is held and written without a name until it lands; a large
// one is written to its part file as it arrives, which a later run continues.
// Whatever took the target's name meanwhile is replaced.
TEST_F(DownloadTest, OnlyALargeFileInFlightHasAPartFile) {
    struct Case {
        const char* name;
        std::size_t size;
        bool part_in_flight;
    };
    const Case cases[] = {{"small", 4096, false}, {"at the held bound", 256 << 10, false}, {"large", 1 << 20, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/held/" + std::to_string(n);
        const std::string body = random_bytes(c.size, 40 + n);
        std::promise<void> asked, looked;
        std::shared_future<void> go = looked.get_future().share();
        server_.route("GET", path, [&, go](const RecordedRequest&) {
            asked.set_value();
            go.wait();
            return FakeResponse::text(body);
        });
        Downloadable d = Downloadable(server_.url(path), out_ / ("held-" + std::to_string(n++)) / "file.bin")
                             .with_size(body.size())
                             .with_checksum(Checksum::sha1(digest(body)));
        auto running = std::async(std::launch::async, [&] { return run({d}, quick()); });

        asked.get_future().wait();
        EXPECT_EQ(part_files(out_).size(), c.part_in_flight ? 1u : 0u);
        write_text(d.path, "taken meanwhile");
        looked.set_value();
        auto r = running.get();

        ASSERT_TRUE(r.ok()) << r.error().display_chain();
        EXPECT_EQ(read_text(d.path), body);
        EXPECT_TRUE(part_files(out_).empty());
        EXPECT_EQ(rt_path::testing::entry_count(d.path.to_path().parent_path()), 1u);
    }
}

// A batch creates each missing folder of its targets once, and takes the
// files of a folder it created as missing without looking; what is already
// in a folder it did not create (which it lists) is seen whichever of the
// folder's files comes first. Each case runs in a batch of its own, then all
// in one batch, whose folders are more than its workers and are made ahead of
// their files. One transfer at a time, so that the list's order is the order
// in which the files are looked at.
TEST_F(DownloadTest, WhatIsInAFolderIsSeenWhicheverOfItsFilesComesFirst) {
    struct Case {
        const char* name;
        const char* folder;      // of both files, under the output folder
        bool folder_there;       // created before the run
        bool second_valid;       // the second file is in place already
        std::size_t second_kept; // bytes of the second file in a part file of an earlier run
        std::size_t second_size = 300000;
    };
    const Case cases[] = {
        {"new folder", "new", false, false, 0},
        {"new folders nested", "deep/er/still", false, false, 0},
        {"folder there, first missing, second valid", "there-valid", true, true, 0},
        {"folder there, first missing, second begun", "there-begun", true, false, 100000},
        // (A small file is held and written without a name unless a part file is there.)
        {"folder there, first missing, small second begun", "there-begun-small", true, false, 1000, 4000},
    };
    struct Prepared {
        std::string folder, first_body, second_body;
        Downloadable first, second;
    };
    int n = 0;
    auto prepare = [&](const Case& c, const std::string& prefix) {
        const std::string folder = prefix + c.folder;
        std::string first_body = random_bytes(3000, 60 + n), second_body = random_bytes(c.second_size, 70 + n);
        ++n;
        Downloadable first = item(folder + "/first.bin", first_body);
        Downloadable second = item(folder + "/second.bin", second_body);
        if (c.folder_there) fs::create_directories(out_ / folder);
        if (c.second_valid) write_text(second.path, second_body);
        if (c.second_kept > 0) write_text(fs::path(second.path.string() + ".__vxl_part~"), second_body.substr(0, c.second_kept));
        return Prepared{folder, std::move(first_body), std::move(second_body), std::move(first), std::move(second)};
    };
    auto check = [&](const Case& c, const Prepared& p) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_text(p.first.path), p.first_body);
        EXPECT_EQ(read_text(p.second.path), p.second_body);
        EXPECT_EQ(server_.requests_to("/files/" + p.folder + "/first.bin").size(), 1u);
        const auto seconds = server_.requests_to("/files/" + p.folder + "/second.bin");
        ASSERT_EQ(seconds.size(), c.second_valid ? 0u : 1u);
        if (!seconds.empty()) {
            EXPECT_EQ(seconds[0].header("Range"),
                      c.second_kept > 0 ? std::optional("bytes=" + std::to_string(c.second_kept) + "-") : std::nullopt);
        }
        EXPECT_EQ(rt_path::testing::entry_count(out_ / p.folder), 2u);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("alone");
        server_.clear_requests();
        const Prepared p = prepare(c, "");
        auto r = run({p.first, p.second}, DownloadOptionsBuilder().concurrency(1).build());
        ASSERT_TRUE(r.ok()) << r.error().display_chain();
        check(c, p);
    }
    SCOPED_TRACE("together");
    server_.clear_requests();
    std::vector<Prepared> all;
    std::vector<Downloadable> files;
    for (const auto& c : cases) {
        all.push_back(prepare(c, "together/"));
        files.push_back(all.back().first);
        files.push_back(all.back().second);
    }
    auto r = run(files, DownloadOptionsBuilder().concurrency(1).build());
    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    for (std::size_t i = 0; i < std::size(cases); ++i) check(cases[i], all[i]);
}

// A folder holding more entries than the batch lists is looked into name by
// name: files in place there are seen wherever the listing would stop.
TEST_F(DownloadTest, FilesInAFolderTooFullToListAreSeen) {
    constexpr int kValid = 50, kOthers = 1000;  // past the listing of a batch of 51 files
    const std::string folder = "full";
    fs::create_directories(out_ / folder);
    for (int i = 0; i < kOthers; ++i) write_text(out_ / folder / ("other-" + std::to_string(i)), "x");
    std::vector<Downloadable> files;
    const std::string missing_body = random_bytes(2000, 90);
    files.push_back(item(folder + "/missing.bin", missing_body));
    for (int i = 0; i < kValid; ++i) {
        const std::string body = random_bytes(1000, 100 + i);
        files.push_back(item(folder + "/valid-" + std::to_string(i), body));
        write_text(files.back().path, body);
    }

    // One transfer at a time: the missing file, first, is looked at (and its
    // folder listed) before the others.
    auto r = run(files, DownloadOptionsBuilder().concurrency(1).build());

    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    EXPECT_EQ(read_text(files[0].path), missing_body);
    EXPECT_EQ(server_.request_count(), 1u);
    EXPECT_EQ(rt_path::testing::entry_count(out_ / folder), std::size_t{kOthers + kValid + 1});
}

// A folder that cannot be created fails the file that needs it, naming it,
// and leaves what stands in its way as it was.
TEST_F(DownloadTest, AFolderThatCannotBeCreatedFailsItsFile) {
    write_text(out_ / "blocked", "a file where a folder should be");
    const Downloadable d = item("blocked/inside/file.bin", random_bytes(2000, 80));

    auto r = run({d}, quick(0));

    ASSERT_NE(download_error(r), nullptr) << (r.ok() ? "downloaded" : r.error().display_chain());
    EXPECT_EQ(download_error(r)->kind(), DownloadErrorKind::Io);
    EXPECT_NE(r.error().display_chain().find("blocked"), std::string::npos) << r.error().display_chain();
    EXPECT_EQ(read_text(out_ / "blocked"), "a file where a folder should be");
    EXPECT_EQ(server_.request_count(), 0u);
}

// Files waiting for their landing hold descriptors only up to a share of the
// process's limit; past it they wait as part files.
TEST_F(DownloadTest, ManySmallFilesLandUnderALowDescriptorLimit) {
    struct rlimit usual {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &usual), 0);
    constexpr rlim_t kLimit = 256;
    if (usual.rlim_max < kLimit) GTEST_SKIP() << "the hard limit of open files is too low";
    std::vector<Downloadable> files;
    for (int i = 0; i < 400; ++i) {
        const std::string name = "many/" + std::to_string(i) + ".bin";
        files.push_back(item(name, random_bytes(512, 500 + i)));
    }
    struct rlimit low = usual;
    low.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    struct Restore {
        struct rlimit usual;
        ~Restore() { (void)::setrlimit(RLIMIT_NOFILE, &usual); }
    } restore{usual};

    auto r = run(files, quick());

    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    for (std::size_t i = 0; i < files.size(); ++i)
        ASSERT_EQ(read_text(files[i].path), random_bytes(512, static_cast<unsigned>(500 + i))) << files[i].path.string();
    EXPECT_TRUE(part_files(out_).empty());
}

}  // namespace
}  // namespace tarnel::net
