#pragma once
// Suspension of coroutines on the async primitives. A waiter is resumed once, by
// posting its continuation to its own executor (never inline), and supports
// asio per-operation cancellation. A primitive keeps its waiters in WaitLists
// guarded by the mutex of its SyncState.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/system/error_code.hpp>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt::detail {

using ErrorCode = boost::system::error_code;
class WaitList;

class Waiter {
public:
    Waiter() = default;
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // Free for the owning primitive (reader or writer, for example).
    unsigned tag = 0;

    bool pending() const { return resume_ != nullptr; }
    WaitList* list() const { return list_; }

    template <class Handler>
    void arm(Handler handler) {
        resume_ = std::make_unique<Resume<Handler>>(std::move(handler));
    }

    // Posts the continuation to its executor with `ec`; no effect once resumed.
    void resume(ErrorCode ec = {});

private:
    friend class WaitList;
    struct ResumeBase {
        virtual ~ResumeBase() = default;
        virtual void post(ErrorCode ec) = 0;
    };
    template <class Handler>
    struct Resume final : ResumeBase {
        explicit Resume(Handler h) : handler(std::move(h)) {}
        void post(ErrorCode ec) override {
            auto ex = asio::get_associated_executor(handler);
            asio::post(ex, [h = std::move(handler), ec]() mutable { std::move(h)(ec); });
        }
        Handler handler;
    };
    std::unique_ptr<ResumeBase> resume_;
    WaitList* list_ = nullptr;
};

using WaiterPtr = std::shared_ptr<Waiter>;

// Waiters in arrival order. Not thread-safe: used under the owner's lock.
class WaitList {
public:
    WaitList() = default;
    WaitList(const WaitList&) = delete;
    WaitList& operator=(const WaitList&) = delete;
    // Resumes whoever still waits with operation_aborted.
    ~WaitList();

    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    Waiter* front() const { return items_.empty() ? nullptr : items_.front().get(); }

    void push(WaiterPtr w);
    bool remove(Waiter& w);
    // Resumes the first waiter; false when there is none.
    bool wake_one(ErrorCode ec = {});
    void wake_all(ErrorCode ec = {});

private:
    std::deque<WaiterPtr> items_;
};

// Base of a primitive's shared state: its mutex guards every waiter it holds.
class SyncState {
public:
    virtual ~SyncState() = default;
    std::mutex mutex;

    // Under the lock, for a pending waiter whose operation is asked to cancel.
    // By default it leaves its list and resumes with operation_aborted.
    virtual void cancel(Waiter& w);
};

// Installed in the cancellation slot of a suspended operation.
struct CancelWaiter {
    std::weak_ptr<SyncState> state;
    WaiterPtr waiter;
    void operator()(asio::cancellation_type_t type) const;
};

// Suspends the calling coroutine. `enqueue(waiter)` runs under the state's lock
// and returns true once it queued the waiter (someone resumes it later) or false
// when no wait is needed. A cancelled wait throws system_error(operation_aborted).
template <class Enqueue>
Task<void> suspend(std::shared_ptr<SyncState> state, Enqueue enqueue) {
    return asio::async_initiate<decltype(asio::use_awaitable), void(ErrorCode)>(
        [state = std::move(state), enqueue = std::move(enqueue)](auto handler) mutable {
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto waiter = std::make_shared<Waiter>();
            waiter->arm(std::move(handler));
            std::lock_guard lock(state->mutex);
            if (!enqueue(waiter)) {
                waiter->resume();
                return;
            }
            if (slot.is_connected()) slot.template emplace<CancelWaiter>(state, waiter);
        },
        asio::use_awaitable);
}

}  // namespace tarnel::rt::detail
