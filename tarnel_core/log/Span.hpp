#pragma once
// Spans: named scopes whose "in" lines follow every event logged inside them.
//
// The current span is a per-thread value. `Span::enter()` returns a guard that
// makes the span current on this thread and restores the previous value when
// it is destroyed. A guard covers synchronous code only: never hold one across
// a `co_await`, because the coroutine may resume on another thread. A
// coroutine runs inside a span with `log::in_span` (InSpan.hpp), which makes
// the span current again at every resumption:
//
//     auto span = log::Span("tarnel_app::api", "api::" + key);
//     auto body = run_body();
//     co_return co_await log::in_span(std::move(span), std::move(body));

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tarnel_core/log/Field.hpp"
#include "tarnel_core/log/Level.hpp"

namespace tarnel::log {

struct SpanData {
    std::string target;
    std::string name;
    std::vector<Field> fields;
    Level level = Level::Info;
    std::shared_ptr<const SpanData> parent;  // the span current when this one was made
};

class SpanGuard;

class Span {
public:
    Span() = default;  // no span
    // The parent is the span current on this thread. A span that the log filter
    // does not enable (or any span before the logger is set up) is empty:
    // entering it changes nothing.
    Span(std::string_view target, std::string_view name, std::initializer_list<Field> fields = {},
         Level level = Level::Info);
    Span(std::string_view target, std::string_view name, std::vector<Field> fields, Level level);

    // The span current on this thread (empty when none).
    static Span current();

    [[nodiscard]] SpanGuard enter() const;
    bool is_none() const { return data_ == nullptr; }
    const SpanData* data() const { return data_.get(); }

private:
    explicit Span(std::shared_ptr<const SpanData> d) : data_(std::move(d)) {}
    std::shared_ptr<const SpanData> data_;
};

class SpanGuard {
public:
    explicit SpanGuard(std::shared_ptr<const SpanData> span);
    ~SpanGuard();
    SpanGuard(const SpanGuard&) = delete;
    SpanGuard& operator=(const SpanGuard&) = delete;

private:
    std::shared_ptr<const SpanData> previous_;
    std::thread::id thread_;
    bool active_ = false;
};

namespace detail {
// The innermost span of this thread, or null.
const SpanData* current_span();
const std::shared_ptr<const SpanData>& current_span_ptr();
}  // namespace detail

}  // namespace tarnel::log
