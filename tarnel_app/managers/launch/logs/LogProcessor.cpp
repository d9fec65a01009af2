#include "tarnel_app/managers/launch/logs/LogProcessor.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "tarnel_app/managers/launch/logs/LogStore.hpp"
#include "tarnel_core/io/ReadSome.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/RegularFile.hpp"

namespace tarnel::launch {
namespace {

constexpr std::string_view kProcessorLog = "tarnel_app::managers::instance::log";

std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

enum class Decoded { Ok, Invalid, Cut };

// Decodes one code point at `i` and moves past it. Invalid: U+FFFD, past the
// longest invalid prefix (at least one byte). Cut: the bytes from `i` on are
// the start of a character that the end of `s` cuts off; `i` stays.
Decoded decode_utf8(std::string_view s, std::size_t& i, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        out = b0;
        return Decoded::Ok;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, cp = b0 & 0x1F, min = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, cp = b0 & 0x0F, min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, cp = b0 & 0x07, min = 0x10000;
    else {
        ++i;
        out = 0xFFFD;
        return Decoded::Invalid;
    }
    std::size_t j = i + 1;
    for (int k = 1; k < len; ++k, ++j) {
        if (j >= s.size()) return Decoded::Cut;
        if ((static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
            i = j;
            out = 0xFFFD;
            return Decoded::Invalid;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    i = j;
    const bool valid = cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    out = valid ? cp : 0xFFFD;
    return valid ? Decoded::Ok : Decoded::Invalid;
}

// An ASCII character the terminal shows as it is: printable, a line feed or a tab.
bool shown_as_is(char c) {
    const auto b = static_cast<unsigned char>(c);
    return static_cast<unsigned char>(b - 0x20) < 0x5F || b == '\n' || b == '\t';
}

// Whether the 32 bytes from `p` are all `shown_as_is`: checked without an early
// exit, which the compiler turns into vector code.
constexpr std::size_t kBlock = 32;
bool block_shown_as_is(const unsigned char* p) {
    unsigned char other = 0;
    for (std::size_t k = 0; k < kBlock; ++k) {
        const unsigned char b = p[k];
        const unsigned char shown = (static_cast<unsigned char>(b - 0x20) < 0x5F) | (b == '\n') | (b == '\t');
        other |= static_cast<unsigned char>(~shown & 1);
    }
    return other == 0;
}

// The end of the run of `shown_as_is` characters from `i`: a block at a time,
// then byte by byte.
std::size_t shown_run_end(std::string_view s, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    while (i + kBlock <= s.size() && block_shown_as_is(p + i)) i += kBlock;
    while (i < s.size() && shown_as_is(s[i])) ++i;
    return i;
}

// The first `c` in `s` from `from` on. The brackets of a line's head are a few
// bytes apart: a loop, not a call to memchr.
std::size_t find_near(std::string_view s, char c, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] == c) return i;
    return std::string_view::npos;
}

bool is_level_line_tail(std::string_view rest) {
    // What follows `[thread/LEVEL]`: ":" (vanilla), " [logger]:" (Forge) or " (logger)" (Fabric).
    if (rest.starts_with(':')) return true;
    if (rest.starts_with(" [")) {
        const auto close = find_near(rest, ']', 2);
        return close != std::string_view::npos && close + 1 < rest.size() && rest[close + 1] == ':';
    }
    if (rest.starts_with(" (")) return find_near(rest, ')', 2) != std::string_view::npos;
    return false;
}

bool equals_upper(std::string_view word, std::string_view upper) {
    if (word.size() != upper.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if ((word[i] >= 'a' && word[i] <= 'z' ? word[i] - 32 : word[i]) != upper[i]) return false;
    return true;
}

// The level named after the last "/" of a bracket's text.
std::optional<LogEntryLevel> level_after_slash(std::string_view tag) {
    const auto slash = tag.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view level = tag.substr(slash + 1);
    if (equals_upper(level, "TRACE")) return LogEntryLevel::Trace;
    if (equals_upper(level, "DEBUG")) return LogEntryLevel::Debug;
    if (equals_upper(level, "INFO")) return LogEntryLevel::Info;
    if (equals_upper(level, "WARN") || equals_upper(level, "WARNING")) return LogEntryLevel::Warn;
    if (equals_upper(level, "ERROR") || equals_upper(level, "FATAL")) return LogEntryLevel::Error;
    return std::nullopt;
}

}  // namespace

void TerminalFilter::take(char32_t c, std::string& out) {
    switch (state_) {
        case State::Ground:
            if (c == 0x1B) state_ = State::Escape;
            else if (c == 0x9B) state_ = State::Csi;
            else if (c == 0x9D) state_ = State::Osc;
            else if (c == 0x90 || c == 0x98 || c == 0x9E || c == 0x9F) state_ = State::Str;
            else if (c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)))
                text::append_utf8(out, c);
            break;
        case State::Escape:
            if (c == '[') state_ = State::Csi;
            else if (c == ']') state_ = State::Osc;
            else if (c == 'P' || c == 'X' || c == '^' || c == '_') state_ = State::Str;
            else if (c >= 0x20 && c <= 0x2F) state_ = State::EscInter;
            else if (c == 0x1B) state_ = State::Escape;
            else if (c >= 0x30 && c <= 0x7E) state_ = State::Ground;
            else if (c == 0x18 || c == 0x1A) state_ = State::Ground;
            break;
        case State::EscInter:
            if (c >= 0x30 && c <= 0x7E) state_ = State::Ground;
            else if (c == 0x18 || c == 0x1A) state_ = State::Ground;
            else if (c == 0x1B) state_ = State::Escape;
            break;
        case State::Csi:
            if (c >= 0x40 && c <= 0x7E) state_ = State::Ground;
            else if (c == 0x18 || c == 0x1A) state_ = State::Ground;
            else if (c == 0x1B) state_ = State::Escape;
            break;
        case State::Osc:
            if (c == 0x07 || c == 0x9C || c == 0x18 || c == 0x1A) state_ = State::Ground;
            else if (c == 0x1B) state_ = State::OscEsc;
            break;
        case State::OscEsc:
            state_ = c == '\\' ? State::Ground : (c == 0x1B ? State::OscEsc : State::Osc);
            break;
        case State::Str:
            if (c == 0x9C || c == 0x18 || c == 0x1A) state_ = State::Ground;
            else if (c == 0x1B) state_ = State::StrEsc;
            break;
        case State::StrEsc:
            state_ = c == '\\' ? State::Ground : (c == 0x1B ? State::StrEsc : State::Str);
            break;
    }
}

void TerminalFilter::feed(std::string_view bytes, std::string& out) {
    std::string joined;
    if (!partial_.empty()) {
        joined = std::move(partial_) + std::string(bytes);
        partial_.clear();
        bytes = joined;
    }
    out.reserve(out.size() + bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (state_ == State::Ground) {
            // A run of printable ASCII, line feeds and tabs is shown as it is, in one copy.
            const std::size_t start = i;
            i = shown_run_end(bytes, i);
            out.append(bytes.substr(start, i - start));
            if (i == bytes.size()) break;
        }
        char32_t c = 0;
        if (decode_utf8(bytes, i, c) == Decoded::Cut) {
            partial_.assign(bytes.substr(i));
            break;
        }
        take(c, out);
    }
}

std::string TerminalFilter::finish() {
    std::string out;
    if (!partial_.empty()) take(0xFFFD, out);
    partial_.clear();
    return out;
}

std::optional<LogEntryLevel> plain_line_level(std::string_view line) {
    // "[time] [thread/LEVEL]" and its tail
    if (line.empty() || line[0] != '[') return std::nullopt;
    line = line.substr(0, line.find('\n'));
    const auto time_end = find_near(line, ']', 0);
    if (time_end == std::string_view::npos || line.substr(time_end + 1, 2) != " [") return std::nullopt;
    const auto tag_end = find_near(line, ']', time_end + 3);
    if (tag_end == std::string_view::npos) return std::nullopt;
    const std::string_view tail = line.substr(tag_end + 1);
    if (!is_level_line_tail(tail)) return std::nullopt;
    if (auto level = level_after_slash(line.substr(time_end + 3, tag_end - time_end - 3))) return level;
    // "[time] [thread] [logger/LEVEL]:"
    if (!tail.starts_with(" [")) return std::nullopt;
    return level_after_slash(tail.substr(2, tail.find("]:") - 2));
}

LogEntry entry_from_event(LogSourceKind kind, parsing::log::LogEntry event) {
    using parsing::log::LogLevel;
    LogEntryLevel level = LogEntryLevel::Error;
    switch (event.level) {
        case LogLevel::Trace: level = LogEntryLevel::Trace; break;
        case LogLevel::Debug: level = LogEntryLevel::Debug; break;
        case LogLevel::Info: level = LogEntryLevel::Info; break;
        case LogLevel::Warn: level = LogEntryLevel::Warn; break;
        case LogLevel::Error:
        case LogLevel::Fatal:
        case LogLevel::Unrecognized: level = LogEntryLevel::Error; break;
    }
    std::string message = std::move(event.message);
    if (event.throwable && !event.throwable->empty()) {
        if (!message.empty() && message.back() != '\n') message += '\n';
        message += *event.throwable;
    }
    return LogEntry{kind, std::move(event.logger), event.timestamp, std::move(event.thread), level, std::move(message)};
}

LogProcessor::LogProcessor(LogSourceKind kind, GameLogSender log)
    : LogProcessor(kind, [log = std::move(log)](LogEntry entry) {
          if (!log) return;
          log->send_modify([&](GameLog& g) { g.append(std::move(entry)); });
      }) {}

void LogProcessor::emit(LogEntry&& entry) { sink_(std::move(entry)); }

void LogProcessor::emit_plain(std::string_view text, LogEntryLevel level, std::uint64_t timestamp) {
    emit(LogEntry{kind_, "N/A", timestamp, "N/A", level, std::string(text)});
}

void LogProcessor::take_lines(std::size_t end) {
    const std::string_view held = held_;
    std::size_t entry_start = 0;
    for (std::size_t pos = scanned_; pos < end;) {
        const std::size_t next = held.find('\n', pos) + 1;
        const std::string_view line = held.substr(pos, next - pos);
        if (mid_line_) {
            mid_line_ = false;  // the end of a line handed on already
            held_text_ = true;
        } else if (line != "\n") {
            if (auto own = plain_line_level(line)) {
                saw_game_log_ = true;
                if (held_text_) {
                    emit_plain(held.substr(entry_start, pos - entry_start), level_, held_since_);
                    entry_start = pos;
                    held_since_ = arrived_;
                }
                level_ = *own;
            }
            held_text_ = true;
        }
        pos = next;
    }
    // One move for the whole read, however many entries it ended.
    held_.erase(0, entry_start);
    scanned_ = end - entry_start;
}

void LogProcessor::flush_held() {
    if (held_text_) {
        const std::string_view held = held_;
        std::string_view rest = held.substr(scanned_);
        // An unfinished line of its own level is an entry of its own.
        std::optional<LogEntryLevel> own;
        if (!mid_line_ && !rest.empty()) own = plain_line_level(rest);
        if (own) {
            saw_game_log_ = true;
            emit_plain(held.substr(0, scanned_), level_, held_since_);
            level_ = *own;
            emit_plain(rest, level_, now_ms());
        } else {
            emit_plain(held, level_, held_since_);
        }
        mid_line_ = !rest.empty();
    } else if (const auto line_start = held_.find_first_not_of('\n'); line_start != std::string::npos) {
        // Blank lines, then the start of a line.
        if (!mid_line_) {
            if (auto own = plain_line_level(std::string_view(held_).substr(line_start))) {
                level_ = *own;
                saw_game_log_ = true;
            }
        }
        emit_plain(held_, level_, held_since_);
        mid_line_ = true;
    }
    held_.clear();
    scanned_ = 0;
    held_text_ = false;
}

void LogProcessor::append_plain(std::string_view text) {
    if (held_.empty()) held_since_ = arrived_;
    held_ += text;
    const auto last = text.rfind('\n');
    if (last != std::string_view::npos) take_lines(held_.size() - text.size() + last + 1);
    if (held_.size() > kMaxHeld) flush_held();
}

Result<void> LogProcessor::process_data(std::span<const std::uint8_t> chunk, LogFile* file) {
    return process_data(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()), file);
}

Result<void> LogProcessor::process_data(std::string_view bytes, LogFile* file) {
    std::optional<Error> first_error;
    if (file) {
        if (auto written = file->write_all(bytes); !written.ok()) {
            // The output is still shown; the user learns once that the file misses the rest.
            emit(LogEntry::system_message(write_failure_message(*file, written.error())));
            first_error = std::move(written).error();
        }
    }
    arrived_ = now_ms();
    shown_.clear();
    filter_.feed(bytes, shown_);
    parser_.feed(shown_);
    auto parsed = parse_pending();
    if (first_error) return std::move(*first_error);
    return parsed;
}

Result<void> LogProcessor::parse_pending() {
    std::optional<Error> first_error;
    for (;;) {
        auto next = parser_.parse_next();
        if (!next.ok()) {
            auto skipped = parser_.take_undecodable();
            if (!first_error) first_error = std::move(next).error();
            if (!skipped) break;
            flush_held();
            emit_plain(skipped->text, LogEntryLevel::Info, now_ms());
            level_ = LogEntryLevel::Info;
            mid_line_ = false;
            continue;
        }
        if (!*next) break;
        auto& item = **next;
        if (std::holds_alternative<parsing::log::Incomplete>(item)) break;
        if (auto* plain = std::get_if<parsing::log::PlainText>(&item)) {
            append_plain(plain->text);
            continue;
        }
        flush_held();
        level_ = LogEntryLevel::Info;
        mid_line_ = false;
        if (auto* event = std::get_if<parsing::log::LogEntry>(&item)) {
            saw_game_log_ = true;
            emit(entry_from_event(kind_, std::move(*event)));
        } else {
            emit_plain(std::get<parsing::log::Undecodable>(item).text, LogEntryLevel::Info, now_ms());
        }
    }
    // The line feed of an unfinished line, read on its own, ends it now.
    if (scanned_ < held_.size()) {
        if (auto end = parser_.take_white_space(); !end.empty()) append_plain(end);
    }
    if (first_error) return std::move(*first_error);
    return {};
}

void LogProcessor::finish() {
    if (auto tail = filter_.finish(); !tail.empty()) {
        arrived_ = now_ms();
        parser_.feed(tail);
        auto parsed = parse_pending();
        (void)parsed;  // an event that fails to decode was reported with its chunk
    }
    flush_held();
}

StoredLogReader::StoredLogReader(std::filesystem::path file)
    : path_(std::move(file)), processor_(LogSourceKind::StdOut, [this](LogEntry&& entry) {
          ready_bytes_ += LogStore::cost(entry);
          ready_.push_back(std::move(entry));
      }) {}

StoredLogReader::~StoredLogReader() {
    if (fd_ >= 0) ::close(fd_);
}

std::vector<LogEntry> StoredLogReader::next(std::size_t max_bytes) {
    if (!opened_) {
        opened_ = true;
        // A stored log is read only when it is a regular file (a FIFO would block the reader).
        auto file = rt_path::open_regular_file(path_, rt_path::FinalLink::Follow);
        if (file.ok()) {
            fd_ = std::move(file->fd).release();
        } else {
            TLOG_EVENT_ERROR(kProcessorLog, {log::msg("Failed to open log file"), {"path", path_.string()},
                                             {"error", file.error().display()}});
            ended_ = true;
        }
    }
    std::string chunk;
    while (!ended_ && ready_bytes_ < max_bytes) {
        chunk.resize(kReadSize);
        std::size_t n = 0;
        while (n < chunk.size()) {
            const ssize_t got = io::read_some(fd_, chunk.data() + n, chunk.size() - n);
            if (got < 0)
                TLOG_EVENT_ERROR(kProcessorLog, {log::msg("Failed to read log file"), {"path", path_.string()},
                                                 {"error", std::string(std::strerror(errno))}});
            if (got <= 0) break;
            n += static_cast<std::size_t>(got);
        }
        chunk.resize(n);
        if (!chunk.empty()) {
            auto processed = processor_.process_data(std::string_view(chunk), nullptr);
            if (!processed.ok() && !std::exchange(reported_, true))
                TLOG_EVENT_WARN(kProcessorLog, {log::msg("Failed to process stdout data"), {"path", path_.string()},
                                                {"error", processed.error()}});
        }
        if (n < kReadSize) {
            processor_.finish();
            ended_ = true;
        }
    }
    std::size_t count = 0, bytes = 0;
    while (count < ready_.size() && (count == 0 || bytes < max_bytes)) bytes += LogStore::cost(ready_[count++]);
    ready_bytes_ -= std::min(ready_bytes_, bytes);
    if (count == ready_.size()) {
        // The next batch is about as long: room for it at once instead of growing into it.
        auto out = std::exchange(ready_, {});
        ready_.reserve(out.size());
        return out;
    }
    std::vector<LogEntry> out(std::make_move_iterator(ready_.begin()),
                              std::make_move_iterator(ready_.begin() + static_cast<std::ptrdiff_t>(count)));
    ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(count));
    return out;
}

}  // namespace tarnel::launch
