#pragma once
// Log filter built from directives: "level", "target=level", "target" (all
// levels), and the extended form "target[span{field=value,...}]=level".
//
// Targets are module paths; a directive for `a::b` covers `a::b` and every
// target below it (`a::b::c`), not `a::bc`. The longest matching target wins;
// a level alone applies where no target matches; no directive at all lets
// nothing through. Directives naming spans or fields enable the events inside
// matching spans (field values are regular expressions matched against the
// whole value).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/log/Level.hpp"
#include "tarnel_core/log/Span.hpp"

namespace re2 {
class RE2;
}

namespace tarnel::log {

struct FieldMatch {
    std::string name;
    std::optional<std::string> pattern;
    std::shared_ptr<const re2::RE2> regex;
};

struct Directive {
    std::string target;               // empty: every target
    std::optional<std::string> span;  // span name
    std::vector<FieldMatch> fields;
    Level level = Level::Trace;

    bool is_dynamic() const { return span.has_value() || !fields.empty(); }
};

// How a call site relates to the filter, independent of spans.
enum class Interest : std::uint8_t { Never = 0, Always = 1, Sometimes = 2 };

class LogFilter {
public:
    LogFilter() = default;  // no directives: nothing passes

    // Comma-separated directives; empty elements are skipped. The error is the
    // parse error text.
    static Result<LogFilter> parse(std::string_view text);

    Interest interest(std::string_view target, Level level) const;
    // Full decision for an event with the given enclosing spans (innermost first).
    bool enabled(std::string_view target, Level level, const SpanData* scope) const;
    // Whether a new span is recorded (its parent chain is `scope`).
    bool span_enabled(std::string_view target, std::string_view name, Level level,
                      const std::vector<Field>& fields, const SpanData* scope) const;

    bool has_dynamic() const { return !dynamic_.empty(); }
    std::size_t size() const { return static_.size() + dynamic_.size(); }

private:
    // Level of the most specific static directive matching `target`.
    std::optional<Level> static_level(std::string_view target) const;
    bool scope_enables(Level level, const SpanData* scope) const;

    std::vector<Directive> static_;   // longest target first
    std::vector<Directive> dynamic_;
};

// `target` equals `prefix` or lies below it in the `::` hierarchy.
bool target_matches(std::string_view target, std::string_view prefix);

}  // namespace tarnel::log
