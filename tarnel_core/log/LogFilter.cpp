#include "tarnel_core/log/LogFilter.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <re2/re2.h>

namespace tarnel::log {

namespace {

constexpr std::string_view kLevelChoices =
    R"(expected one of "off", "error", "warn", "info", "debug", "trace")";

bool valid_target_char(char c) {
    return c > ' ' && c != '=' && c != ',' && c != '[' && c != ']' && c != '{' && c != '}' && c != '"' &&
           c != 0x7f;
}

bool valid_target(std::string_view t) { return std::all_of(t.begin(), t.end(), valid_target_char); }

// Splits on commas that are not inside [] or {}. Returns nullopt on unbalanced brackets.
std::optional<std::vector<std::string_view>> split_directives(std::string_view text) {
    std::vector<std::string_view> out;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '[' || c == '{') ++depth;
        if (c == ']' || c == '}') {
            if (--depth < 0) return std::nullopt;
        }
        if (c == ',' && depth == 0) {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (depth != 0) return std::nullopt;
    out.push_back(text.substr(start));
    return out;
}

Result<FieldMatch> parse_field(std::string_view spec, std::string_view directive) {
    FieldMatch f;
    auto eq = spec.find('=');
    f.name = std::string(spec.substr(0, eq));
    if (f.name.empty() || !valid_target(f.name))
        return Error::msg(fmt::format("invalid field filter in \"{}\"", directive));
    if (eq == std::string_view::npos) return f;
    std::string pattern(spec.substr(eq + 1));
    auto re = std::make_shared<re2::RE2>(pattern, re2::RE2::Quiet);
    if (!re->ok())
        return Error::msg(fmt::format("invalid field filter in \"{}\": {}", directive, re->error()));
    f.pattern = std::move(pattern);
    f.regex = std::move(re);
    return f;
}

// "name{a=1,b}" / "{a=1}" / "name" inside the brackets.
Result<Directive> parse_span_part(std::string_view inner, std::string_view directive) {
    Directive d;
    auto brace = inner.find('{');
    std::string_view name = inner.substr(0, brace);
    if (!name.empty()) {
        if (!valid_target(name)) return Error::msg(fmt::format("invalid filter directive \"{}\"", directive));
        d.span = std::string(name);
    }
    if (brace == std::string_view::npos) return d;
    if (inner.back() != '}') return Error::msg(fmt::format("invalid filter directive \"{}\"", directive));
    std::string_view list = inner.substr(brace + 1, inner.size() - brace - 2);
    std::size_t start = 0;
    while (start <= list.size()) {
        auto comma = list.find(',', start);
        std::string_view one = list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
        if (!one.empty()) d.fields.push_back(TRY(parse_field(one, directive)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return d;
}

Result<Level> parse_level_of(std::string_view word, std::string_view directive) {
    if (auto l = parse_level(word)) return *l;
    return Error::msg(fmt::format("error parsing level filter \"{}\" in \"{}\": {}", word, directive, kLevelChoices));
}

Result<Directive> parse_directive(std::string_view text) {
    auto invalid = [&] { return Error::msg(fmt::format("invalid filter directive \"{}\"", text)); };
    Directive d;
    std::string_view head = text;
    std::optional<std::string_view> level_word;

    auto open = text.find('[');
    if (open != std::string_view::npos) {
        auto close = text.rfind(']');
        if (close == std::string_view::npos || close < open) return invalid();
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != '=') return invalid();
            level_word = rest.substr(1);
        }
        d = TRY(parse_span_part(text.substr(open + 1, close - open - 1), text));
        head = text.substr(0, open);
    } else {
        auto eq = text.find('=');
        if (eq != std::string_view::npos) {
            level_word = text.substr(eq + 1);
            head = text.substr(0, eq);
            if (head.empty()) return invalid();
        } else if (auto l = parse_level(text)) {
            d.level = *l;  // a level alone
            return d;
        }
    }
    if (!valid_target(head)) return invalid();
    d.target = std::string(head);
    if (level_word) d.level = TRY(parse_level_of(*level_word, text));
    return d;
}

bool span_matches(const Directive& d, const SpanData& s) {
    if (!d.target.empty() && !target_matches(s.target, d.target)) return false;
    if (d.span && *d.span != s.name) return false;
    for (const FieldMatch& f : d.fields) {
        auto it = std::find_if(s.fields.begin(), s.fields.end(), [&](const Field& x) { return x.name == f.name; });
        if (it == s.fields.end()) return false;
        if (f.regex && !re2::RE2::FullMatch(it->value, *f.regex)) return false;
    }
    return true;
}

bool span_matches(const Directive& d, std::string_view target, std::string_view name,
                  const std::vector<Field>& fields) {
    SpanData s;
    s.target = std::string(target);
    s.name = std::string(name);
    s.fields = fields;
    return span_matches(d, s);
}

}  // namespace

bool target_matches(std::string_view target, std::string_view prefix) {
    if (!target.starts_with(prefix)) return false;
    return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

Result<LogFilter> LogFilter::parse(std::string_view text) {
    LogFilter f;
    auto parts = split_directives(text);
    if (!parts) return Error::msg(fmt::format("invalid filter directive \"{}\": unbalanced brackets", text));
    for (std::string_view part : *parts) {
        if (part.empty()) continue;
        Directive d = TRY(parse_directive(part));
        if (d.is_dynamic()) {
            f.dynamic_.push_back(std::move(d));
            continue;
        }
        // A later directive for the same target replaces an earlier one.
        auto same = std::find_if(f.static_.begin(), f.static_.end(),
                                 [&](const Directive& x) { return x.target == d.target; });
        if (same != f.static_.end())
            *same = std::move(d);
        else
            f.static_.push_back(std::move(d));
    }
    std::stable_sort(f.static_.begin(), f.static_.end(),
                     [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    return f;
}

std::optional<Level> LogFilter::static_level(std::string_view target) const {
    for (const Directive& d : static_)
        if (d.target.empty() || target_matches(target, d.target)) return d.level;
    return std::nullopt;
}

bool LogFilter::scope_enables(Level level, const SpanData* scope) const {
    for (const SpanData* s = scope; s; s = s->parent.get())
        for (const Directive& d : dynamic_)
            if (level_passes(level, d.level) && span_matches(d, *s)) return true;
    return false;
}

Interest LogFilter::interest(std::string_view target, Level level) const {
    auto st = static_level(target);
    if (st && level_passes(level, *st)) return Interest::Always;
    for (const Directive& d : dynamic_)
        if (level_passes(level, d.level)) return Interest::Sometimes;
    return Interest::Never;
}

bool LogFilter::enabled(std::string_view target, Level level, const SpanData* scope) const {
    switch (interest(target, level)) {
        case Interest::Always: return true;
        case Interest::Never: return false;
        case Interest::Sometimes: return scope_enables(level, scope);
    }
    return false;
}

bool LogFilter::span_enabled(std::string_view target, std::string_view name, Level level,
                             const std::vector<Field>& fields, const SpanData* scope) const {
    auto st = static_level(target);
    if (st && level_passes(level, *st)) return true;
    // A span named by a directive is always recorded: it carries the
    // directive's level to the events inside it.
    for (const Directive& d : dynamic_)
        if (span_matches(d, target, name, fields)) return true;
    return scope_enables(level, scope);
}

}  // namespace tarnel::log
