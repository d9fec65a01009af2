#pragma once
// Read connections beside the database thread's writer, for a file in WAL
// mode. A read runs on the caller's own thread on a connection leased from
// here: it never waits for the writer, and sees the last commit made before it
// began.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnel::repos {

class Connection;

class ReadPool {
public:
    // Reads of the file at `path`, each statement waiting up to `busy_timeout`
    // for a lock; at most `limit` connections at once.
    ReadPool(std::string path, std::chrono::milliseconds busy_timeout, int limit = 8);
    ~ReadPool();
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    // One connection for the time of one read.
    class Lease {
    public:
        Lease(ReadPool* pool, std::unique_ptr<Connection> conn);
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() const { return *conn_; }

    private:
        ReadPool* pool_;
        std::unique_ptr<Connection> conn_;
    };
    // A connection, or nothing when reads are not served here: a connection
    // cannot be opened, or all are in use.
    std::optional<Lease> lease();

    // Writes (jobs of the writer outside interactive transactions) submitted
    // and not yet done. While there is one, reads queue behind it on the
    // writer instead, so that a read sees every write submitted before it.
    void write_submitted() { writes_.fetch_add(1, std::memory_order_acq_rel); }
    void write_done() { writes_.fetch_sub(1, std::memory_order_acq_rel); }
    bool writer_idle() const { return writes_.load(std::memory_order_acquire) == 0; }

private:
    void give_back(std::unique_ptr<Connection> conn);
    std::unique_ptr<Connection> open();

    const std::string path_;
    const std::chrono::milliseconds busy_timeout_;
    const int limit_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    int open_ = 0;           // leased and idle
    bool disabled_ = false;  // a connection could not be opened
    std::atomic<int> writes_{0};
};

}  // namespace tarnel::repos
