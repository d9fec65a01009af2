#include "tarnel_scheduler/WaitList.hpp"

#include <algorithm>

#include <boost/asio/error.hpp>

namespace tarnel::rt::detail {

void Waiter::resume(ErrorCode ec) {
    if (auto r = std::move(resume_)) r->post(ec);
}

WaitList::~WaitList() { wake_all(asio::error::operation_aborted); }

void WaitList::push(WaiterPtr w) {
    w->list_ = this;
    items_.push_back(std::move(w));
}

bool WaitList::remove(Waiter& w) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const WaiterPtr& p) { return p.get() == &w; });
    if (it == items_.end()) return false;
    w.list_ = nullptr;
    items_.erase(it);
    return true;
}

bool WaitList::wake_one(ErrorCode ec) {
    while (!items_.empty()) {
        WaiterPtr w = std::move(items_.front());
        items_.pop_front();
        w->list_ = nullptr;
        if (w->pending()) {
            w->resume(ec);
            return true;
        }
    }
    return false;
}

void WaitList::wake_all(ErrorCode ec) {
    auto items = std::move(items_);
    items_.clear();
    for (auto& w : items) {
        w->list_ = nullptr;
        w->resume(ec);
    }
}

void SyncState::cancel(Waiter& w) {
    if (w.list()) w.list()->remove(w);
    w.resume(asio::error::operation_aborted);
}

void CancelWaiter::operator()(asio::cancellation_type_t) const {
    auto s = state.lock();
    if (!s) return;
    std::lock_guard lock(s->mutex);
    if (waiter->pending()) s->cancel(*waiter);
}

}  // namespace tarnel::rt::detail
