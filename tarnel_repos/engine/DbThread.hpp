#pragma once
// The one thread that owns the database connection. Jobs run one at a time in
// the order they arrive; while an interactive transaction holds the connection,
// only that transaction's jobs run and the others wait.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "tarnel_repos/sqlite/Connection.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::repos {

class DbThread {
public:
    using Clock = std::chrono::steady_clock;

    explicit DbThread(Connection conn);
    ~DbThread();
    DbThread(const DbThread&) = delete;
    DbThread& operator=(const DbThread&) = delete;

    // `tx` 0: a plain job; otherwise a job of that transaction.
    void submit(rt::Job job, std::uint64_t tx);
    // A job that opens transaction `tx`; it runs once no transaction holds the
    // connection, or when `max_wait` has passed (it then fails by itself).
    void submit_begin(rt::Job job, Clock::duration max_wait);

    // On the database thread only.
    Connection& connection() { return state_->conn; }
    std::uint64_t active_tx() const { return state_->active_tx; }
    void hold(std::uint64_t tx, Clock::duration timeout);
    void release_hold() { state_->active_tx = 0; }

private:
    struct Pending {
        rt::Job job;
        std::uint64_t tx = 0;
        bool begin = false;
        Clock::time_point give_up{};
    };
    // Shared with the thread, which may outlive this object: the last client
    // can be released by a job running on the thread itself.
    struct State {
        explicit State(Connection c) : conn(std::move(c)) {}
        Connection conn;
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Pending> queue;
        bool stopping = false;
        // Touched on the database thread only.
        std::uint64_t active_tx = 0;
        Clock::time_point deadline{};
    };
    static void loop(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace tarnel::repos
