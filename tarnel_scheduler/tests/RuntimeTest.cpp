#include "tarnel_scheduler/Runtime.hpp"

#include "tarnel_scheduler/Oneshot.hpp"
#include "tarnel_scheduler/PoolThreads.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace tarnel::rt {
namespace {

TEST(Runtime, SpawnBlockingReturnsValueAndException) {
    Runtime runtime(2);
    runtime.block_on([]() -> Task<void> {
        auto answer = [] { return 41 + 1; };
        int v = co_await spawn_blocking(answer);
        EXPECT_EQ(v, 42);
        bool thrown = false;
        try {
            auto throwing = []() -> int { throw std::runtime_error("boom"); };
            co_await spawn_blocking(throwing);
        } catch (const std::runtime_error& e) {
            thrown = std::string(e.what()) == "boom";
        }
        EXPECT_TRUE(thrown);
    }());
}

// The closure (and all it holds) is gone before the caller resumes, so nothing
// of it outlives the await, whatever the caller goes on to tear down.
TEST(Runtime, ABlockingClosureIsDestroyedBeforeItsCallerResumes) {
    Runtime runtime(2);
    std::atomic<bool> gone{false};
    std::shared_ptr<void> held(nullptr, [&gone](void*) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow release
        gone = true;
    });
    runtime.block_on([](std::shared_ptr<void> held, std::atomic<bool>& gone) -> Task<void> {
        // Named first: GCC 12 mishandles temporaries with destructors in a co_await expression.
        auto job = [held = std::move(held)] { return 0; };
        co_await spawn_blocking(std::move(job));
        EXPECT_TRUE(gone.load());
    }(std::move(held), gone));
}

TEST(Runtime, BlockingPoolRunsJobsConcurrently) {
    Runtime runtime(2, 8);
    std::atomic<int> inside{0}, peak{0};
    // Coroutine arguments, not lambda captures: the frames outlive the lambdas.
    auto job = [](std::atomic<int>* in, std::atomic<int>* top) -> Task<void> {
        auto work = [in, top] {
            int now = ++*in;
            int p = top->load();
            while (now > p && !top->compare_exchange_weak(p, now)) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            --*in;
        };
        co_await spawn_blocking(std::move(work));
    };
    runtime.block_on([](auto job, std::atomic<int>* in, std::atomic<int>* top) -> Task<void> {
        for (int i = 0; i < 4; ++i) spawn(job(in, top));
        co_await sleep(std::chrono::milliseconds(300));
    }(job, &inside, &peak));
    EXPECT_GE(peak.load(), 2);
}

// Jobs that can only finish together: each waits until all of its burst have
// started. A burst queued behind busy threads gives up after the time-out.
struct Rendezvous {
    explicit Rendezvous(int n) : expected(n) {}
    void arrive_and_wait() {
        std::unique_lock lock(mutex);
        ++arrived;
        cv.notify_all();
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= expected || gave_up; })) {
            gave_up = true;
            cv.notify_all();
        }
        if (arrived >= expected) ++met;
    }
    void wait_all_done() {
        std::unique_lock lock(mutex);
        done_cv.wait(lock, [&] { return finished == expected; });
    }
    void finish() {
        std::lock_guard lock(mutex);
        ++finished;
        done_cv.notify_all();
    }

    const int expected;
    std::mutex mutex;
    std::condition_variable cv, done_cv;
    int arrived = 0, met = 0, finished = 0;
    bool gave_up = false;
};

TEST(Runtime, BurstOfBlockingJobsStartsAtOnceBesideIdleThreads) {
    BlockingPool pool(128);
    // One thread left idle by an earlier job, then bursts larger than the idle threads.
    std::promise<void> warmed;
    pool.submit([&] { warmed.set_value(); });
    warmed.get_future().wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int burst : {32, 64}) {
        SCOPED_TRACE(burst);
        Rendezvous r(burst);
        for (int i = 0; i < burst; ++i)
            pool.submit([&r] {
                r.arrive_and_wait();
                r.finish();
            });
        r.wait_all_done();
        EXPECT_FALSE(r.gave_up);
        EXPECT_EQ(r.met, burst);
    }
}

// A detached task whose frame owns what it waits on is a reference cycle that
// nothing else ends: shutdown must cancel it so the frame unwinds.
TEST(Runtime, ShutdownUnwindsDetachedTasksWaitingOnThemselves) {
    auto unwound = std::make_shared<std::atomic<int>>(0);
    Runtime rt(2);
    rt.block_on([](std::shared_ptr<std::atomic<int>> count) -> Task<void> {
        for (int i = 0; i < 3; ++i) {
            spawn([](std::shared_ptr<std::atomic<int>> count) -> Task<void> {
                struct Mark {
                    std::shared_ptr<std::atomic<int>> count;
                    ~Mark() { ++*count; }
                } mark{std::move(count)};
                auto [tx, rx] = Oneshot<int>::channel();
                (void)co_await rx.recv();
            }(count));
        }
        co_return;
    }(unwound));
    rt.shutdown();
    EXPECT_EQ(*unwound, 3);
}

// A job offloaded by a task that the shutdown could not unwind (the job
// outlasts the unwinding) still posts its result to the task's context: the
// runtime waits for it before destroying that context.
TEST(Runtime, EndingWaitsForAnOffloadedJobStillRunning) {
    std::atomic<bool> started{false}, ended{false};
    {
        Runtime rt(2);
        rt.block_on([](std::atomic<bool>* started, std::atomic<bool>* ended) -> Task<void> {
            spawn([](std::atomic<bool>* started, std::atomic<bool>* ended) -> Task<void> {
                auto job = [started, ended] {
                    *started = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                    *ended = true;
                };
                co_await spawn_blocking(std::move(job));
            }(started, ended));
            co_return;
        }(&started, &ended));
        while (!started) std::this_thread::yield();
    }
    EXPECT_TRUE(ended.load());
}

thread_local bool t_ran_pool_thread_start = false;

// The bulk executor's threads start on first use, as many as the workers, each
// running the pool thread start first; a task spawned there resumes there
// after its awaits, and the task awaiting it resumes on its own executor. The
// workers never run the start.
TEST(Runtime, BulkExecutorRunsOnThreadsOfItsOwnStartedAsPoolThreads) {
    static std::atomic<int> starts{0};
    starts = 0;
    set_pool_thread_start([] {
        t_ran_pool_thread_start = true;
        ++starts;
    });
    std::mutex m;
    std::set<std::thread::id> bulk_threads;
    int not_started = 0;
    {
        Runtime rt(2);
        rt.block_on([&]() -> Task<void> {
            EXPECT_EQ(starts.load(), 0);  // nothing asked for the bulk executor yet
            EXPECT_FALSE(t_ran_pool_thread_start);
            auto on_bulk = [&](int rounds) -> Task<void> {
                const auto tick = std::chrono::milliseconds(1);
                for (int i = 0; i < rounds; ++i) {
                    {
                        std::lock_guard lock(m);
                        bulk_threads.insert(std::this_thread::get_id());
                        if (!t_ran_pool_thread_start) ++not_started;
                    }
                    co_await sleep(tick);
                }
            };
            TaskGroup group(bulk_executor());
            for (int i = 0; i < 8; ++i) group.spawn(on_bulk(5), "bulk");
            co_await group.wait();
            EXPECT_FALSE(t_ran_pool_thread_start);
        }());
    }
    set_pool_thread_start(nullptr);
    EXPECT_EQ(not_started, 0);
    EXPECT_GE(bulk_threads.size(), 1u);
    EXPECT_LE(bulk_threads.size(), 2u);
    EXPECT_EQ(starts.load(), 2);
}

}  // namespace
}  // namespace tarnel::rt
