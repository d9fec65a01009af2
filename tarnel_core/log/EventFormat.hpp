#pragma once
// The multi-line layout of one event in the log file, with ANSI styles:
//
//   <time UTC> <LEVEL> <target>: <message>, <name>: <value>
//   (the message and each value capped at text::kLineCap bytes, head and tail kept)
//     at <file>:<line>
//     in <span target>::<span name> with <fields>      (innermost span first)
//   <empty line>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "tarnel_core/log/Field.hpp"
#include "tarnel_core/log/Level.hpp"
#include "tarnel_core/log/Span.hpp"

namespace tarnel::log {

struct EventView {
    std::chrono::system_clock::time_point time;
    Level level = Level::Info;
    std::string_view target;
    const char* file = nullptr;  // null: no source location
    int line = 0;
    const Field* fields = nullptr;
    std::size_t field_count = 0;
    const SpanData* scope = nullptr;  // innermost enclosing span
};

std::string format_event(const EventView& event);

// "2026-12-15T09:30:54.123456Z"
std::string format_utc_micros(std::chrono::system_clock::time_point time);

// `file` relative to the source tree root when it lies inside it.
std::string_view source_path(const char* file);

}  // namespace tarnel::log
