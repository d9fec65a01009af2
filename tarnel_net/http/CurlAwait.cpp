// Awaiting a transfer: the coroutine suspends until the curl thread completes
// it, then resumes on its own executor. Pending waits are registered with their
// execution context, so that a context destroyed first drops them (as it drops
// its own pending operations) and is never posted to afterwards.

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>

#include "tarnel_net/http/ClientState.hpp"
#include "tarnel_net/http/CurlEngine.hpp"
#include "tarnel_net/http/CurlTransfer.hpp"

namespace tarnel::net::detail {
namespace {

namespace asio = boost::asio;

class Waiter;

struct Registry {
    std::mutex mutex;
    bool alive = true;
    std::unordered_set<std::shared_ptr<Waiter>> waiters;
};

class Waiter : public TransferCompletion {
public:
    // Called with the registry locked (complete) or once the registry is dead (drop).
    virtual void post_locked(tarnel::Result<HttpResponse> result) = 0;
    virtual void drop() = 0;

    void complete(tarnel::Result<HttpResponse> result) override;

    std::shared_ptr<Registry> registry;
    std::weak_ptr<Waiter> self;
};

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
        {
            std::lock_guard lock(registry_->mutex);
            registry_->alive = false;
            waiters.swap(registry_->waiters);
        }
        for (const auto& w : waiters) w->drop();
    }

    std::shared_ptr<Registry> registry_;
};

void Waiter::complete(tarnel::Result<HttpResponse> result) {
    std::lock_guard lock(registry->mutex);
    if (!registry->alive) return;
    auto me = self.lock();
    if (!me || registry->waiters.erase(me) == 0) return;
    post_locked(std::move(result));
}

template <class Handler>
class HandlerWaiter final : public Waiter {
public:
    using TrackedExecutor = std::decay_t<decltype(asio::prefer(
        std::declval<asio::associated_executor_t<Handler>>(), asio::execution::outstanding_work.tracked))>;

    explicit HandlerWaiter(Handler h)
        : executor_(asio::prefer(asio::get_associated_executor(h), asio::execution::outstanding_work.tracked)),
          handler_(std::move(h)) {}

    void post_locked(tarnel::Result<HttpResponse> result) override {
        if (!handler_) return;
        asio::post(*executor_, [h = std::move(*handler_), r = std::move(result)]() mutable { h(std::move(r)); });
        handler_.reset();
        executor_.reset();
    }

    void drop() override {
        handler_.reset();
        executor_.reset();
    }

private:
    std::optional<TrackedExecutor> executor_;
    std::optional<Handler> handler_;
};

// Hands the transfer to the curl thread once the coroutine is suspended.
struct StartTransfer {
    std::shared_ptr<CurlTransfer> transfer;
    std::shared_ptr<CurlEngine> engine;

    template <class Handler>
    void operator()(Handler handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto& ctx = asio::query(asio::get_associated_executor(handler), asio::execution::context);
        auto registry = asio::use_service<RegistryService>(ctx).registry();

        auto waiter = std::make_shared<HandlerWaiter<Handler>>(std::move(handler));
        waiter->registry = registry;
        waiter->self = waiter;
        {
            std::lock_guard lock(registry->mutex);
            registry->waiters.insert(waiter);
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
