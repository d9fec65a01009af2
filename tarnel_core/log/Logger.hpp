#pragma once
// Logging front end: call-site macros, the process-wide logger and its guard.
//
//   TLOG_INFO("tarnel_app::api", "Invalidation channel connected");
//   TLOG_DEBUG(kTarget, "took {}", format_duration(d));
//   TLOG_EVENT_ERROR("tarnel_app::api", {{"error", err}});
//   TLOG_EVENT_WARN(kTarget, {log::msg("Skipped {}", n), {"path", p}});
//
// The target must be a constant (string literal or constexpr string_view):
// each call site caches the filter's decision for its target and level, so a
// filtered-out call costs two atomic loads and formats nothing. Before a
// logger is installed every call does nothing.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "tarnel_core/log/Field.hpp"
#include "tarnel_core/log/Level.hpp"
#include "tarnel_core/log/Span.hpp"

namespace tarnel::log {

class LogFilter;
class LogWriter;

namespace detail {
// Generation of the installed logger; 0 when none is installed.
extern std::atomic<std::uint32_t> g_generation;
}  // namespace detail

class Callsite {
public:
    constexpr Callsite(std::string_view target, Level level, const char* file, int line)
        : target_(target), level_(level), file_(file), line_(line) {}

    bool enabled() noexcept {
        std::uint32_t gen = detail::g_generation.load(std::memory_order_relaxed);
        if (gen == 0) return false;
        std::uint32_t state = state_.load(std::memory_order_relaxed);
        if ((state >> 2) != gen) state = refresh();
        switch (state & 3u) {
            case 0: return false;
            case 1: return true;
            default: return dynamic_enabled();
        }
    }

    std::string_view target() const { return target_; }
    Level level() const { return level_; }
    const char* file() const { return file_; }
    int line() const { return line_; }

private:
    std::uint32_t refresh() noexcept;
    bool dynamic_enabled() const noexcept;

    std::string_view target_;
    Level level_;
    const char* file_;
    int line_;
    // (generation << 2) | interest, interest as in LogFilter.
    std::atomic<std::uint32_t> state_{0};
};

// Message field formatted with fmt.
template <class... Args>
Field msg(fmt::format_string<Args...> format, Args&&... args) {
    return message(fmt::format(format, std::forward<Args>(args)...));
}

namespace detail {
void emit(const Callsite& site, std::initializer_list<Field> fields);
void emit_message(const Callsite& site, std::string message);
// For records from other logging facilities (target known only at run time).
void emit_runtime(Level level, std::string_view target, const char* file, int line, std::string message);
void emit_runtime_fields(Level level, std::string_view target, const char* file, int line,
                         std::initializer_list<Field> fields);
bool span_enabled(std::string_view target, std::string_view name, Level level, const std::vector<Field>& fields);
}  // namespace detail

// Keeps the installed logger alive. Releasing it removes the logger (later
// events go nowhere) and writes out the queued lines within a bounded wait.
class LogGuard {
public:
    LogGuard() = default;
    LogGuard(std::shared_ptr<LogWriter> writer, std::uint32_t generation);
    LogGuard(LogGuard&& other) noexcept;
    LogGuard& operator=(LogGuard&& other) noexcept;
    ~LogGuard();

    void release();
    LogWriter* writer() const { return writer_.get(); }

private:
    std::shared_ptr<LogWriter> writer_;
    std::uint32_t generation_ = 0;
};

// Installs `filter` and `writer` as the process-wide logger, replacing any
// previous one (the previous guard then only stops its own writer).
LogGuard install_logger(LogFilter filter, std::shared_ptr<LogWriter> writer);

// Waits until the lines logged so far are in the file (tests).
bool flush_logs(std::chrono::milliseconds timeout = std::chrono::seconds(5));

bool logger_installed();

}  // namespace tarnel::log

#define TLOG_EVENT(lvl_, tgt_, ...)                                                                    \
    do {                                                                                               \
        static constexpr ::std::string_view tlog_target_{tgt_};                                        \
        static constinit ::tarnel::log::Callsite tlog_site_{tlog_target_, (lvl_), __FILE__, __LINE__}; \
        if (tlog_site_.enabled()) ::tarnel::log::detail::emit(tlog_site_, __VA_ARGS__);                \
    } while (0)

#define TLOG(lvl_, tgt_, ...)                                                                            \
    do {                                                                                                 \
        static constexpr ::std::string_view tlog_target_{tgt_};                                          \
        static constinit ::tarnel::log::Callsite tlog_site_{tlog_target_, (lvl_), __FILE__, __LINE__};   \
        if (tlog_site_.enabled()) ::tarnel::log::detail::emit_message(tlog_site_, ::fmt::format(__VA_ARGS__)); \
    } while (0)

#define TLOG_TRACE(tgt_, ...) TLOG(::tarnel::log::Level::Trace, tgt_, __VA_ARGS__)
#define TLOG_DEBUG(tgt_, ...) TLOG(::tarnel::log::Level::Debug, tgt_, __VA_ARGS__)
#define TLOG_INFO(tgt_, ...) TLOG(::tarnel::log::Level::Info, tgt_, __VA_ARGS__)
#define TLOG_WARN(tgt_, ...) TLOG(::tarnel::log::Level::Warn, tgt_, __VA_ARGS__)
#define TLOG_ERROR(tgt_, ...) TLOG(::tarnel::log::Level::Error, tgt_, __VA_ARGS__)

#define TLOG_EVENT_TRACE(tgt_, ...) TLOG_EVENT(::tarnel::log::Level::Trace, tgt_, __VA_ARGS__)
#define TLOG_EVENT_DEBUG(tgt_, ...) TLOG_EVENT(::tarnel::log::Level::Debug, tgt_, __VA_ARGS__)
#define TLOG_EVENT_INFO(tgt_, ...) TLOG_EVENT(::tarnel::log::Level::Info, tgt_, __VA_ARGS__)
#define TLOG_EVENT_WARN(tgt_, ...) TLOG_EVENT(::tarnel::log::Level::Warn, tgt_, __VA_ARGS__)
#define TLOG_EVENT_ERROR(tgt_, ...) TLOG_EVENT(::tarnel::log::Level::Error, tgt_, __VA_ARGS__)

// For targets known only at run time (a procedure module's target); slower: the
// filter is asked on every call.
#define TLOG_DYN(lvl_, tgt_, ...) ::tarnel::log::detail::emit_runtime((lvl_), (tgt_), __FILE__, __LINE__, ::fmt::format(__VA_ARGS__))
#define TLOG_DYN_EVENT(lvl_, tgt_, ...) \
    ::tarnel::log::detail::emit_runtime_fields((lvl_), (tgt_), __FILE__, __LINE__, __VA_ARGS__)
