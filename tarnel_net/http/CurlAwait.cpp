// Awaiting a transfer: the coroutine suspends until the curl thread completes
// it, then resumes on its own executor. Pending waits are registered with their
// execution context, so that a context destroyed first drops them (as it drops
// its own pending operations) and is never posted to afterwards.
//
// The curl thread hands completions over in a queue per context and posts one
// drain for all that arrive before it runs: each post to a context with idle
// threads wakes one, and those wake-ups are paid by the context's threads
// rather than by the one thread that runs every transfer. Where cores are
// plenty the drain lingers for the next completions; where they are few it
// resumes the last one itself, so that a completion costs one hand-off.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/strand.hpp>

#include "platform/UsableCores.hpp"
#include "tarnel_net/http/ClientState.hpp"
#include "tarnel_net/http/CurlEngine.hpp"
#include "tarnel_net/http/CurlTransfer.hpp"

namespace tarnel::net::detail {
namespace {

namespace asio = boost::asio;

class Waiter;

struct Completed {
    std::shared_ptr<Waiter> waiter;
    tarnel::Result<HttpResponse> result;
};

// A drain lingers only where this process has at least this many cores: a
// lingering thread holds a core, and on fewer the transfer thread and the
// server it talks to need them.
constexpr unsigned kLingerFromCores = 4;
constexpr auto kDrainLinger = std::chrono::microseconds(300);

bool drains_linger() {
    static const bool linger = platform::usable_core_count() >= kLingerFromCores;
    return linger;
}

struct Registry {
    std::mutex mutex;
    bool alive = true;
    std::unordered_set<std::shared_ptr<Waiter>> waiters;
    // Where drains are posted, once an executor has shown the context to be an
    // io_context; until then each completion is posted on its own.
    asio::io_context* io = nullptr;
    std::vector<Completed> ready;
    std::atomic<bool> queued = false;  // `ready` has entries (read without the lock)
    bool drain_posted = false;
};

// Where a waiter's coroutine resumes: posted to its executor, or right here
// when this thread runs that executor already.
enum class Resumption { Posted, HereIfRunning };

class Waiter : public TransferCompletion {
public:
    // Called once: with the registry locked, by a drain that took the waiter
    // out of the queue, or once the registry is dead (drop).
    virtual void resume(tarnel::Result<HttpResponse> result, Resumption how) = 0;
    virtual void drop() = 0;

    void complete(tarnel::Result<HttpResponse> result) override;

    std::shared_ptr<Registry> registry;
    std::weak_ptr<Waiter> self;
};

// Resumes, from a thread of the context, every completion queued so far.
// Those taken out of the queue are this thread's alone: the context's
// shutdown, which drops what is queued, cannot run while one of its threads
// runs this.
//
// Lingering, it waits a little for the next ones: completions come in
// streams, and while it waits the curl thread hands them over without a
// wake-up. Otherwise the completions arriving after its look post the next
// drain, and it resumes the last one it took right here.
void drain(const std::shared_ptr<Registry>& registry) {
    using Clock = std::chrono::steady_clock;
    const bool linger = drains_linger();
    auto last = Clock::now();
    for (;;) {
        std::vector<Completed> ready;
        if (!linger || registry->queued.load(std::memory_order_acquire) || Clock::now() - last >= kDrainLinger) {
            std::lock_guard lock(registry->mutex);
            if (!registry->alive) return;
            ready.swap(registry->ready);
            registry->queued.store(false, std::memory_order_relaxed);
            if (ready.empty() || !linger) registry->drain_posted = false;
            if (ready.empty()) return;
        }
        if (ready.empty()) {
            std::this_thread::yield();
            continue;
        }
        if (!linger) {
            for (std::size_t i = 0; i + 1 < ready.size(); ++i)
                ready[i].waiter->resume(std::move(ready[i].result), Resumption::Posted);
            return ready.back().waiter->resume(std::move(ready.back().result), Resumption::HereIfRunning);
        }
        for (Completed& c : ready) c.waiter->resume(std::move(c.result), Resumption::Posted);
        last = Clock::now();
    }
}

// Lives in each execution context that awaits transfers.
class RegistryService : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit RegistryService(asio::execution_context& ctx)
        : asio::execution_context::service(ctx), registry_(std::make_shared<Registry>()) {}

    std::shared_ptr<Registry> registry() const { return registry_; }

private:
    void shutdown() override {
        std::unordered_set<std::shared_ptr<Waiter>> waiters;
        std::vector<Completed> ready;
        {
            std::lock_guard lock(registry_->mutex);
            registry_->alive = false;
            waiters.swap(registry_->waiters);
            ready.swap(registry_->ready);
        }
        for (const auto& w : waiters) w->drop();
        for (const auto& c : ready) c.waiter->drop();
    }

    std::shared_ptr<Registry> registry_;
};

void Waiter::complete(tarnel::Result<HttpResponse> result) {
    std::lock_guard lock(registry->mutex);
    if (!registry->alive) return;
    auto me = self.lock();
    if (!me || registry->waiters.erase(me) == 0) return;
    if (!registry->io) return resume(std::move(result), Resumption::Posted);
    registry->ready.push_back(Completed{std::move(me), std::move(result)});
    registry->queued.store(true, std::memory_order_release);
    if (registry->drain_posted) return;
    registry->drain_posted = true;
    // The queued waiters hold work on the context, so it is still running.
    asio::post(*registry->io, [r = registry] { drain(r); });
}

template <class Handler>
class HandlerWaiter final : public Waiter {
public:
    using TrackedExecutor = std::decay_t<decltype(asio::prefer(
        std::declval<asio::associated_executor_t<Handler>>(), asio::execution::outstanding_work.tracked))>;

    explicit HandlerWaiter(Handler h)
        : executor_(asio::prefer(asio::get_associated_executor(h), asio::execution::outstanding_work.tracked)),
          handler_(std::move(h)) {}

    void resume(tarnel::Result<HttpResponse> result, Resumption how) override {
        if (!handler_) return;
        TrackedExecutor executor = std::move(*executor_);
        auto run = [h = std::move(*handler_), r = std::move(result)]() mutable { h(std::move(r)); };
        handler_.reset();
        executor_.reset();
        if (how == Resumption::HereIfRunning) asio::dispatch(executor, std::move(run));
        else asio::post(executor, std::move(run));
    }

    void drop() override {
        handler_.reset();
        executor_.reset();
    }

private:
    std::optional<TrackedExecutor> executor_;
    std::optional<Handler> handler_;
};

// The io_context an executor runs on, when it can tell.
template <class Executor>
asio::io_context* io_context_of(const Executor& ex) {
    if constexpr (std::is_same_v<Executor, asio::io_context::executor_type>) {
        return &ex.context();
    } else if constexpr (std::is_same_v<Executor, asio::any_io_executor>) {
        if (const auto* plain = ex.template target<asio::io_context::executor_type>()) return &plain->context();
        if (const auto* strand = ex.template target<asio::strand<asio::any_io_executor>>())
            return io_context_of(strand->get_inner_executor());
        if (const auto* strand = ex.template target<asio::strand<asio::io_context::executor_type>>())
            return &strand->get_inner_executor().context();
        return nullptr;
    } else {
        return nullptr;
    }
}

// Hands the transfer to the curl thread once the coroutine is suspended.
struct StartTransfer {
    std::shared_ptr<CurlTransfer> transfer;
    std::shared_ptr<CurlEngine> engine;

    template <class Handler>
    void operator()(Handler handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        const auto executor = asio::get_associated_executor(handler);
        auto& ctx = asio::query(executor, asio::execution::context);
        auto registry = asio::use_service<RegistryService>(ctx).registry();
        asio::io_context* io = io_context_of(executor);

        auto waiter = std::make_shared<HandlerWaiter<Handler>>(std::move(handler));
        waiter->registry = registry;
        waiter->self = waiter;
        {
            std::lock_guard lock(registry->mutex);
            registry->waiters.insert(waiter);
            if (!registry->io) registry->io = io;
        }
        transfer->set_completion(waiter);
        // The slot is set up before the start: once started, the transfer may
        // complete and resume the coroutine on another thread.
        if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr<CurlTransfer>(transfer), pool = std::weak_ptr<CurlEngine>(engine),
                         id = transfer->id()](asio::cancellation_type) {
                if (auto t = weak.lock()) t->request_cancel();
                if (auto e = pool.lock()) e->cancel(id);
            });
        }
        engine->start(std::move(transfer));
    }
};

rt::Task<tarnel::Result<HttpResponse>> failed(tarnel::Error e) { co_return e; }

}  // namespace

rt::Task<tarnel::Result<HttpResponse>> perform(const ClientState& state, const HttpRequest& req) {
    auto created = CurlTransfer::create(state.options, req);
    if (!created) return failed(std::move(created).error());
    // Not a coroutine itself: the awaitable starts the transfer when awaited.
    return asio::async_initiate<decltype(asio::use_awaitable), void(tarnel::Result<HttpResponse>)>(
        StartTransfer{std::move(created).value(), state.engine ? state.engine : CurlEngine::shared()},
        asio::use_awaitable);
}

}  // namespace tarnel::net::detail
