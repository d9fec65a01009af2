// A batch cut off through the runtime (a race it loses, a time-out, an
// aborted handle, a cancelled group) rather than through its token: the list
// it borrowed and its options live in the frame of the coroutine that is cut
// off, so that the batch may use them only until its task ends.
#include "tarnel_net/download/Downloader.hpp"

#include <functional>

#include <boost/system/system_error.hpp>

#include "tarnel_net/tests/DownloadFixture.hpp"
#include "tarnel_scheduler/JoinHandle.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::net {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;
using testkit::FakeFault;
using testkit::FakeHttpServer;
using testkit::FakeResponse;

// The caller's own list and options, in its frame only.
rt::Task<void> download_owned(Downloader downloader, std::vector<Downloadable> files, DownloadOptions options) {
    auto downloading = downloader.download_multiple(files, std::move(options));
    (void)co_await std::move(downloading);
}

// Once the server has the batch's first requests: their answers are under way.
rt::Task<void> transfers_running(const FakeHttpServer& server) {
    auto wait = [&server] { server.wait_for_requests(4, 10s); };
    auto waiting = rt::spawn_blocking(std::move(wait));
    co_await std::move(waiting);
}

rt::Task<void> lose_a_race(rt::Task<void> download, const FakeHttpServer& server) {
    auto running = transfers_running(server);
    auto raced = rt::race(std::move(download), std::move(running));
    (void)co_await std::move(raced);
}

rt::Task<void> time_out(rt::Task<void> download, const FakeHttpServer&) {
    auto bounded = rt::with_timeout(std::move(download), 700ms);
    (void)co_await std::move(bounded);
}

rt::Task<void> abort_the_handle(rt::Task<void> download, const FakeHttpServer& server) {
    rt::JoinHandle<void> handle(std::move(download), "download");
    auto running = transfers_running(server);
    co_await std::move(running);
    handle.abort_handle().abort();
    try {
        co_await handle.join();
    } catch (const boost::system::system_error&) {
        // The cancellation the abort asked for.
    }
}

rt::Task<void> cancel_the_group(rt::Task<void> download, const FakeHttpServer& server) {
    rt::TaskGroup group;
    group.spawn(std::move(download), "download");
    auto running = transfers_running(server);
    co_await std::move(running);
    group.cancel();
    co_await group.wait();
}

struct CutCase {
    const char* name;
    std::function<rt::Task<void>(rt::Task<void>, const FakeHttpServer&)> cut;
};

TEST_F(DownloadTest, BatchCutOffFromOutsideEndsOnlyAfterItsWorkers) {
    const CutCase cases[] = {
        {"a race it loses", lose_a_race},
        {"a time-out", time_out},
        {"an aborted handle", abort_the_handle},
        {"a cancelled group", cancel_the_group},
    };
    server_.route_prefix("GET", "/slow/", [](const testkit::RecordedRequest& req) {
        // Large files have their part file from the start; small ones are held.
        const std::size_t size = req.path.ends_with(".jar") ? 600000 : 4000;
        return FakeResponse::text(std::string(size, 'x'));
    }).fault(FakeFault::Trickle);
    int round = 0;
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        server_.clear_requests();
        const fs::path out = out_ / std::to_string(round++);
        std::vector<Downloadable> files;
        for (int i = 0; i < 12; ++i) {
            const std::string name = std::to_string(i) + (i % 3 == 0 ? ".jar" : ".txt");
            files.push_back(Downloadable(server_.url("/slow/" + name), out / name)
                                .with_size(i % 3 == 0 ? 600000 : 4000)
                                .with_checksum(Checksum::sha1(std::string(40, '0'))));
        }
        auto [tx, rx] = rt::Watch<Progress>::channel(Progress{});
        DownloadOptions options = DownloadOptionsBuilder().concurrency(4).progress_sender(std::move(tx)).build();
        options.extra_digests = {digest::Algorithm::Md5};
        options.on_extra_digests = [](std::size_t, std::vector<std::string>) {};

        Result<void> closed = ok();
        rt_.block_on([](const CutCase& c, const FakeHttpServer& server, Downloader downloader,
                        std::vector<Downloadable> files, DownloadOptions options, ProgressReceiver rx,
                        Result<void>& closed) -> rt::Task<void> {
            auto download = download_owned(std::move(downloader), std::move(files), std::move(options));
            auto cutting = c.cut(std::move(download), server);
            co_await std::move(cutting);
            // The batch dropped its sender before its task ended.
            (void)rx.borrow_and_update();
            auto next = rx.changed();
            auto bounded = rt::with_timeout(std::move(next), 5s);
            closed = co_await std::move(bounded);
        }(c, server_, downloader_, std::move(files), std::move(options), std::move(rx), closed));

        // Nothing of the batch is left once the cut-off coroutine is gone.
        EXPECT_TRUE(part_files(out_).empty());
        for (int i = 0; i < 12; ++i) EXPECT_FALSE(fs::exists(out / std::to_string(i)));
        ASSERT_FALSE(closed.ok());
        EXPECT_NE(closed.error().find<rt::ChannelClosed>(), nullptr) << closed.error().display_chain();

        // The downloader goes on with the next batch.
        auto next = item("after-" + std::to_string(round), random_bytes(3000, round));
        auto r = run({next}, quick());
        ASSERT_TRUE(r.ok()) << r.error().display_chain();
        EXPECT_EQ(read_text(next.path), read_text(served_ / ("after-" + std::to_string(round))));
    }
}

}  // namespace
}  // namespace tarnel::net
