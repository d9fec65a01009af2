#include "tarnel_core/log/EventFormat.hpp"

#include <ctime>

#include <fmt/format.h>

#include "tarnel_core/text/Capped.hpp"

namespace tarnel::log {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kDimItalic = "\x1b[2;3m";

std::string_view level_colour(Level level) {
    switch (level) {
        case Level::Trace: return "\x1b[35m";
        case Level::Debug: return "\x1b[34m";
        case Level::Info: return "\x1b[32m";
        case Level::Warn: return "\x1b[33m";
        case Level::Error: return "\x1b[31m";
        case Level::Off: break;
    }
    return "";
}

void styled(std::string& out, std::string_view style, std::string_view text) {
    out += style;
    out += text;
    out += kReset;
}

// Fields joined by ", "; the message bare, the others as bold name ": " value.
void append_fields(std::string& out, const Field* fields, std::size_t count) {
    bool first = true;
    for (std::size_t i = 0; i < count; ++i) {
        const Field& f = fields[i];
        if (f.name.starts_with("log.")) continue;
        if (!first) out += ", ";
        first = false;
        // What a line quotes (a value the user sent, a host's answer) stays short.
        if (f.name == "message") {
            out += text::capped(f.value, text::kLineCap);
            continue;
        }
        styled(out, kBold, f.name);
        out += ": ";
        out += text::capped(f.shown(), text::kLineCap);
    }
}

// The source root is the directory that holds tarnel_core/.
std::string_view source_root() {
    static const std::string_view root = [] {
        std::string_view self = __FILE__;
        constexpr std::string_view kTail = "tarnel_core/log/EventFormat.cpp";
        if (self.ends_with(kTail)) return self.substr(0, self.size() - kTail.size());
        return std::string_view{};
    }();
    return root;
}

}  // namespace

std::string_view source_path(const char* file) {
    std::string_view f = file;
    std::string_view root = source_root();
    if (!root.empty() && f.starts_with(root)) f.remove_prefix(root.size());
    return f;
}

std::string format_utc_micros(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto us = duration_cast<microseconds>(time.time_since_epoch()).count();
    auto secs = us / 1'000'000;
    auto frac = us % 1'000'000;
    if (frac < 0) {
        frac += 1'000'000;
        --secs;
    }
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

std::string format_event(const EventView& e) {
    std::string out;
    out.reserve(256);
    out += "  ";
    styled(out, kDim, format_utc_micros(e.time));
    out += ' ';
    styled(out, level_colour(e.level), level_field(e.level));
    out += ' ';
    out += kBold;
    out += e.target;
    out += ':';
    out += kReset;
    out += ' ';
    append_fields(out, e.fields, e.field_count);
    out += '\n';
    if (e.file) {
        out += "    ";
        styled(out, kDimItalic, "at");
        out += ' ';
        out += source_path(e.file);
        out += ':';
        out += std::to_string(e.line);
        out += '\n';
    }
    for (const SpanData* s = e.scope; s; s = s->parent.get()) {
        out += "    ";
        styled(out, kDimItalic, "in");
        out += ' ';
        out += s->target;
        out += "::";
        styled(out, kBold, s->name);
        if (!s->fields.empty()) {
            out += ' ';
            styled(out, kDimItalic, "with");
            out += ' ';
            append_fields(out, s->fields.data(), s->fields.size());
        }
        out += '\n';
    }
    out += '\n';
    return out;
}

}  // namespace tarnel::log
