/*
 * Lends out read connections, opening them on demand up to a limit and keeping returned ones for
 * reuse. The mutex guards the idle list, the count and the disabled flag, while opening and
 * rolling back happen outside it. A lease hands its connection back when destroyed, so the pool
 * must outlive its leases.
 */
#include "tarnel_repos/engine/ReadPool.hpp"

#include "tarnel_repos/engine/Engine.hpp"
#include "tarnel_repos/sqlite/Connection.hpp"

namespace tarnel::repos {

ReadPool::ReadPool(std::string path, std::chrono::milliseconds busy_timeout, int limit)
    : path_(std::move(path)), busy_timeout_(busy_timeout), limit_(limit) {}

ReadPool::~ReadPool() = default;

ReadPool::Lease::Lease(ReadPool* pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}

ReadPool::Lease::Lease(Lease&& other) noexcept : pool_(other.pool_), conn_(std::move(other.conn_)) {}

ReadPool::Lease::~Lease() {
    // A moved-from lease holds null, so a connection is returned once only.
    if (conn_) pool_->give_back(std::move(conn_));
}

std::optional<ReadPool::Lease> ReadPool::lease() {
    {
        std::lock_guard lock(mutex_);
        if (disabled_) return std::nullopt;
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return Lease(this, std::move(c));
        }
        if (open_ >= limit_) return std::nullopt;
        // Reserves the slot before unlocking: with limit 8 and 7 open, just one of two racing
        // callers goes on to open.
        ++open_;
    }
    auto c = open();
    if (!c) {
        std::lock_guard lock(mutex_);
        --open_;
        // Nothing resets this flag, so one failed open ends leasing for the pool's lifetime.
        disabled_ = true;
        return std::nullopt;
    }
    return Lease(this, std::move(c));
}

void ReadPool::give_back(std::unique_ptr<Connection> conn) {
    engine::rollback(*conn);  // a read that ended early inside its snapshot
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(conn));
}

// A connection that refuses writes.
std::unique_ptr<Connection> ReadPool::open() {
    auto c = Connection::open(path_, Connection::kReadWrite | Connection::kNoMutex, busy_timeout_);
    if (!c.ok()) return nullptr;
    if (!c->exec("PRAGMA query_only = ON; PRAGMA temp_store = MEMORY").ok()) return nullptr;
    return std::make_unique<Connection>(std::move(c).value());
}

}  // namespace tarnel::repos
