#include "tarnel_scheduler/Runtime.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/ThreadPriority.hpp"
#include "platform/UsableCores.hpp"
#include "tarnel_scheduler/IdleThreads.hpp"
#include "tarnel_scheduler/PoolThreads.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

namespace tarnel::rt {
namespace {

std::atomic<Runtime*> g_current{nullptr};
std::atomic<void (*)()> g_pool_thread_start{nullptr};

std::mutex g_hook_mutex;
std::function<void(const std::string&, const std::string&)> g_failure_hook;

// Detached tasks spawned on a context's plain executor, so that a runtime
// shutting down can cancel them and let them unwind instead of abandoning
// their frames mid-await.
class DetachedTasks : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit DetachedTasks(asio::execution_context& ctx)
        : asio::execution_context::service(ctx),
          group(Executor(static_cast<asio::io_context&>(ctx).get_executor())) {}

    TaskGroup group;

private:
    void shutdown() override {}
};

// The offloaded jobs (detail::hand_off) of the context's tasks whose
// completion a thread outside the context has not finished posting yet,
// counted from the hand-off: a job still queued or running when the context
// stops holds the awaiting task's handler, and asio::post goes on touching the
// context, and the executor it holds, after the handler is queued. The runtime
// waits for these before its contexts are destroyed.
class OutsidePosts : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit OutsidePosts(asio::execution_context& ctx) : asio::execution_context::service(ctx) {}

    std::atomic<unsigned> in_progress{0};

private:
    void shutdown() override {}
};

constexpr auto kDetachedUnwindLimit = std::chrono::seconds(2);

// Cancels the detached tasks of `io`, then those of its task groups, and
// gives them a while to unwind.
void unwind_detached(asio::io_context& io) {
    const auto until = std::chrono::steady_clock::now() + kDetachedUnwindLimit;
    if (asio::has_service<DetachedTasks>(io)) {
        auto& detached = asio::use_service<DetachedTasks>(io);
        detached.group.cancel();
        while (detached.group.running() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    detail::unwind_task_groups(io, until);
}

}  // namespace

struct Runtime::Bulk {
    explicit Bulk(unsigned count) : count(count) {}
    ~Bulk() { stop(); }

    void start() {
        std::call_once(started, [this] {
            guard.emplace(io.get_executor());
            for (unsigned i = 0; i < count; ++i)
                threads.emplace_back([this] {
                    run_pool_thread_start();
                    io.run();
                });
        });
    }

    void stop() {
        guard.reset();
        io.stop();
        for (auto& t : threads)
            if (t.joinable()) t.join();
        threads.clear();
    }

    const unsigned count;
    asio::io_context io;
    std::once_flag started;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::vector<std::thread> threads;
};

struct BlockingPool::State {
    std::mutex mutex;
    detail::IdleThreads idle;
    std::deque<Job> jobs;
    unsigned threads = 0;
    bool stopping = false;
};

BlockingPool::BlockingPool(unsigned max_threads) : state_(std::make_shared<State>()), max_(max_threads) {}

BlockingPool::~BlockingPool() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->idle.wake_all();
    // Threads hold the state by shared_ptr; they exit once the queue is empty.
}

void BlockingPool::submit(Job job) {
    std::unique_lock lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    // Each job wakes an idle thread, or gets a thread of its own while the
    // limit allows; past it, a thread that ends its job takes it.
    if (state_->idle.wake_one() || state_->threads >= max_) return;
    ++state_->threads;
    std::thread([state = state_] {
        run_pool_thread_start();
        detail::IdleThreads::Slot me;
        std::unique_lock lock(state->mutex);
        for (;;) {
            if (!state->jobs.empty()) {
                Job j = std::move(state->jobs.front());
                state->jobs.pop_front();
                lock.unlock();
                j();
                j = Job();
                lock.lock();
                continue;
            }
            if (state->stopping) break;
            // Idle 10 s (the least recently busy wait longest): the thread ends.
            if (!state->idle.wait_for(lock, me, std::chrono::seconds(10))) break;
        }
        --state->threads;
    }).detach();
}

Runtime::Runtime(unsigned workers, unsigned max_blocking)
    : blocking_(std::make_unique<BlockingPool>(max_blocking)) {
    if (workers == 0) workers = platform::usable_core_count();
    bulk_ = std::make_unique<Bulk>(workers);
    guard_.emplace(io_.get_executor());
    // The workers resume every task, those that answer requests among them: a
    // worker woken while the pools hash or unpack runs at once, not after the
    // turn of a bulk thread (up to a few milliseconds).
    for (unsigned i = 0; i < workers; ++i)
        threads_.emplace_back([this] {
            platform::prefer_prompt_wakeups();
            io_.run();
        });
    previous_ = g_current.exchange(this);
}

Runtime::~Runtime() {
    shutdown();
    Runtime* self = this;
    g_current.compare_exchange_strong(self, previous_);
}

void Runtime::shutdown() {
    if (!threads_.empty()) {
        unwind_detached(io_);
        unwind_detached(bulk_->io);
    }
    guard_.reset();
    io_.stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
    bulk_->stop();
    wait_for_outside_posts(io_);
    wait_for_outside_posts(bulk_->io);
    // Completions posted since the threads ended resume their tasks here, so
    // that those end while their context and its strands still live.
    io_.restart();
    io_.poll();
}

Executor Runtime::bulk_executor() {
    bulk_->start();
    return bulk_->io.get_executor();
}

Runtime& Runtime::current() {
    Runtime* rt = g_current.load();
    if (!rt) throw std::logic_error("no async runtime");
    return *rt;
}

void Runtime::block_on(Task<void> task) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
    asio::co_spawn(io_, std::move(task), [&](std::exception_ptr e) {
        std::lock_guard lock(m);
        error = e;
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
    if (error) std::rethrow_exception(error);
}

void wait_for_outside_posts(asio::execution_context& ctx) {
    if (!asio::has_service<OutsidePosts>(ctx)) return;
    const auto& posts = asio::use_service<OutsidePosts>(ctx);
    // A job still queued or running ends by itself (a pool thread runs it);
    // a post in progress only has to return.
    while (posts.in_progress.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

Executor executor() { return Runtime::current().executor(); }

Executor bulk_executor() { return Runtime::current().bulk_executor(); }

void set_pool_thread_start(void (*start)()) { g_pool_thread_start.store(start); }

void run_pool_thread_start() {
    if (auto start = g_pool_thread_start.load()) start();
}

namespace detail {
Task<void> hand_off(Job job, std::function<void(Job)> submit) {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [&](auto handler) {
            // Found here, where the context is certainly alive (its task awaits).
            auto& posts = asio::use_service<OutsidePosts>(
                asio::query(asio::get_associated_executor(handler), asio::execution::context));
            // Counted until the post has returned, so that a runtime ending
            // while the job is queued or running waits for it.
            ++posts.in_progress;
            try {
                submit([job = std::move(job), h = std::move(handler), &posts]() mutable {
                    job();
                    job = Job();
                    asio::post(std::move(h));
                    --posts.in_progress;
                });
            } catch (...) {
                --posts.in_progress;
                throw;
            }
        },
        asio::use_awaitable);
}
}  // namespace detail

void submit_blocking(Job job) { Runtime::current().blocking().submit(std::move(job)); }

void set_task_failure_hook(std::function<void(const std::string&, const std::string&)> hook) {
    std::lock_guard lock(g_hook_mutex);
    g_failure_hook = std::move(hook);
}

void report_task_failure(const std::string& task, std::exception_ptr e) {
    std::string what = "unknown failure";
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        what = ex.what();
    } catch (...) {
    }
    std::fprintf(stderr, "task '%s' failed: %s\n", task.c_str(), what.c_str());
    std::function<void(const std::string&, const std::string&)> hook;
    {
        std::lock_guard lock(g_hook_mutex);
        hook = g_failure_hook;
    }
    if (hook) hook(task, what);
}

void spawn(Executor ex, Task<void> task, std::string name) {
    if (const auto* io_ex = ex.target<asio::io_context::executor_type>()) {
        asio::use_service<DetachedTasks>(io_ex->context()).group.spawn(std::move(task), std::move(name));
        return;
    }
    asio::co_spawn(ex, std::move(task), [name = std::move(name)](std::exception_ptr e) {
        if (e) report_task_failure(name, e);
    });
}

void spawn(Task<void> task, std::string name) { spawn(executor(), std::move(task), std::move(name)); }

Task<void> sleep(std::chrono::steady_clock::duration d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace tarnel::rt
