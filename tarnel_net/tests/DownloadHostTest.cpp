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
