#pragma once
// Crash reporting to a remote collector. Events are queued (bounded) and sent
// as JSON by one background thread; capturing never blocks on the network.
// With an empty collector address nothing is sent (ids are still returned).

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::crash {

enum class Level { Debug, Info, Warning, Error, Fatal };

std::string_view to_string(Level level);

struct Options {
    std::chrono::milliseconds flush_timeout{2000};  // bound of the guard's final flush
    std::chrono::milliseconds send_timeout{5000};   // one POST to the collector
    std::size_t queue_capacity = 100;               // events beyond it are dropped
};

class Sender;

// Keeps reporting on; its destructor flushes the queue (bounded by
// `Options::flush_timeout`) and stops the sending thread.
class [[nodiscard]] Guard {
public:
    Guard() = default;
    ~Guard();
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // True when events are being sent somewhere.
    bool active() const { return sender_ != nullptr; }

private:
    friend Guard init(std::string, std::string, Options);
    explicit Guard(std::shared_ptr<Sender> sender) : sender_(std::move(sender)) {}
    void release_sender();

    std::shared_ptr<Sender> sender_;
};

// Starts reporting to `collector_address` (an http(s) URL events are POSTed to).
Guard init(std::string collector_address, std::string release, Options options = {});

// A tag carried by every later event, from any thread.
void set_tag(std::string key, std::string value);

// Queues an event for the error chain; returns its id (a hyphenated UUID).
std::string capture_error(const tarnel::Error& error, Level level = Level::Error);
std::string capture_message(Level level, std::string_view text);

// Waits until the queued events are sent or `timeout` passes; true when empty.
bool flush(std::chrono::milliseconds timeout);

// A random version-4 UUID in its hyphenated lowercase form.
std::string new_event_id();

}  // namespace tarnel::crash
