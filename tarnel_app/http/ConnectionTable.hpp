#pragma once
// The open connections of one server, counted against a limit, and the order
// in which those that wait for the peer began to wait. Shared by the server's
// event loops (a mutex; each call holds it for a few list operations).
//
// A connection waits from its accept until its request has been read, and
// again after each answer on a kept-alive connection; it is busy while its
// handler runs and for the whole of a WebSocket or an event stream. At the
// limit, a new connection makes room by evicting the connection that has
// waited longest: its `evict` callback is called (outside the lock) and it
// counts as gone at once. When every open connection is busy, the new one is
// refused instead. So peers that connect and say nothing can never keep the
// ones that talk out: each of theirs is pushed out by the next connection.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace tarnel::http {

class ConnectionTable {
public:
    // One admitted connection; released by its destructor.
    class Slot {
    public:
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot();

        // The connection begins work on a request: false when it was evicted
        // meanwhile (it is to end without answering).
        bool begin_work();
        // The connection waits for its next request, behind every connection waiting already.
        void end_work();

    private:
        friend class ConnectionTable;
        Slot(std::shared_ptr<ConnectionTable> table, std::function<void()> evict);

        std::shared_ptr<ConnectionTable> table_;
        std::function<void()> evict_;
        std::list<Slot*>::iterator place_;  // in the waiting list while waiting
        bool waiting_ = true;
        bool evicted_ = false;
    };

    static std::shared_ptr<ConnectionTable> make(std::size_t max_open);

    // Admits a new, waiting connection; `evict` must close it (from any thread).
    // Null when the limit is reached and no connection waits.
    std::unique_ptr<Slot> admit(std::function<void()> evict);

    std::size_t open() const;

private:
    explicit ConnectionTable(std::size_t max_open) : max_open_(max_open) {}

    const std::size_t max_open_;
    mutable std::mutex mutex_;
    std::size_t open_ = 0;               // admitted and neither evicted nor released
    std::list<Slot*> waiting_;           // longest waiting first
    bool at_limit_ = false;              // for one log line per spell at the limit
    std::weak_ptr<ConnectionTable> self_;
};

}  // namespace tarnel::http
