/*
 * Runs the downloader against a fake HTTP server and compares three things with what was asked
 * for: the files on disk, the requests the server recorded, and the progress, digests or errors
 * reported back. The usual path is that item() or serve() puts content under served_ and names a
 * target under out_, a route is given its fault or status, run() drives the batch to its end, and
 * the checks follow. Faults have to be set before run(), since the first request may use them up.
 * Tests that look at progress run a receiver coroutine beside the download. The bulk thread test
 * shares a thread-local flag and a counter with a thread start hook.
 */
#include "tarnel_net/download/Downloader.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "tarnel_net/download/HashFileOnPool.hpp"
#include "tarnel_net/tests/DownloadFixture.hpp"
#include "tarnel_scheduler/PoolThreads.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::net {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;
using testkit::FakeFault;
using testkit::FakeResponse;

// Counts the values a receiver sees until the channel closes.
rt::Task<void> watch_progress(ProgressReceiver rx, std::vector<Progress>& seen) {
    // The loop ends when changed() reports an error, which is how a closed channel shows. As
    // borrow() reads the value current at that moment, two quick updates may be seen as one, so
    // the list can be shorter than the number of updates sent. A caller that waits for this task
    // waits until the sender is gone.
    for (;;) {
        auto changed = co_await rx.changed();
        if (!changed.ok()) break;
        seen.push_back(rx.borrow());
    }
}

TEST_F(DownloadTest, ManySmallAndFewLargeFilesLandVerified) {
    std::vector<Downloadable> files;
    std::uint64_t total = 0;
    for (int i = 0; i < 300; ++i) {
        // Sizes run from 1 to 9000 bytes without an order that follows the index: 0 gives 1, 1
        // gives 978, and 10 gives 1 + 9770 % 9000 = 771. The leading 1 keeps a file from being
        // empty. The index is also the seed, so the contents differ between files.
        auto data = random_bytes(1 + (i * 977) % 9000, i);
        files.push_back(item("objects/" + std::to_string(i % 16) + "/" + std::to_string(i), data));
        total += data.size();
    }
    // The three large files, of 3, 4 and 5 MiB, get one algorithm each in place of the checksum
    // item() set, so a single batch verifies with different algorithms side by side.
    const digest::Algorithm kinds[] = {digest::Algorithm::Sha256, digest::Algorithm::Sha512, digest::Algorithm::Md5};
    for (int i = 0; i < 3; ++i) {
        auto data = random_bytes((3 + i) << 20, 1000 + i);
        auto d = item("large-" + std::to_string(i) + ".jar", data);
        d.checksum = Checksum{kinds[i], digest(data, kinds[i])};
        files.push_back(std::move(d));
        total += data.size();
    }
    // This file is added without raising total, as the downloader is not told its size. Its body
    // is 20 bytes long, which is the 20 added to both byte counts in the final progress check.
    files.push_back(Downloadable(serve("no-size.txt", "no size, no checksum"), out_ / "no-size.txt"));

    auto [tx, rx] = rt::Watch<Progress>::channel(Progress{});
    std::vector<Progress> seen;
    const auto started = std::chrono::steady_clock::now();
    // The coroutine lambda takes what it uses as parameters and captures nothing. Captures would
    // live in the lambda object, while parameters belong to the coroutine frame. Those passed by
    // reference are locals of the test, which stay alive because block_on returns after the
    // coroutine has finished.
    auto r = testkit::block_on(rt_, [](const Downloader& downloader, const std::vector<Downloadable>& files,
                                       DownloadOptions options, ProgressReceiver rx,
                                       std::vector<Progress>& seen) -> rt::Task<Result<bool>> {
        rt::TaskGroup watcher;
        // The watcher is spawned before the download starts, so it can see the early values.
        // Waiting for it after the download ends only if the channel gets closed, so a sender kept
        // alive beyond the batch would hang the test here.
        watcher.spawn(watch_progress(std::move(rx), seen));
        auto result = co_await downloader.download_multiple(files, std::move(options));
        co_await watcher.wait();
        co_return result;
    }(downloader_, files, DownloadOptionsBuilder().progress_sender(std::move(tx)).build(), std::move(rx), seen));
    const auto elapsed = std::chrono::steady_clock::now() - started;

    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    EXPECT_FALSE(*r);
    // A target has the same path below out_ as its source has below served_, so the relative path
    // finds the bytes to compare with: out_/objects/1/17 is checked against served_/objects/1/17.
    for (const auto& f : files)
        EXPECT_EQ(read_text(f.path), read_text(served_ / f.path.to_path().lexically_relative(out_)));
    EXPECT_TRUE(part_files(out_).empty());

    // Totals first, the complete count last, and not a value per chunk. The
    // file without a declared size joins the total as its bytes come: no value
    // shows more bytes done than in all.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (Progress{files.size(), files.size(), total + 20, total + 20}));
    for (const auto& p : seen) EXPECT_LE(p.downloaded_size, p.total_size);
    // The bound grows with time and not with the data: a run of 400 ms allows 5 + 8 + 1 = 14
    // values, although more than 300 files and over 12 MiB went through. One value per file or per
    // chunk would exceed it in a run that short.
    EXPECT_LE(seen.size(), 5 + std::size_t(elapsed / 50ms) + 1);

    // One request per file over at most four kept-alive connections.
    auto requests = server_.requests();
    EXPECT_EQ(requests.size(), files.size());
    std::set<std::size_t> connections;
    for (const auto& req : requests) connections.insert(req.connection);
    EXPECT_LE(connections.size(), 4u);
}

TEST_F(DownloadTest, FirstProgressCarriesTheTotalsBeforeAnyTransfer) {
    auto d = item("slow.bin", "0123456789");
    // The delay holds back the body so that the totals stay the current value long enough for the
    // watcher to read them. Without it a later update could take their place before borrow(), and
    // the byte counts would no longer be zero.
    server_.route("GET", "/files/slow.bin", FakeResponse::text("0123456789")).delay(300ms);
    auto [tx, rx] = rt::Watch<Progress>::channel(Progress{9, 9, 9, 9});
    auto options = DownloadOptionsBuilder().progress_sender(std::move(tx)).build();
    std::optional<Progress> first;
    auto r = testkit::block_on(rt_, [](const Downloader& downloader, std::vector<Downloadable> files,
                                       DownloadOptions options, ProgressReceiver rx,
                                       std::optional<Progress>& first) -> rt::Task<Result<bool>> {
        rt::TaskGroup group;
        auto watch = [](ProgressReceiver rx, std::optional<Progress>& first) -> rt::Task<void> {
            // One change is enough here, so this task ends without waiting for the channel to
            // close. If the channel closes before any value comes, first stays empty and the check
            // after the run reports that.
            auto changed = co_await rx.changed();
            if (changed.ok()) first = rx.borrow();
        };
        group.spawn(watch(std::move(rx), first));
        auto result = co_await downloader.download_multiple(files, std::move(options));
        co_await group.wait();
        co_return result;
    }(downloader_, {d}, std::move(options), std::move(rx), first));
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(first);
    // Read as one file in all, none done, ten bytes in all, none done. The channel started with
    // nines, so this value can't be the initial one.
    EXPECT_EQ(*first, (Progress{1, 0, 10, 0}));
}

TEST_F(DownloadTest, EmptyListSucceedsAndClosesTheChannel) {
    // The channel starts with ones so that the zero progress expected afterwards must have been
    // published by the empty batch.
    auto [tx, rx] = rt::Watch<Progress>::channel(Progress{1, 1, 1, 1});
    auto r = run({}, DownloadOptionsBuilder().progress_sender(std::move(tx)).build());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(rx.borrow(), Progress{});
    // The published value may still be unseen; after it the channel is closed.
    auto closed = testkit::block_on(rt_, [](ProgressReceiver rx) -> rt::Task<bool> {
        // Two calls cover both orders of events: the first may return the published value and the
        // second then meets the close, or the first meets the close directly.
        for (int i = 0; i < 2; ++i) {
            auto changed = co_await rx.changed();
            if (!changed.ok()) co_return true;
        }
        co_return false;
    }(rx));
    EXPECT_TRUE(closed);
}

struct ResetCase {
    const char* name;
    bool ranges;
};

class ResetMidFile : public DownloadTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetMidFile, SecondAttemptCompletesTheFile) {
    const auto data = random_bytes(1 << 20, 7);
    auto d = item("big.bin", data);
    auto route = server_.route_file("GET", "/files/big.bin", served_ / "big.bin");
    // The fault applies to the first answer alone, so the second request meets a healthy server.
    // The ETag has to be there from the first answer, because the continuation sends it back in
    // If-Range to make sure the rest belongs to the same content.
    route.with_etag().fault(FakeFault::TruncateBody).times(1);
    if (!GetParam().ranges) route.ignore_ranges();

    auto r = run({d}, quick());

    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    EXPECT_EQ(read_text(d.path), data);
    auto requests = server_.requests_to("/files/big.bin");
    // Two requests mean one cut answer and one that finished the file. The body is 1048576 bytes
    // and arrives up to its half, so the second request asks for "bytes=524288-", whether or not
    // the server honours it.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].header("Range"));
    // The half that arrived is kept and asked to be continued; a server that
    // ignores the range sends everything again, which replaces it.
    EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(data.size() / 2) + "-");
    ASSERT_TRUE(requests[1].header("If-Range"));
    // A strong entity tag begins with a quote and a weak one with W/. If-Range needs a strong one,
    // so the first character tells that a usable tag was sent.
    EXPECT_EQ(requests[1].header("If-Range")->front(), '"');  // the ETag of the first answer
    EXPECT_TRUE(part_files(out_).empty());
}

INSTANTIATE_TEST_SUITE_P(Downloader, ResetMidFile,
                         ::testing::Values(ResetCase{"WithRanges", true}, ResetCase{"WithoutRanges", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// One server behaviour and its expected outcome. setup changes the route of the case's own file,
// and requests counts the first attempt together with the retries. The kind is compared only when
// succeeds is false, so the successful cases leave it at its default.
struct StatusCase {
    const char* name;
    std::function<void(testkit::FakeHttpServer::Route&)> setup;
    bool succeeds;
    std::size_t requests;
    DownloadErrorKind kind;  // when it fails
};

TEST_F(DownloadTest, AnswersDecideBetweenRetryAndFailure) {
    // With two retries a file gets three attempts. Two answers of 503 therefore still leave one
    // for success, while a constant 500 uses up all three. A 404 is final after one request.
    // Corrupt bodies are tried again like server errors, and the last mismatch becomes the batch's
    // error.
    const StatusCase cases[] = {
        {"500 then 200", [](auto& r) { r.fail_with(500).times(1); }, true, 2, {}},
        {"503 twice then 200", [](auto& r) { r.fail_with(503).times(2); }, true, 3, {}},
        {"connection reset then 200", [](auto& r) { r.fault(FakeFault::Reset).times(1); }, true, 2, {}},
        {"404 fails at once", [](auto& r) { r.fail_with(404); }, false, 1, DownloadErrorKind::Status},
        {"500 every time", [](auto& r) { r.fail_with(500); }, false, 3, DownloadErrorKind::Status},
        {"wrong bytes every time", [](auto& r) { r.fault(FakeFault::CorruptBody); }, false, 3,
         DownloadErrorKind::ChecksumMismatch},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case has its own file name, so its requests can be counted by path although the
        // server's record is not cleared between cases.
        const std::string name = "f" + std::to_string(n++);
        const auto data = random_bytes(5000, n);
        auto d = item(name, data);
        auto route = server_.route_file("GET", "/files/" + name, served_ / name);
        c.setup(route);

        auto r = run({d}, quick(2));

        EXPECT_EQ(server_.requests_to("/files/" + name).size(), c.requests);
        if (c.succeeds) {
            ASSERT_TRUE(r.ok()) << r.error().display_chain();
            EXPECT_EQ(read_text(d.path), data);
        } else {
            ASSERT_FALSE(r.ok());
            ASSERT_NE(download_error(r), nullptr) << r.error().display_chain();
            EXPECT_EQ(download_error(r)->kind(), c.kind);
            // A user reads which file from which address, not the downloader's record.
            EXPECT_TRUE(r.error().display().starts_with("Failed to download " + d.path.native() + " from " + d.url + ": "))
                << r.error().display();
            // A failed download must leave neither the target nor, as checked below for both
            // outcomes, a part file that a later run would try to continue.
            EXPECT_FALSE(fs::exists(d.path));
        }
        EXPECT_TRUE(part_files(out_).empty());
    }
}

// Checked files land together at the end of a batch; those that were complete
// when a later file failed still land, so a second run does not fetch them again.
TEST_F(DownloadTest, FilesCompleteBeforeAFailureStillLand) {
    auto a = item("a.bin", random_bytes(70000, 21));
    auto b = item("b.bin", random_bytes(70000, 22));
    auto bad = item("bad.bin", "never served");
    server_.route_file("GET", "/files/bad.bin", served_ / "bad.bin").fail_with(404);
    DownloadOptions options = quick(0);
    // With one transfer at a time and the bad file last in the list, the first two are already
    // complete when the 404 ends the batch. More concurrency would let the 404 arrive first and
    // make the outcome depend on timing.
    options.concurrency = 1;

    auto r = run({a, b, bad}, std::move(options));

    ASSERT_NE(download_error(r), nullptr);
    EXPECT_EQ(download_error(r)->kind(), DownloadErrorKind::Status);
    EXPECT_EQ(read_text(a.path), read_text(served_ / "a.bin"));
    EXPECT_EQ(read_text(b.path), read_text(served_ / "b.bin"));
    EXPECT_FALSE(fs::exists(bad.path));
    EXPECT_TRUE(part_files(out_).empty());
}

TEST_F(DownloadTest, ChecksumMismatchNamesBothDigests) {
    auto d = item("x.bin", "right bytes");
    // Forty hex digits is the length of a SHA-1, so the checksum is well formed and the download
    // gets as far as comparing digests. No retries are allowed, since the same bytes would fail
    // again.
    d.checksum = Checksum::sha1(std::string(40, '0'));
    auto r = run({d}, quick(0));
    ASSERT_NE(download_error(r), nullptr);
    // The text names the file and its address, not the downloader's record of it.
    EXPECT_EQ(r.error().display(), "Failed to download " + d.path.native() + " from " + d.url +
                                       ": checksum mismatch: expected sha1 " + std::string(40, '0') + ", got " +
                                       digest("right bytes"));
    // The full record of the file is kept for debug(), while display() was just compared as a
    // whole and has no room for it. Both texts have to be kept apart when the error is changed.
    EXPECT_NE(r.error().debug().find(d.debug_string()), std::string::npos) << r.error().debug();
    EXPECT_FALSE(fs::exists(d.path));
}

// Extra digests come from the verifying read: once per file that was fetched
// and verified, never for a failed attempt, a file without a checksum or one
// already in place.
TEST_F(DownloadTest, ExtraDigestsComeOnceWithEachVerifiedFile) {
    using digest::Algorithm;
    struct Case {
        std::string name;
        std::size_t size;
        std::optional<Algorithm> checksum;  // none: no checksum
        bool corrupt_once = false;          // the first answer has every byte flipped
        bool already_there = false;         // the right file is in place before the run
        bool reported;
    };
    const std::vector<Case> cases = {
        {"small-sha1.bin", 5000, Algorithm::Sha1, false, false, true},         // hashed on the event loop
        {"large-sha512.bin", 600000, Algorithm::Sha512, false, false, true},  // on the blocking pool
        {"large-md5.bin", 400000, Algorithm::Md5, false, false, true},
        {"empty.bin", 0, Algorithm::Sha256, false, false, true},
        {"corrupt-once.bin", 300000, Algorithm::Sha1, true, false, true},
        {"no-checksum.bin", 7000, std::nullopt, false, false, false},
        {"present.bin", 9000, Algorithm::Sha1, false, true, false},
    };
    std::vector<Downloadable> files;
    std::vector<std::string> data;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        data.push_back(random_bytes(c.size, 500 + i));
        // Built by hand and not with item(), so the file carries just the checksum its case names,
        // or none. The size is declared in every case, including the one without a checksum and
        // the empty file, where it is 0.
        Downloadable d(serve(c.name, data.back()), out_ / c.name);
        d.size = c.size;
        if (c.checksum) d.checksum = Checksum{*c.checksum, digest(data.back(), *c.checksum)};
        if (c.corrupt_once)
            server_.route_file("GET", "/files/" + c.name, served_ / c.name).fault(FakeFault::CorruptBody).times(1);
        if (c.already_there) write_text(d.path, data.back());
        files.push_back(std::move(d));
    }

    std::mutex mutex;
    // Keyed by the file's index in the batch, with a list of reports as the value. A second report
    // for the same file makes the list longer and fails the size check instead of overwriting the
    // first.
    std::map<std::size_t, std::vector<std::vector<std::string>>> seen;
    auto record = [&](std::size_t index, std::vector<std::string> hex) {
        // Up to three transfers run at once and may call back at the same time, so the map is
        // changed under a lock. The checks read it without one, after run() has returned.
        std::lock_guard lock(mutex);
        seen[index].push_back(std::move(hex));
    };
    DownloadOptions options = quick();
    options.concurrency = 3;
    // The order matters: the reported strings are compared as SHA-512 first and MD5 second,
    // whatever algorithm the file's own checksum uses.
    options.extra_digests = {Algorithm::Sha512, Algorithm::Md5};
    options.on_extra_digests = record;
    auto r = run(files, std::move(options));

    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(read_text(files[i].path), data[i]);
        if (!cases[i].reported) {
            EXPECT_FALSE(seen.contains(i));
            continue;
        }
        ASSERT_EQ(seen[i].size(), 1u);
        EXPECT_EQ(seen[i][0], (std::vector<std::string>{digest(data[i], Algorithm::Sha512),
                                                         digest(data[i], Algorithm::Md5)}));
    }
    // The first answer failed verification and the file was fetched again, yet the loop above
    // found a single report for it. Digests of rejected bytes were not passed on.
    EXPECT_EQ(server_.requests_to("/files/corrupt-once.bin").size(), 2u);

    // A mismatch fails as it does without extra digests, and reports nothing.
    seen.clear();
    auto bad = item("bad.bin", "right bytes");
    bad.checksum = Checksum::sha1(std::string(40, '0'));
    DownloadOptions failing = quick(0);
    failing.extra_digests = {Algorithm::Md5};
    failing.on_extra_digests = record;
    auto failed = run({bad}, std::move(failing));
    ASSERT_NE(download_error(failed), nullptr);
    EXPECT_EQ(download_error(failed)->kind(), DownloadErrorKind::ChecksumMismatch);
    EXPECT_EQ(failed.error().display(), "Failed to download " + bad.path.native() + " from " + bad.url +
                                            ": checksum mismatch: expected sha1 " + std::string(40, '0') + ", got " +
                                            digest("right bytes"));
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(fs::exists(bad.path));
}

// A large body is hashed while it arrives. Its verification still fails
// wrong bytes and a wrong checksum, and an answer that starts the part file
// over (a server ignoring the range after a cut) is hashed from its own bytes.
TEST_F(DownloadTest, BodyHashedAsItArrivesIsVerifiedLikeAnyOther) {
    using digest::Algorithm;
    // One large file per case, in a batch of its own. requests tells a retry or continuation apart
    // from a first answer that was accepted, and wrong_checksum swaps in a digest the body can't
    // match.
    struct Case {
        std::string name;
        std::size_t size;
        std::function<void(testkit::FakeHttpServer::Route&)> setup;
        bool wrong_checksum;
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"plain", 7 << 20, [](auto&) {}, false, 1},
        {"corrupt once", 7 << 20, [](auto& r) { r.fault(FakeFault::CorruptBody).times(1); }, false, 2},
        {"cut, then continued", 7 << 20, [](auto& r) { r.with_etag().fault(FakeFault::TruncateBody).times(1); }, false,
         2},
        {"cut, then sent whole again", 7 << 20,
         [](auto& r) { r.with_etag().ignore_ranges().fault(FakeFault::TruncateBody).times(1); }, false, 2},
        {"wrong checksum", 5 << 20, [](auto&) {}, true, 1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string name = "streamed-" + std::to_string(i) + ".bin";
        const std::string data = random_bytes(c.size, 900 + static_cast<unsigned>(i));
        Downloadable d = item(name, data);
        if (c.wrong_checksum) d.checksum = Checksum::sha1(std::string(40, '0'));
        auto route = server_.route_file("GET", "/files/" + name, served_ / name);
        c.setup(route);
        std::vector<std::vector<std::string>> seen;
        // The case with the wrong checksum gets no retries, as every attempt would fetch several
        // MiB only to fail alike. That is why it expects one request.
        DownloadOptions options = c.wrong_checksum ? quick(0) : quick();
        options.extra_digests = {Algorithm::Sha512, Algorithm::Md5};
        options.on_extra_digests = [&seen](std::size_t, std::vector<std::string> hex) { seen.push_back(std::move(hex)); };

        auto r = run({d}, std::move(options));

        EXPECT_EQ(server_.requests_to("/files/" + name).size(), c.requests);
        EXPECT_TRUE(part_files(out_).empty());
        if (c.wrong_checksum) {
            ASSERT_NE(download_error(r), nullptr);
            EXPECT_EQ(download_error(r)->kind(), DownloadErrorKind::ChecksumMismatch);
            // The digest in the message must be that of the bytes served, which shows that the
            // hash built up during the transfer covers the whole body and not just that it
            // differed from the expected one.
            EXPECT_NE(r.error().display().find("got " + digest(data)), std::string::npos);
            EXPECT_FALSE(fs::exists(d.path));
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error().display_chain();
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch,
        // here up to 7 MiB of random bytes each.
        EXPECT_TRUE(read_text(d.path) == data);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], (std::vector<std::string>{digest(data, Algorithm::Sha512), digest(data, Algorithm::Md5)}));
    }
}

// Set by the start hook in the thread that is starting, so it stays false in every thread that
// didn't run the hook. The callback reads it to learn which kind of thread it is on.
thread_local bool t_bulk_thread = false;
std::atomic<int> g_bulk_starts{0};

// Marks the threads that run the pool thread start while it lives.
struct MarkBulkThreads {
    MarkBulkThreads() {
        // The counter is reset before the hook is installed, so a thread that starts right
        // afterwards is not lost from the count. The hook captures nothing and works on the two
        // globals, and the destructor removes it so later tests start threads without it.
        g_bulk_starts = 0;
        rt::set_pool_thread_start([] {
            t_bulk_thread = true;
            ++g_bulk_starts;
        });
    }
    ~MarkBulkThreads() { rt::set_pool_thread_start(nullptr); }
};

// The downloader's transfer thread and its workers do bulk work: building a
// downloader starts its transfer thread as a bulk thread, and its workers,
// which call back with each verified file's extra digests, run on such threads.
TEST_F(DownloadTest, TransfersAndWorkersRunOnBulkThreads) {
    // The marker has to come before the downloader, whose construction already starts a thread.
    // The fixture's own downloader_ was built earlier, without the hook, so this test needs
    // another one.
    MarkBulkThreads marks;
    Downloader downloader;
    // The new thread runs the hook at some time after the constructor returns, so the test polls
    // each millisecond for up to five seconds before it checks the count.
    testkit::eventually([] { return g_bulk_starts.load() != 0; }, 5s, 1ms);
    EXPECT_EQ(g_bulk_starts.load(), 1);  // the transfer thread, before any download

    std::vector<Downloadable> files;
    for (int i = 0; i < 6; ++i) files.push_back(item("bulk-" + std::to_string(i) + ".bin", random_bytes(3000, 900 + i)));
    std::atomic<int> reported{0}, elsewhere{0};
    DownloadOptions options = quick();
    options.extra_digests = {digest::Algorithm::Md5};
    options.on_extra_digests = [&](std::size_t, std::vector<std::string>) {
        ++reported;
        if (!t_bulk_thread) ++elsewhere;
    };
    auto r = run_with(downloader, files, std::move(options));
    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    // Six reports, one per file, show that the callback really ran. Without this check a count of
    // 0 for other threads would also hold if nothing had been called.
    EXPECT_EQ(reported.load(), 6);
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST_F(DownloadTest, HashFileGivesEachAskedDigestInOrder) {
    using digest::Algorithm;
    struct Case {
        Algorithm main;
        std::vector<Algorithm> extra;
    };
    // A small file is hashed in one pass; on the pool, a large one by a job per algorithm.
    for (const std::size_t size : {std::size_t{200000}, std::size_t{6} << 20}) {
        const std::string data = random_bytes(size, 77);
        write_text(out_ / "f.bin", data);
        // The lists cover no extra digest, one that equals the main algorithm, and one named
        // twice. Duplicates are not merged: MD5, SHA-256, MD5 gives three strings, the first and
        // third alike, so callers can match results to requests by position.
        for (const auto& c : std::vector<Case>{{Algorithm::Sha1, {}},
                                               {Algorithm::Sha512, {Algorithm::Md5}},
                                               {Algorithm::Sha512, {Algorithm::Sha512, Algorithm::Md5}},
                                               {Algorithm::Sha1, {Algorithm::Md5, Algorithm::Sha256, Algorithm::Md5}}}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, " + std::string(to_string(c.main)) + " + " +
                         std::to_string(c.extra.size()));
            auto got = hash_file(out_ / "f.bin", c.main, c.extra);
            ASSERT_TRUE(got.ok()) << got.error().display();
            EXPECT_EQ(got->hex, digest(data, c.main));
            std::vector<std::string> want;
            for (Algorithm a : c.extra) want.push_back(digest(data, a));
            EXPECT_EQ(got->extra, want);
            EXPECT_EQ(*hash_file(out_ / "f.bin", c.main), got->hex);
            auto pooled = testkit::block_on(rt_, hash_file_on_pool(out_ / "f.bin", size, c.main, c.extra));
            ASSERT_TRUE(pooled.ok()) << pooled.error().display();
            EXPECT_EQ(pooled->hex, got->hex);
            EXPECT_EQ(pooled->extra, got->extra);
        }
    }
    const std::vector<Algorithm> md5{Algorithm::Md5};
    EXPECT_FALSE(hash_file(out_ / "missing.bin", Algorithm::Sha1, md5).ok());
    // The pool version is told the size by its caller, so a missing file can be announced as 6
    // MiB. The failure to open it then has to come back from the path for large files.
    const std::uint64_t large = std::uint64_t{6} << 20;
    EXPECT_FALSE(testkit::block_on(rt_, hash_file_on_pool(out_ / "missing.bin", large, Algorithm::Sha1, md5)).ok());
}

TEST_F(DownloadTest, LongerThanDeclaredIsCutOffAndFails) {
    auto d = item("long.bin", random_bytes(200000, 3));
    // The server has 200000 bytes while 1000 are declared. The checksum is removed so that the
    // size is the one thing left to fail the file, and the error kind must say so.
    d.size = 1000;
    d.checksum.reset();
    auto r = run({d}, quick(1));
    ASSERT_NE(download_error(r), nullptr);
    EXPECT_EQ(download_error(r)->kind(), DownloadErrorKind::SizeMismatch);
    EXPECT_FALSE(fs::exists(d.path));
    EXPECT_TRUE(part_files(out_).empty());
}

// A large file, and a small one, which is otherwise written without a name.
TEST_F(DownloadTest, PartFileOfAnEarlierRunIsResumed) {
    struct Case {
        const char* name;
        std::size_t size, kept;
        unsigned seed;
    };
    // In both cases the kept bytes are the true beginning of the file, so the joined result passes
    // its checksum: 100000 of 300000 bytes are there and the request must ask for "bytes=100000-".
    const Case cases[] = {{"resumed.bin", 300000, 100000, 11}, {"small-resumed.bin", 100000, 30000, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.clear_requests();
        const auto data = random_bytes(c.size, c.seed);
        auto d = item(c.name, data);
        // The name has to match the one the downloader gives its part files, which is the target
        // path with this suffix. With another name the run would start from zero and send no
        // Range.
        write_text(fs::path(d.path.string() + ".__vxl_part~"), data.substr(0, c.kept));

        auto r = run({d}, quick());

        ASSERT_TRUE(r.ok()) << r.error().display_chain();
        EXPECT_EQ(read_text(d.path), data);
        auto requests = server_.requests();
        // One request shows that the kept part was used from the first attempt, not after a failed
        // one.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("Range"), "bytes=" + std::to_string(c.kept) + "-");
        EXPECT_TRUE(part_files(out_).empty());
    }
}

TEST_F(DownloadTest, TooManyRequestsPausesTheWholeHost) {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> arrivals;
    std::atomic<bool> limited{false};
    std::vector<Downloadable> files;
    // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < 24; ++i) files.push_back(item("r" + std::to_string(i), "body " + std::to_string(i)));
#pragma GCC diagnostic pop
    server_.route_prefix("GET", "/files/", [&](const testkit::RecordedRequest& req) {
        {
            std::lock_guard lock(mutex);
            arrivals.emplace_back(req.path, std::chrono::steady_clock::now());
        }
        // exchange() returns the old value, so the first request for r2 gets the 429 and its retry
        // gets the body, even if two handlers ran at once. The path is tested first, so other
        // files don't use up the single refusal.
        if (req.path == "/files/r2" && !limited.exchange(true))
            return FakeResponse::with_status(429).header("Retry-After", "1");
        // The prefix "/files/" is seven characters long, so "/files/r5" leaves "r5" as the name
        // below served_.
        return FakeResponse::text(read_text(served_ / req.path.substr(7)));
    });

    const auto started = std::chrono::steady_clock::now();
    auto r = run(files, quick());

    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
    for (const auto& f : files) EXPECT_EQ(read_text(f.path), read_text(served_ / f.path.to_path().filename()));
    std::lock_guard lock(mutex);
    // Arrivals are stored in the order they were recorded, so the first r2 found is the refused
    // one and not its retry.
    auto limited_at = std::find_if(arrivals.begin(), arrivals.end(), [](auto& a) { return a.first == "/files/r2"; });
    ASSERT_NE(limited_at, arrivals.end());
    // Requests already on their way when the 429 is handled (one running and
    // one waiting behind it per transfer at most) may still arrive; nothing
    // after them until the host's pause ends.
    const auto concurrency = quick().concurrency;
    // Counts arrivals in the 990 ms after the refused request: one at 20 ms counts, one at 1005 ms
    // doesn't. The arrival is noted before the answer goes out, so the one-second pause ends
    // somewhat later than a second after it, and the window closes 10 ms short of that second.
    std::size_t early = 0;
    for (const auto& [path, at] : arrivals)
        if (at > limited_at->second && at - limited_at->second < 990ms) ++early;
    EXPECT_LE(early, 2 * concurrency);
}

TEST_F(DownloadTest, CancellationStopsEveryTransferPromptly) {
    std::vector<Downloadable> files;
    // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < 8; ++i) files.push_back(item("c" + std::to_string(i), random_bytes(4096, i)));
#pragma GCC diagnostic pop
    server_.route_prefix("GET", "/files/c", FakeResponse::text("never")).fault(FakeFault::Hang);
    rt::CancellationToken token;
    std::thread canceller([&] {
        // Cancelling waits until four requests have arrived, so four transfers are stalled at that
        // moment. The limit of five seconds keeps this thread from waiting forever if fewer come.
        server_.wait_for_requests(4, 5s);
        token.cancel();
    });

    const auto started = std::chrono::steady_clock::now();
    auto r = run(files, DownloadOptionsBuilder().cancellation_token(token).build());
    // Joined before the first assertion, because a failing ASSERT leaves the function and
    // destroying a std::thread that is still joinable ends the process.
    canceller.join();

    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    ASSERT_NE(download_error(r), nullptr);
    EXPECT_EQ(download_error(r)->kind(), DownloadErrorKind::Cancelled);
    // Eight files were asked for, but the count stays at the four that were under way. The other
    // four were not started once their slots were freed by the cancellation.
    EXPECT_EQ(server_.request_count(), 4u);
    for (const auto& f : files) EXPECT_FALSE(fs::exists(f.path));
    EXPECT_TRUE(part_files(out_).empty());
}

// The service's stop reaches every batch through the downloader, whatever
// token the caller gave: a stalled one ends at once, a later one never starts.
TEST_F(DownloadTest, StoppingTheDownloaderCancelsEveryBatchAndTheLaterOnes) {
    const std::vector<Downloadable> files{item("s0", random_bytes(4096, 1))};
    server_.route_prefix("GET", "/files/s", FakeResponse::text("never")).fault(FakeFault::Hang);
    const Downloader copy = downloader_;  // copies share the stop
    std::thread stopper([&] {
        server_.wait_for_requests(1, 5s);
        // The stop is called on the copy while the batch runs on the original, so the test fails
        // if copies keep a stop state of their own.
        copy.stop();
    });
    const auto started = std::chrono::steady_clock::now();
    auto stalled = run(files, quick());
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    ASSERT_NE(download_error(stalled), nullptr);
    EXPECT_EQ(download_error(stalled)->kind(), DownloadErrorKind::Cancelled);

    // The server would still hang for this file, so a batch that did start would not come back.
    // The unchanged request count confirms that it was refused before it reached the network.
    auto later = run(files, quick());
    ASSERT_NE(download_error(later), nullptr);
    EXPECT_EQ(download_error(later)->kind(), DownloadErrorKind::Cancelled);
    EXPECT_EQ(server_.request_count(), 1u) << "no request after the stop";
    EXPECT_FALSE(fs::exists(files[0].path));
    EXPECT_TRUE(part_files(out_).empty());
}

TEST_F(DownloadTest, CurseForgeKeyGoesOnlyToTheCdnOfItsDownloader) {
    testkit::FakeHttpServer cdn("127.0.0.2");
    // Shares its host address with cdn and differs in the port, while the third server has another
    // address. Together they show that the key is tied to host and port, not to the host alone.
    testkit::FakeHttpServer cdn_other_port("127.0.0.2");
    testkit::FakeHttpServer other("127.0.0.3");
    auto auth = [&](const char* key) {
        auto made = CurseForgeAuth::create(cdn.base_url(), Secret<std::string>(key), KeyTransport::AllowLoopbackHttp);
        EXPECT_TRUE(made.ok());
        DownloaderSettings settings;
        settings.curseforge = std::move(made).value();
        return settings;
    };
    const Downloader first(auth("cf-key")), second(auth("second-key"));

    // The prefix route answers whatever has no route of its own, here a.jar, a2.jar and later
    // s.jar and n.jar. The three exact routes below redirect to another host, to another port, and
    // back to the same server.
    cdn.route_prefix("GET", "/files/", FakeResponse::text("a"));
    cdn.route("GET", "/files/moved.jar", FakeResponse::with_status(302).header("Location", other.url("/b.jar")));
    cdn.route("GET", "/files/port.jar", FakeResponse::with_status(307).header("Location", cdn_other_port.url("/p.jar")));
    cdn.route("GET", "/files/back.jar", FakeResponse::with_status(302).header("Location", "/files/a2.jar"));
    other.route("GET", "/b.jar", FakeResponse::text("b"));
    other.route("GET", "/c.jar", FakeResponse::text("c"));
    cdn_other_port.route("GET", "/p.jar", FakeResponse::text("p"));
    const std::vector<Downloadable> files{
        Downloadable(cdn.url("/files/a.jar"), out_ / "a.jar"),
        Downloadable(cdn.url("/files/moved.jar"), out_ / "b.jar"),
        Downloadable(cdn.url("/files/port.jar"), out_ / "p.jar"),
        Downloadable(cdn.url("/files/back.jar"), out_ / "a2.jar"),
        Downloadable(other.url("/c.jar"), out_ / "c.jar"),
    };

    auto r = run_with(first, files, quick());

    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    EXPECT_EQ(read_text(out_ / "b.jar"), "b");
    // The five are a, moved, port and back, plus a2 as the target of the last redirect. The other
    // host sees two, b through a redirect and c directly, and neither may carry the key.
    EXPECT_EQ(cdn.requests().size(), 5u);  // a redirect back to the CDN keeps it
    for (const auto& req : cdn.requests()) EXPECT_EQ(req.header("x-api-key"), "cf-key") << req.path;
    for (const auto* server : {&other, &cdn_other_port})
        for (const auto& req : server->requests()) EXPECT_FALSE(req.header("x-api-key")) << req.path;
    EXPECT_EQ(other.requests().size(), 2u);

    // Another downloader has its own key; one without a key sends none.
    cdn.clear_requests();
    ASSERT_TRUE(run_with(second, {Downloadable(cdn.url("/files/s.jar"), out_ / "s.jar")}, quick()).ok());
    ASSERT_TRUE(run({Downloadable(cdn.url("/files/n.jar"), out_ / "n.jar")}, quick()).ok());
    // The two batches ran one after the other, so the first request belongs to the downloader with
    // the second key and the second to the fixture's downloader, which has none.
    const auto requests = cdn.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("x-api-key"), "second-key");
    EXPECT_FALSE(requests[1].header("x-api-key"));
}

}  // namespace
}  // namespace tarnel::net
