#include "tarnel_scheduler/ChildProgress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/tests/Yield.hpp"

namespace tarnel::rt::child_progress_test {
namespace {

// Values sent during a pause are not shown one by one; the sink going away ends
// the pause at once (the last value, then the end), so a step never waits it out.
TEST(ChildProgress, ShowsTheLatestValueAndEndsWithoutWaitingOutThePause) {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> shown;
    bool finished = false;
    auto show = [&](const int& v) {
        std::lock_guard lock(mutex);
        shown.push_back(v);
        cv.notify_all();
    };
    Runtime runtime(2);
    std::optional<ChildProgress<int>::Sink> sink;
    std::optional<ChildProgress<int>> progress;
    runtime.block_on([&]() -> Task<void> {
        progress.emplace(0, show, std::chrono::hours(1));
        sink.emplace(progress->sink());
        co_return;
    }());
    // Parameters, not captures: the spawned frame outlives this statement.
    auto finish = [](ChildProgress<int>& progress, std::mutex& mutex, std::condition_variable& cv,
                     bool& finished) -> Task<void> {
        auto r = co_await progress.finish();
        EXPECT_TRUE(r.ok());
        std::lock_guard lock(mutex);
        finished = true;
        cv.notify_all();
    };
    rt::spawn(runtime.executor(), finish(*progress, mutex, cv, finished));

    ASSERT_TRUE(sink->send(10).ok());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return shown.size() == 1; }));
    }
    ASSERT_TRUE(sink->send(20).ok());
    ASSERT_TRUE(sink->send(30).ok());
    sink.reset();

    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return finished; })) << "the pause was waited out";
    EXPECT_EQ(shown, (std::vector<int>{10, 30}));
    lock.unlock();
    runtime.block_on([&]() -> Task<void> {
        progress.reset();
        co_return;
    }());
}

// `show` may be asynchronous and may fail: its first error ends the forwarding
// and is what `finish` yields; later values are not shown.
TEST(ChildProgress, TheFirstErrorOfShowEndsTheForwarding) {
    Runtime runtime(2);
    std::vector<int> shown;
    std::atomic<int> shown_count{0};
    Result<void> finished;
    runtime.block_on([&]() -> Task<void> {
        auto show = [&](const int& v) -> Task<Result<void>> {
            co_await test::yield();
            shown.push_back(v);
            shown_count.fetch_add(1);
            if (v == 2) co_return Error::msg("caller gone");
            co_return ok();
        };
        ChildProgress<int> progress(0, show);
        auto sink = progress.sink();
        // Each value up to the failing one is shown before the next is sent, so
        // none of them is folded into a later one.
        auto child = [](ChildProgress<int>::Sink sink, std::atomic<int>& shown_count) -> Task<void> {
            for (int v = 1; v <= 4; ++v) {
                (void)sink.send(v);
                while (shown_count.load() < std::min(v, 2)) co_await test::yield();
            }
        };
        co_await child(std::move(sink), shown_count);
        finished = co_await progress.finish();
    }());
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error().display(), "caller gone");
    EXPECT_EQ(shown, (std::vector<int>{1, 2}));
}

// The owner's frame goes (an error, a cancellation, a runtime stopping) while
// a value waits to be shown: `show` may use the owner's locals, so it never
// runs once the ChildProgress is destroyed. One worker: the forwarder's wake-up
// is queued before the owner goes, and runs after it.
TEST(ChildProgress, NoShowStartsOnceDestroyed) {
    Runtime runtime(1);
    std::atomic<int> shown_late{0};
    std::weak_ptr<int> forwarder;  // expires with the forwarder's frame
    runtime.block_on([](std::atomic<int>& shown_late, std::weak_ptr<int>& forwarder) -> Task<void> {
        auto destroyed = std::make_shared<std::atomic<bool>>(false);
        auto held = std::make_shared<int>(0);
        forwarder = held;
        auto show = [destroyed, held = std::move(held), &shown_late](const int&) {
            if (destroyed->load()) ++shown_late;
        };
        std::optional<ChildProgress<int>> progress;
        progress.emplace(0, std::move(show));
        auto sink = progress->sink();
        co_await test::yield();  // the forwarder waits for a value
        EXPECT_TRUE(sink.send(1).ok());
        progress.reset();
        destroyed->store(true);
        for (int i = 0; i < 10000 && !forwarder.expired(); ++i) co_await test::yield();
    }(shown_late, forwarder));
    EXPECT_TRUE(forwarder.expired()) << "the forwarding did not end";
    EXPECT_EQ(shown_late.load(), 0);
}

// A `show` under way on a worker when another thread destroys the owner has
// returned before the destructor does. The show goes on only once the
// destructor has returned or has waited a while (as it should): without the
// wait, the destructor returns first.
TEST(ChildProgress, DestructionWaitsForAShowUnderWay) {
    Runtime runtime(2);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> returned{false};
    auto show = [&entered, released, &returned](const int&) {
        entered.set_value();
        released.wait();
        returned = true;
    };
    std::optional<ChildProgress<int>> progress;
    std::optional<ChildProgress<int>::Sink> sink;
    runtime.block_on([&]() -> Task<void> {
        progress.emplace(0, show);
        sink.emplace(progress->sink());
        co_return;
    }());
    ASSERT_TRUE(sink->send(1).ok());
    entered.get_future().wait();

    std::promise<bool> destroyed;
    auto after_destruction = destroyed.get_future();
    std::thread owner([&] {
        progress.reset();
        destroyed.set_value(returned.load());
    });
    (void)after_destruction.wait_for(std::chrono::milliseconds(500));
    release.set_value();
    owner.join();
    EXPECT_TRUE(after_destruction.get()) << "the destructor returned while show was running";
    sink.reset();
}

TEST(ChildProgress, FinishingWithoutAChildShowsNothing) {
    Runtime runtime(2);
    int shown = 0;
    runtime.block_on([&]() -> Task<void> {
        ChildProgress<int> unused(5, [&](const int&) { ++shown; });
        EXPECT_TRUE((co_await unused.finish()).ok());
    }());
    EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace tarnel::rt::child_progress_test
