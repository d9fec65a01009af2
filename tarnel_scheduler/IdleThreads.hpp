#pragma once
// Internal: the threads of a pool that wait for jobs, the one that began
// waiting last woken first. It most likely sits on a processor that is still
// awake, with the caches of its last job warm; a condition variable shared by
// all wakes the one that has waited longest, so that a pool running one job
// after another moves it to a new processor each time (a digest of 1 GiB on
// 13 processors then ran a fifth slower than on one). Every call is made with
// the pool's mutex held, which `wait` releases while it waits.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tarnel::rt::detail {

class IdleThreads {
public:
    // A waiting thread's own: it lives on that thread's stack, and is woken
    // under the lock, so it is never woken after its thread has gone.
    struct Slot {
        std::condition_variable cv;
        bool woken = false;
    };

    // Waits until `wake_one` or `wake_all` picks `me`.
    void wait(std::unique_lock<std::mutex>& lock, Slot& me) {
        me.woken = false;
        waiting_.push_back(&me);
        me.cv.wait(lock, [&] { return me.woken; });
    }
    // The same, for at most `limit`; false when that passed unwoken.
    bool wait_for(std::unique_lock<std::mutex>& lock, Slot& me, std::chrono::milliseconds limit) {
        me.woken = false;
        waiting_.push_back(&me);
        if (me.cv.wait_for(lock, limit, [&] { return me.woken; })) return true;
        waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &me));
        return false;
    }
    // Wakes the thread that began waiting last; false when none waits.
    bool wake_one() {
        if (waiting_.empty()) return false;
        Slot* slot = waiting_.back();
        waiting_.pop_back();
        slot->woken = true;
        slot->cv.notify_one();
        return true;
    }
    void wake_all() {
        for (Slot* slot : waiting_) {
            slot->woken = true;
            slot->cv.notify_one();
        }
        waiting_.clear();
    }

private:
    std::vector<Slot*> waiting_;
};

}  // namespace tarnel::rt::detail
