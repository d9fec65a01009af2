/*
 * Turns errors and messages into JSON events and POSTs them to a collector through libcurl from a
 * background thread. A capture reads the current sender, release and tags from the process-wide
 * scope, serialises the event on the calling thread and leaves the text in the sender's bounded
 * queue. The worker takes one payload at a time and sends it without holding the queue lock. Two
 * mutexes are involved: one guards the scope, the other each sender's queue and state flags. The
 * scope lock is released before flushing or shutting down a sender, so a slow collector does not
 * hold up captures.
 */
#include "tarnel_core/crash/CrashReporter.hpp"

#include <sys/utsname.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include <curl/curl.h>

#include "tarnel_core/Json.hpp"

namespace tarnel::crash {

// Owns the queue and the sending thread of one `init`.
class Sender : public std::enable_shared_from_this<Sender> {
public:
    Sender(std::string address, Options options) : address_(std::move(address)), options_(options) {}

    // Kept apart from the constructor because shared_from_this needs a shared_ptr that already
    // owns the object. The thread's own reference keeps the sender alive even after shutdown
    // detaches it.
    void start() {
        thread_ = std::thread([self = shared_from_this()] { self->run(); });
    }

    void enqueue(std::string payload) {
        {
            std::lock_guard lock(mutex_);
            // The payload being sent has already left the queue and does not count: with a
            // capacity of 100, one can be in flight while 100 wait, and the next is dropped.
            if (stopping_ || queue_.size() >= options_.queue_capacity) return;
            queue_.push_back(std::move(payload));
        }
        // The worker and any flush callers wait on the same condition variable, so waking just one
        // could miss the worker.
        cv_.notify_all();
    }

    bool flush(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // An empty queue is not enough, since the worker pops a payload before sending it;
        // sending_ covers that last request. On timeout the result is the condition's value at
        // that moment.
        return cv_.wait_for(lock, timeout, [&] { return queue_.empty() && !sending_; });
    }

    // Flushes within the bound, then stops the thread; a thread stuck in a
    // request is told to abort and left behind if it does not end promptly.
    void shutdown() {
        // This has to come before stopping_ is set, because the worker leaves its loop on that
        // flag even when payloads are still queued.
        flush(options_.flush_timeout);
        std::unique_lock lock(mutex_);
        stopping_ = true;
        abort_ = true;
        cv_.notify_all();
        // With the default options the whole shutdown waits about 2000 + 200 ms at most before the
        // thread is left behind.
        const bool ended = cv_.wait_for(lock, std::chrono::milliseconds(200), [&] { return exited_; });
        lock.unlock();
        if (ended) thread_.join();
        else thread_.detach();
    }

private:
    // Claims the whole response body as consumed; a smaller count would make libcurl fail the
    // transfer, and without a callback the body would go to stdout.
    static size_t discard(char*, size_t size, size_t count, void*) { return size * count; }
    // A nonzero result makes libcurl abort the transfer. It runs during a request without mutex_,
    // which is why abort_ is atomic.
    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Sender*>(self)->abort_.load() ? 1 : 0;
    }

    void send(CURL* easy, const std::string& payload) {
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        // An empty value removes libcurl's own Expect header, which can delay a larger POST while
        // it waits for a 100 response.
        headers = curl_slist_append(headers, "Expect:");
        // Clears the options of the previous request but keeps live connections for reuse.
        curl_easy_reset(easy);
        curl_easy_setopt(easy, CURLOPT_URL, address_.c_str());
        // Keeps libcurl from using signals for timeouts, which do not mix with a multi-threaded
        // process.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
        // libcurl keeps this pointer without copying, so the payload must outlive the transfer;
        // the explicit size spares it a strlen.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload.data());
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.send_timeout.count()));
        // Connecting gets at most 2 s of the total: a send timeout of 5000 ms gives 2000, one of
        // 500 ms gives 500.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::min<long long>(2000, options_.send_timeout.count())));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Sender::discard);
        // The progress callback is called only when progress reporting is switched on.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Sender::progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        // A failed delivery is dropped: reporting must not fail the service.
        curl_easy_perform(easy);
        // The list must stay allocated until the transfer has ended, as the handle only points to
        // it.
        curl_slist_free_all(headers);
    }

    void run() {
        // If this yields null, payloads are still taken off the queue and dropped, so flush does
        // not wait for them in vain.
        CURL* easy = curl_easy_init();
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) break;
            std::string payload = std::move(queue_.front());
            queue_.pop_front();
            sending_ = true;
            // Released for the length of the request so that enqueue never waits for the network.
            lock.unlock();
            if (easy) send(easy, payload);
            lock.lock();
            sending_ = false;
            // Wakes flush callers, whose condition may hold now that sending_ is false.
            cv_.notify_all();
        }
        if (easy) curl_easy_cleanup(easy);
        exited_ = true;
        cv_.notify_all();
    }

    const std::string address_;
    const Options options_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    bool sending_ = false;
    bool stopping_ = false;
    bool exited_ = false;
    std::atomic<bool> abort_{false};
    std::thread thread_;
};

namespace {

struct Scope {
    std::mutex mutex;
    std::shared_ptr<Sender> sender;
    std::string release;
    std::map<std::string, std::string> tags;
};

// Built on first use, so tags can be set before init runs; they also stay in place across later
// calls to init.
Scope& scope() {
    static Scope s;
    return s;
}

// UTC with milliseconds: 5042 ms after the epoch leaves 42 and ends in "00:00:05.042Z".
std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
    return buf;
}

nlohmann::json os_context() {
    utsname u{};
    if (uname(&u) != 0) return {{"name", "Linux"}};
    return {{"name", u.sysname}, {"version", u.release}, {"machine", u.machine}};
}

// Builds the event and queues it when a collector is set.
std::string submit(Level level, std::string message, nlohmann::json chain, std::string backtrace) {
    // Made before looking for a sender, so the caller gets an id even when reporting is off.
    std::string id = new_event_id();
    std::shared_ptr<Sender> sender;
    nlohmann::json event;
    {
        // Sender, release and tags are copied under one lock; the rest of the event is built
        // outside it.
        std::lock_guard lock(scope().mutex);
        sender = scope().sender;
        if (!sender) return id;
        event["release"] = scope().release;
        event["tags"] = scope().tags;
    }
    event["event_id"] = id;
    event["timestamp"] = timestamp();
    event["level"] = std::string(to_string(level));
    event["message"] = std::move(message);
    event["platform"] = "native";
    event["contexts"] = {{"os", os_context()}};
    // capture_message passes null, which leaves the key out; capture_error passes an array.
    if (!chain.is_null()) event["chain"] = std::move(chain);
    if (!backtrace.empty()) event["backtrace"] = std::move(backtrace);
    // Invalid UTF-8 is replaced, since the default handler would make dump throw on it.
    sender->enqueue(event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return id;
}

}  // namespace

std::string_view to_string(Level level) {
    switch (level) {
        case Level::Debug: return "debug";
        case Level::Info: return "info";
        case Level::Warning: return "warning";
        case Level::Error: return "error";
        case Level::Fatal: return "fatal";
    }
    // Reached only by a value outside the enumerators.
    return "error";
}

Guard::~Guard() { release_sender(); }

// Replacing an active guard shuts its sender down first, so the assignment can block as the
// destructor does.
Guard& Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        release_sender();
        sender_ = std::move(other.sender_);
    }
    return *this;
}

void Guard::release_sender() {
    if (!sender_) return;
    {
        std::lock_guard lock(scope().mutex);
        // A later init may have installed another sender, which must stay in place when an older
        // guard ends.
        if (scope().sender == sender_) scope().sender.reset();
    }
    sender_->shutdown();
    sender_.reset();
}

Guard init(std::string collector_address, std::string release, Options options) {
    std::lock_guard lock(scope().mutex);
    scope().release = std::move(release);
    if (collector_address.empty()) {
        // Captures stop at once, but a guard from an earlier init still owns its sender and shuts
        // it down itself.
        scope().sender.reset();
        return Guard();
    }
    // Done before the worker thread starts, since that thread creates the curl handle.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto sender = std::make_shared<Sender>(std::move(collector_address), options);
    sender->start();
    scope().sender = sender;
    return Guard(std::move(sender));
}

void set_tag(std::string key, std::string value) {
    std::lock_guard lock(scope().mutex);
    scope().tags[std::move(key)] = std::move(value);
}

std::string capture_error(const tarnel::Error& error, Level level) {
    nlohmann::json chain = nlohmann::json::array();
    for (const auto* node : error.levels())
        chain.push_back({{"type", std::string(node->value->type_name())}, {"value", node->value->display()}});
    std::string backtrace = error.backtrace();
    // This is the placeholder Error stores when traces are off; clearing it makes submit omit the
    // key.
    if (backtrace == "disabled backtrace") backtrace.clear();
    return submit(level, error.display(), std::move(chain), std::move(backtrace));
}

std::string capture_message(Level level, std::string_view text) {
    return submit(level, std::string(text), nullptr, {});
}

bool flush(std::chrono::milliseconds timeout) {
    std::shared_ptr<Sender> sender;
    {
        std::lock_guard lock(scope().mutex);
        sender = scope().sender;
    }
    // Without a sender there is nothing to wait for, which counts as flushed.
    return !sender || sender->flush(timeout);
}

std::string new_event_id() {
    // One generator per thread, so making ids needs no lock.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<std::uint64_t> dist;
    std::uint64_t hi = dist(rng);
    std::uint64_t lo = dist(rng);
    // Replaces the top digit of the third group: abcd becomes 4bcd.
    hi = (hi & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;  // version 4
    // Forces the top two bits to 10, so the fourth group starts with 8, 9, a or b.
    lo = (lo & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;  // RFC 4122 variant
    // 32 hex digits, 4 hyphens and the terminating null.
    char buf[37];
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xffff), static_cast<unsigned>(hi & 0xffff),
                  static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xffffffffffffULL));
    return buf;
}

}  // namespace tarnel::crash
