#include "tarnel_repos/engine/DbThread.hpp"

#include "tarnel_repos/engine/Engine.hpp"

namespace tarnel::repos {

DbThread::DbThread(Connection conn) : state_(std::make_shared<State>(std::move(conn))) {
    thread_ = std::thread([state = state_] { loop(state); });
}

DbThread::~DbThread() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->cv.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // released by a job on the thread: it finishes the queue and ends by itself
    } else {
        thread_.join();
    }
}

void DbThread::submit(rt::Job job, std::uint64_t tx) {
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(Pending{std::move(job), tx, false, {}});
    }
    state_->cv.notify_all();
}

void DbThread::submit_begin(rt::Job job, Clock::duration max_wait) {
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(Pending{std::move(job), 0, true, Clock::now() + max_wait});
    }
    state_->cv.notify_all();
}

void DbThread::hold(std::uint64_t tx, Clock::duration timeout) {
    state_->active_tx = tx;
    state_->deadline = Clock::now() + timeout;
}

void DbThread::loop(const std::shared_ptr<State>& state) {
    State& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        const auto now = Clock::now();
        if (s.active_tx != 0 && now >= s.deadline) {
            // The transaction outlived its time: nothing of it is committed.
            engine::rollback(s.conn);
            s.active_tx = 0;
        }
        // The first job that may run now.
        auto it = s.queue.begin();
        auto wake = Clock::time_point::max();
        for (; it != s.queue.end(); ++it) {
            if (s.active_tx == 0) break;                 // the connection is free: FIFO
            if (it->tx != 0) break;                      // a transaction's job (fails itself when not active)
            if (it->begin && now >= it->give_up) break;  // a begin that waited long enough
            if (it->begin) wake = std::min(wake, it->give_up);
        }
        if (it != s.queue.end()) {
            Pending p = std::move(*it);
            s.queue.erase(it);
            lock.unlock();
            p.job();
            p.job = rt::Job();
            lock.lock();
            continue;
        }
        if (s.stopping && s.queue.empty()) break;
        if (s.active_tx != 0) wake = std::min(wake, s.deadline);
        if (wake == Clock::time_point::max()) {
            s.cv.wait(lock);
        } else {
            s.cv.wait_until(lock, wake);
        }
    }
    lock.unlock();
    engine::rollback(s.conn);
    (void)s.conn.close();
}

}  // namespace tarnel::repos
