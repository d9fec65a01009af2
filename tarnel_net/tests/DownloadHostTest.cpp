// What a downloader keeps per host across its batches: the connection limit
// and the pauses servers ask for.
#include "tarnel_net/download/Downloader.hpp"

#include <atomic>
#include <mutex>
#include <set>

#include "tarnel_net/tests/DownloadFixture.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

namespace tarnel::net {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using testkit::FakeResponse;
using testkit::RecordedRequest;
using Clock = std::chrono::steady_clock;

// Answers `status` with "Retry-After: 1" to every request that arrives less
// than `window` after the first one, then the body.
class BusyServer {
public:
    BusyServer(testkit::FakeHttpServer& server, std::string path, int status, std::string body,
               std::chrono::milliseconds window)
        : status_(status), window_(window) {
        server.route("GET", path, [this, body = std::move(body)](const RecordedRequest&) {
            std::lock_guard lock(mutex_);
            const auto now = Clock::now();
            if (!first_) first_ = now;
            if (now - *first_ < window_) return FakeResponse::with_status(status_).header("Retry-After", "1");
            return FakeResponse::text(body);
        });
    }

private:
    std::mutex mutex_;
    std::optional<Clock::time_point> first_;
    const int status_;
    const std::chrono::milliseconds window_;
};

// Retries after 10, 40 and 160 ms would all land inside the busy window:
// only waiting for the Retry-After gets the file.
TEST_F(DownloadTest, RetryAfterOfServerErrorsIsWaitedFor) {
    for (int status : {503, 500, 429}) {
        SCOPED_TRACE(status);
        const std::string path = "/busy/" + std::to_string(status);
        BusyServer busy(server_, path, status, "finally", 900ms);
        Downloadable d(server_.url(path), out_ / std::to_string(status));

        auto r = run({d}, quick(3));

        ASSERT_TRUE(r.ok()) << r.error().display_chain();
        EXPECT_EQ(read_text(d.path), "finally");
        EXPECT_EQ(server_.requests_to(path).size(), 2u);
    }
}

// The back-off after a failure grows with the failures since the server
// last named a wait for the file or its host (100, then 400 ms here); a 429
// without a wait is a step.
TEST_F(DownloadTest, BackOffStartsOverAfterAWaitTheServerNamed) {
    const auto limited = [](std::optional<std::string> retry_after) {
        auto res = FakeResponse::with_status(429);
        if (retry_after) res.header("Retry-After", *retry_after);
        return res;
    };
    struct Case {
        const char* name;
        std::vector<FakeResponse> answers;     // to the file's requests in turn; then its body
        std::optional<FakeResponse> sibling;   // first answer to another file of the batch
        std::chrono::milliseconds min_gap, max_gap;  // before the file's last request
    };
    const Case cases[] = {
        {"own named wait", {limited("0"), FakeResponse::with_status(503)}, std::nullopt, 100ms, 300ms},
        {"own 429 without a wait", {limited(std::nullopt), FakeResponse::with_status(503)}, std::nullopt, 400ms, 10s},
        {"host paused meanwhile", {FakeResponse::with_status(503), FakeResponse::with_status(503)}, limited("1"),
         100ms, 300ms},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/paced/" + std::to_string(n), sibling_path = "/sibling/" + std::to_string(n++);
        std::mutex mutex;
        std::vector<Clock::time_point> arrivals;
        server_.route("GET", path, [&](const RecordedRequest&) {
            std::lock_guard lock(mutex);
            arrivals.push_back(Clock::now());
            return arrivals.size() <= c.answers.size() ? c.answers[arrivals.size() - 1] : FakeResponse::text("paced");
        });
        std::vector<Downloadable> files{Downloadable(server_.url(path), out_ / "paced" / std::to_string(n))};
        std::atomic<bool> sibling_answered{false};
        if (c.sibling) {
            server_.route("GET", sibling_path, [&](const RecordedRequest&) {
                return sibling_answered.exchange(true) ? FakeResponse::text("sibling") : *c.sibling;
            });
            files.emplace_back(server_.url(sibling_path), out_ / "sibling" / std::to_string(n));
        }

        auto r = run(files, DownloadOptionsBuilder().max_retries(3).retry_backoff(100ms).build());

        ASSERT_TRUE(r.ok()) << r.error().display_chain();
        EXPECT_EQ(read_text(files[0].path), "paced");
        std::lock_guard lock(mutex);
        ASSERT_EQ(arrivals.size(), c.answers.size() + 1);
        EXPECT_GE(arrivals.back() - arrivals[arrivals.size() - 2], c.min_gap);
        EXPECT_LT(arrivals.back() - arrivals[arrivals.size() - 2], c.max_gap);
    }
}

TEST_F(DownloadTest, PauseAskedByAHostHoldsForEveryBatchOfTheDownloader) {
    // The first batch gives up at once, leaving the host paused for two seconds.
    server_.route("GET", "/limited", FakeResponse::with_status(429).header("Retry-After", "2"));
    BusyServer later(server_, "/later", 429, "after the pause", 700ms);
    const auto no_retry = [] { return DownloadOptionsBuilder().max_retries(0).build(); };
    ASSERT_FALSE(run({Downloadable(server_.url("/limited"), out_ / "limited")}, no_retry()).ok());
    // The first request to /later opens its busy window: another downloader
    // knows nothing of the pause and gets there at once.
    const Downloader other;
    auto eager = run_with(other, {Downloadable(server_.url("/later"), out_ / "eager")}, no_retry());
    EXPECT_FALSE(eager.ok());

    // A later batch of the same downloader waits the pause out.
    auto patient = run({Downloadable(server_.url("/later"), out_ / "patient")}, no_retry());

    ASSERT_TRUE(patient.ok()) << patient.error().display_chain();
    EXPECT_EQ(read_text(out_ / "patient"), "after the pause");
}

rt::Task<void> run_into(const Downloader& downloader, const std::vector<Downloadable>& files, DownloadOptions options,
                        Result<bool>& out) {
    out = co_await downloader.download_multiple(files, std::move(options));
}

TEST_F(DownloadTest, ConnectionsToAHostAreLimitedOverAllBatches) {
    DownloaderSettings settings;
    settings.max_connections_per_host = 2;
    const Downloader limited(std::move(settings));
    std::vector<Downloadable> first, second;
    for (int i = 0; i < 6; ++i) {
        first.push_back(item("one/" + std::to_string(i), "first " + std::to_string(i)));
        second.push_back(item("two/" + std::to_string(i), "second " + std::to_string(i)));
    }
    files_route_.delay(100ms);  // the transfers overlap
    Result<bool> a = Error::msg("not run"), b = Error::msg("not run");

    rt_.block_on([](const Downloader& d, const std::vector<Downloadable>& first,
                    const std::vector<Downloadable>& second, Result<bool>& a, Result<bool>& b) -> rt::Task<void> {
        rt::TaskGroup group;
        group.spawn(run_into(d, first, DownloadOptionsBuilder().concurrency(6).build(), a));
        group.spawn(run_into(d, second, DownloadOptionsBuilder().concurrency(6).build(), b));
        co_await group.wait();
    }(limited, first, second, a, b));

    ASSERT_TRUE(a.ok()) << a.error().display_chain();
    ASSERT_TRUE(b.ok()) << b.error().display_chain();
    std::set<std::size_t> connections;
    for (const auto& req : server_.requests()) connections.insert(req.connection);
    EXPECT_EQ(server_.request_count(), 12u);
    EXPECT_LE(connections.size(), 2u);
}

}  // namespace
}  // namespace tarnel::net
