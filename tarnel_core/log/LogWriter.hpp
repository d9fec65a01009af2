#pragma once
// Non-blocking writer in front of a file descriptor: finished lines go into a
// bounded queue; one background thread appends them. A full queue drops the
// new line (counted) instead of blocking; a failed write is skipped.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace tarnel::log {

class LogWriter {
public:
    static constexpr std::size_t kDefaultCapacity = 128000;
    static constexpr std::chrono::milliseconds kShutdownWait{1000};

    // Takes ownership of `fd` and starts the background thread.
    explicit LogWriter(int fd, std::size_t capacity = kDefaultCapacity);
    ~LogWriter();  // shutdown(kShutdownWait)
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues a line; false when it was dropped (queue full or writer stopped).
    bool push(std::string line);
    // Waits until every line queued before the call is written. False on timeout.
    bool flush(std::chrono::milliseconds timeout);
    // Stops taking lines, lets the thread write out the queue and waits for it
    // at most `timeout`; a thread still busy after that is left to finish alone.
    // False on timeout. Later calls do nothing.
    bool shutdown(std::chrono::milliseconds timeout);

    std::uint64_t dropped() const;

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& s);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace tarnel::log
