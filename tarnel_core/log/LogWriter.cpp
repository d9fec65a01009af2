/*
 * Carries finished lines from the logging threads to a descriptor through a bounded queue that one
 * background thread drains. The state sits in Shared, held by both the LogWriter and its thread,
 * so a detached thread can outlive the writer, and the descriptor closes when the last holder lets
 * go. One mutex guards the changing state; `work` wakes the thread and `progress` wakes those
 * waiting on it.
 */
#include "tarnel_core/log/LogWriter.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

#include <unistd.h>

#include "tarnel_core/io/WriteAll.hpp"

namespace tarnel::log {

struct LogWriter::Shared {
    explicit Shared(int f, std::size_t cap) : fd(f), capacity(cap) {}
    ~Shared() {
        if (fd >= 0) ::close(fd);
    }

    const int fd;
    const std::size_t capacity;
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable progress;
    std::deque<std::string> queue;
    std::uint64_t queued = 0;   // lines accepted so far
    std::uint64_t written = 0;  // lines handled by the thread so far
    std::uint64_t dropped = 0;
    bool stopping = false;
    bool finished = false;
};

LogWriter::LogWriter(int fd, std::size_t capacity) : shared_(std::make_shared<Shared>(fd, capacity)) {
    thread_ = std::thread([s = shared_] { run(s); });
}

LogWriter::~LogWriter() { shutdown(kShutdownWait); }

bool LogWriter::push(std::string line) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping || shared_->queue.size() >= shared_->capacity) {
            ++shared_->dropped;
            return false;
        }
        shared_->queue.push_back(std::move(line));
        ++shared_->queued;
    }
    shared_->work.notify_one();
    return true;
}

bool LogWriter::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mutex);
    // With 7 lines queued and 4 written the target is 7; lines pushed during the wait do not
    // prolong it.
    std::uint64_t target = shared_->queued;
    return shared_->progress.wait_for(lock, timeout,
                                      [&] { return shared_->written >= target || shared_->finished; });
}

bool LogWriter::shutdown(std::chrono::milliseconds timeout) {
    // After a join or a detach the thread is no longer joinable, so a repeated call returns true
    // even if the first timed out.
    if (!thread_.joinable()) return true;
    bool done;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stopping = true;
        shared_->work.notify_one();
        done = shared_->progress.wait_for(lock, timeout, [&] { return shared_->finished; });
    }
    if (done)
        thread_.join();
    else
        thread_.detach();  // it owns its share of the state
    return done;
}

std::uint64_t LogWriter::dropped() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->dropped;
}

void LogWriter::run(const std::shared_ptr<Shared>& s) {
    std::unique_lock lock(s->mutex);
    for (;;) {
        s->work.wait(lock, [&] { return !s->queue.empty() || s->stopping; });
        if (s->queue.empty()) break;  // stopping, and everything is written
        std::deque<std::string> batch;
        // Taking the whole queue frees its capacity at once, and writing unlocked keeps push from
        // waiting on a slow disk.
        batch.swap(s->queue);
        lock.unlock();
        // A failure abandons that line only.
        for (const std::string& line : batch) (void)io::write_all(s->fd, line);
        lock.lock();
        // Failed lines count too, otherwise flush would wait for them until its timeout.
        s->written += batch.size();
        s->progress.notify_all();
    }
    s->finished = true;
    s->progress.notify_all();
}

}  // namespace tarnel::log
