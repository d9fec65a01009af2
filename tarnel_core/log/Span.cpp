/*
 * Tracks the innermost span of each thread in a thread-local pointer, with outer spans reached
 * through `parent`. Making a Span asks the log filter and records the parent; entering it swaps
 * the pointer, and the guard's destructor swaps it back, so nested guards must end in reverse
 * order.
 */
#include "tarnel_core/log/Span.hpp"

#include <cassert>

#include "tarnel_core/log/Logger.hpp"

namespace tarnel::log {

namespace {
thread_local std::shared_ptr<const SpanData> t_current;
}

namespace detail {
const SpanData* current_span() { return t_current.get(); }
const std::shared_ptr<const SpanData>& current_span_ptr() { return t_current; }
}  // namespace detail

Span::Span(std::string_view target, std::string_view name, std::initializer_list<Field> fields, Level level)
    : Span(target, name, std::vector<Field>(fields), level) {}

Span::Span(std::string_view target, std::string_view name, std::vector<Field> fields, Level level) {
    // A refused span keeps `data_` null, and its guard then leaves the outer span current.
    if (!detail::span_enabled(target, name, level, fields)) return;
    auto d = std::make_shared<SpanData>();
    d->target = std::string(target);
    d->name = std::string(name);
    d->fields = std::move(fields);
    d->level = level;
    d->parent = t_current;
    data_ = std::move(d);
}

Span Span::current() { return Span(t_current); }

SpanGuard Span::enter() const { return SpanGuard(data_); }

SpanGuard::SpanGuard(std::shared_ptr<const SpanData> span) : thread_(std::this_thread::get_id()) {
    if (!span) return;
    previous_ = std::exchange(t_current, std::move(span));
    // A null `previous_` is normal for an outermost span, so a separate flag marks guards with
    // something to restore.
    active_ = true;
}

SpanGuard::~SpanGuard() {
    if (!active_) return;
    // A guard that outlived a thread hop (held across co_await) would restore
    // another thread's value; that is a programming error.
    assert(thread_ == std::this_thread::get_id() && "span guard held across a thread hop");
    // Still needed where NDEBUG removes the assert.
    if (thread_ != std::this_thread::get_id()) return;
    t_current = std::move(previous_);
}

}  // namespace tarnel::log
