#include "tarnel_app/http/ConnectionTable.hpp"

#include "tarnel_core/log/Logger.hpp"

namespace tarnel::http {

std::shared_ptr<ConnectionTable> ConnectionTable::make(std::size_t max_open) {
    std::shared_ptr<ConnectionTable> table(new ConnectionTable(max_open == 0 ? 1 : max_open));
    table->self_ = table;
    return table;
}

ConnectionTable::Slot::Slot(std::shared_ptr<ConnectionTable> table, std::function<void()> evict)
    : table_(std::move(table)), evict_(std::move(evict)) {}

ConnectionTable::Slot::~Slot() {
    std::lock_guard lock(table_->mutex_);
    if (evicted_) return;  // no longer counted
    if (waiting_) table_->waiting_.erase(place_);
    --table_->open_;
    if (table_->open_ <= table_->max_open_ / 2) table_->at_limit_ = false;
}

bool ConnectionTable::Slot::begin_work() {
    std::lock_guard lock(table_->mutex_);
    if (evicted_) return false;
    if (waiting_) table_->waiting_.erase(place_);
    waiting_ = false;
    return true;
}

void ConnectionTable::Slot::end_work() {
    std::lock_guard lock(table_->mutex_);
    if (evicted_ || waiting_) return;
    place_ = table_->waiting_.insert(table_->waiting_.end(), this);
    waiting_ = true;
}

std::unique_ptr<ConnectionTable::Slot> ConnectionTable::admit(std::function<void()> evict) {
    std::function<void()> evicting;
    bool first_at_limit = false;
    std::unique_ptr<Slot> slot;
    {
        std::lock_guard lock(mutex_);
        if (open_ >= max_open_) {
            first_at_limit = !at_limit_;
            at_limit_ = true;
            if (waiting_.empty()) {
                if (first_at_limit)
                    TLOG_WARN("tarnel_app::http", "{} connections are open and busy: refusing new ones", open_);
                return nullptr;
            }
            Slot* oldest = waiting_.front();
            waiting_.pop_front();
            oldest->waiting_ = false;
            oldest->evicted_ = true;
            evicting = oldest->evict_;  // a copy: the slot may go as soon as the lock is released
            --open_;
        }
        slot.reset(new Slot(self_.lock(), std::move(evict)));
        slot->place_ = waiting_.insert(waiting_.end(), slot.get());
        ++open_;
    }
    if (first_at_limit)
        TLOG_WARN("tarnel_app::http",
                  "{} connections are open: each new one closes the connection that has waited longest", max_open_);
    if (evicting) evicting();
    return slot;
}

std::size_t ConnectionTable::open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

}  // namespace tarnel::http
