/*
 * Keeps the process-wide logger as a constant Dispatch behind an atomic shared pointer and takes
 * events through filter, formatter and writer. A call loads its own reference, so a logger
 * replaced meanwhile stays alive until that call is done. A generation number ties the parts
 * together: it outdates the decisions cached in call sites and tells a guard whether the installed
 * logger is still its own.
 */
#include "tarnel_core/log/Logger.hpp"

#include <mutex>

#include "tarnel_core/log/EventFormat.hpp"
#include "tarnel_core/log/LogFilter.hpp"
#include "tarnel_core/log/LogWriter.hpp"

namespace tarnel::log {

namespace detail {
std::atomic<std::uint32_t> g_generation{0};
}

namespace {

struct Dispatch {
    LogFilter filter;
    std::shared_ptr<LogWriter> writer;
    std::uint32_t generation;
};

std::atomic<std::shared_ptr<const Dispatch>> g_dispatch;
std::mutex g_install_mutex;  // serialises install and removal
std::uint32_t g_last_generation = 0;

// Call sites store the generation shifted left by two, which leaves it 30 bits of the 32.
constexpr std::uint32_t kGenerationMask = (1u << 30) - 1;

void write_event(const Dispatch& d, Level level, std::string_view target, const char* file, int line,
                 const Field* fields, std::size_t count) {
    // The view borrows its fields and span, so the event is formatted here, on the calling thread,
    // before either can go away.
    EventView e;
    e.time = std::chrono::system_clock::now();
    e.level = level;
    e.target = target;
    e.file = file;
    e.line = line;
    e.fields = fields;
    e.field_count = count;
    e.scope = detail::current_span();
    d.writer->push(format_event(e));
}

void uninstall(std::uint32_t generation) {
    std::lock_guard lock(g_install_mutex);
    auto d = g_dispatch.load();
    // A guard whose logger was replaced finds another generation here and leaves the newer logger
    // in place.
    if (!d || d->generation != generation) return;
    detail::g_generation.store(0);
    g_dispatch.store(nullptr);
}

}  // namespace

std::uint32_t Callsite::refresh() noexcept {
    auto d = g_dispatch.load();
    // Zero reads as Never and is not cached, so the site asks again once a logger is installed.
    if (!d) return 0;
    auto interest = static_cast<std::uint32_t>(d->filter.interest(target_, level_));
    // Generation 5 with Sometimes (2) gives 22; enabled() gets back 22 >> 2 = 5 and 22 & 3 = 2.
    std::uint32_t state = (d->generation << 2) | interest;
    state_.store(state, std::memory_order_relaxed);
    return state;
}

bool Callsite::dynamic_enabled() const noexcept {
    auto d = g_dispatch.load();
    return d && d->filter.enabled(target_, level_, detail::current_span());
}

namespace detail {

void emit(const Callsite& site, std::initializer_list<Field> fields) {
    auto d = g_dispatch.load();
    // The macro has already asked the filter; this only covers a logger removed in between.
    if (!d) return;
    write_event(*d, site.level(), site.target(), site.file(), site.line(), fields.begin(), fields.size());
}

void emit_message(const Callsite& site, std::string text) {
    auto d = g_dispatch.load();
    if (!d) return;
    Field f = message(std::move(text));
    write_event(*d, site.level(), site.target(), site.file(), site.line(), &f, 1);
}

void emit_runtime(Level level, std::string_view target, const char* file, int line, std::string text) {
    auto d = g_dispatch.load();
    if (!d || !d->filter.enabled(target, level, current_span())) return;
    Field f = message(std::move(text));
    write_event(*d, level, target, file, line, &f, 1);
}

void emit_runtime_fields(Level level, std::string_view target, const char* file, int line,
                         std::initializer_list<Field> fields) {
    auto d = g_dispatch.load();
    if (!d || !d->filter.enabled(target, level, current_span())) return;
    write_event(*d, level, target, file, line, fields.begin(), fields.size());
}

bool span_enabled(std::string_view target, std::string_view name, Level level, const std::vector<Field>& fields) {
    if (g_generation.load(std::memory_order_relaxed) == 0) return false;
    auto d = g_dispatch.load();
    return d && d->filter.span_enabled(target, name, level, fields, current_span());
}

}  // namespace detail

LogGuard::LogGuard(std::shared_ptr<LogWriter> writer, std::uint32_t generation)
    : writer_(std::move(writer)), generation_(generation) {}

LogGuard::LogGuard(LogGuard&& other) noexcept
    : writer_(std::move(other.writer_)), generation_(std::exchange(other.generation_, 0)) {}

LogGuard& LogGuard::operator=(LogGuard&& other) noexcept {
    if (this != &other) {
        // The old logger is removed and its writer stopped first, which can block for up to
        // kShutdownWait.
        release();
        writer_ = std::move(other.writer_);
        generation_ = std::exchange(other.generation_, 0);
    }
    return *this;
}

LogGuard::~LogGuard() { release(); }

void LogGuard::release() {
    // Uninstalling comes before the shutdown so that new events stop heading for a writer about to
    // close. Both members end up empty, which makes a second release harmless.
    if (generation_ != 0) uninstall(std::exchange(generation_, 0));
    if (auto w = std::move(writer_)) w->shutdown(LogWriter::kShutdownWait);
}

LogGuard install_logger(LogFilter filter, std::shared_ptr<LogWriter> writer) {
    std::lock_guard lock(g_install_mutex);
    std::uint32_t gen = (g_last_generation + 1) & kGenerationMask;
    // Zero means no logger, so after 1073741823 the count wraps to 1.
    if (gen == 0) gen = 1;
    g_last_generation = gen;
    // Stored before the generation; the other way round, a site could see the new number and still
    // refresh against the old filter.
    g_dispatch.store(std::make_shared<const Dispatch>(Dispatch{std::move(filter), writer, gen}));
    detail::g_generation.store(gen);
    return LogGuard(std::move(writer), gen);
}

bool flush_logs(std::chrono::milliseconds timeout) {
    auto d = g_dispatch.load();
    return !d || d->writer->flush(timeout);
}

bool logger_installed() { return detail::g_generation.load() != 0; }

}  // namespace tarnel::log
