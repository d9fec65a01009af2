#include "tarnel_app/managers/launch/logs/LogProcessor.hpp"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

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

// The end of the run of `shown_as_is` characters from `i`: sixteen bytes at a
// time where the processor has SSE2, then byte by byte.
std::size_t shown_run_end(std::string_view s, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
#if defined(__SSE2__)
    // 0x20..0x7E as a signed compare: shifted down by 0x20 and across by 0x80,
    // they are the bytes below 0x5F - 0x80.
    const __m128i down = _mm_set1_epi8(0x20), across = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i below = _mm_set1_epi8(static_cast<char>(0x5F - 0x80));
    const __m128i lf = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t');
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i printable = _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(v, down), across), below);
        const __m128i shown = _mm_or_si128(printable, _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, tab)));
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(shown)) & 0xFFFF;
        if (other != 0) return i + static_cast<std::size_t>(__builtin_ctz(other));
    }
#endif
    while (i < s.size() && shown_as_is(s[i])) ++i;
    return i;
}

constexpr std::size_t kNone = std::string_view::npos;

// The first `c` in `s` from `from` on. The brackets of a line's head are a few
// bytes apart: sixteen bytes compared at once where the processor has SSE2
// and they are there, else a loop; no call to memchr.
std::size_t find_near(std::string_view s, char c, std::size_t from) {
    const char* const p = s.data();
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
        if (hits != 0) return i + static_cast<std::size_t>(__builtin_ctz(hits));
    }
#endif
    for (; i < s.size(); ++i)
        if (p[i] == c) return i;
    return kNone;
}

// What follows `[thread/LEVEL]`: ":" (vanilla), " [logger]:" (Forge) or " (logger)" (Fabric).
bool is_level_line_tail(std::string_view rest) {
    const char* const p = rest.data();
    const std::size_t n = rest.size();
    if (n >= 1 && p[0] == ':') return true;
    if (n < 2 || p[0] != ' ') return false;
    if (p[1] == '[') {
        const auto close = find_near(rest, ']', 2);
        return close != kNone && close + 1 < n && p[close + 1] == ':';
    }
    return p[1] == '(' && find_near(rest, ')', 2) != kNone;
}

// A level's name of up to seven bytes as one number: the bytes from the lowest
// up, the length in the highest.
constexpr std::uint64_t packed(std::string_view w) {
    std::uint64_t v = static_cast<std::uint64_t>(w.size()) << 56;
    for (std::size_t i = 0; i < w.size(); ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(w[i])) << (8 * i);
    return v;
}

// The names of levels in a table of eight, placed by a multiplier that gives
// each its own slot: a name is looked up with one compare, not a chain of
// branches that the levels' mix keeps the processor from predicting.
struct LevelName {
    std::uint64_t name = 0;
    LogEntryLevel level = LogEntryLevel::Info;
};
constexpr std::uint64_t kLevelHash = 0x922766581e27a1c1ULL;
constexpr std::size_t level_slot(std::uint64_t name) { return static_cast<std::size_t>((name * kLevelHash) >> 61); }
constexpr auto kLevelNames = [] {
    std::array<LevelName, 8> table{};
    const std::pair<std::string_view, LogEntryLevel> names[] = {
        {"TRACE", LogEntryLevel::Trace}, {"DEBUG", LogEntryLevel::Debug}, {"INFO", LogEntryLevel::Info},
        {"WARN", LogEntryLevel::Warn},   {"WARNING", LogEntryLevel::Warn}, {"ERROR", LogEntryLevel::Error},
        {"FATAL", LogEntryLevel::Error},
    };
    for (const auto& [name, level] : names) {
        auto& slot = table[level_slot(packed(name))];
        if (slot.name != 0) throw "two level names share a slot: choose another multiplier";
        slot = {packed(name), level};
    }
    return table;
}();

// The level named after the last "/" of a bracket's text, in any letter case;
// null when there is none (a pointer into the table, which comes back in a
// register where an optional would go through memory). The names are of four, five or seven letters: the slash is looked for at
// those places from the end, the nearest first (a name holds no slash, so one
// nearer still makes the bytes after a farther one no name).
const LogEntryLevel* level_after_slash(std::string_view tag) {
    const std::size_t size = tag.size();
    std::size_t n = 0;
    for (const std::size_t letters : {4, 5, 7}) {
        if (size > letters && tag[size - letters - 1] == '/') {
            n = letters;
            break;
        }
    }
    if (n == 0) return nullptr;
    // The last eight bytes in one load where the tag has them, the name's in the low ones.
    std::uint64_t word = 0;
    if (size >= 8) {
        std::memcpy(&word, tag.data() + size - 8, 8);
        if constexpr (std::endian::native == std::endian::little) word >>= 8 * (8 - n);
        else word = __builtin_bswap64(word) >> 8 * (8 - n);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            word |= static_cast<std::uint64_t>(static_cast<unsigned char>(tag[size - n + i])) << (8 * i);
    }
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    if (word & kHigh) return nullptr;  // no name holds a byte beyond ASCII
    // Upper case, eight bytes at once: 'a'..'z' are the bytes that 0x1F lifts
    // to 0x80 and 0x05 does not.
    const std::uint64_t lower = (word + 0x1F1F1F1F1F1F1F1FULL) & ~(word + 0x0505050505050505ULL) & kHigh;
    const std::uint64_t upper = (word - (lower >> 2)) | static_cast<std::uint64_t>(n) << 56;
    const LevelName& found = kLevelNames[level_slot(upper)];
    return found.name == upper ? &found.level : nullptr;
}

// `plain_line_level` of a line without its line feed; null for none.
const LogEntryLevel* level_of_line(std::string_view line) {
    // "[time] [thread/LEVEL]" and its tail
    const char* const p = line.data();
    const std::size_t n = line.size();
    if (n == 0 || p[0] != '[') return nullptr;
    const auto time_end = find_near(line, ']', 1);
    if (time_end == kNone || time_end + 2 >= n || p[time_end + 1] != ' ' || p[time_end + 2] != '[') return nullptr;
    const auto tag_end = find_near(line, ']', time_end + 3);
    if (tag_end == kNone) return nullptr;
    const std::string_view tail(p + tag_end + 1, n - tag_end - 1);
    if (!is_level_line_tail(tail)) return nullptr;
    if (const auto* level = level_after_slash(std::string_view(p + time_end + 3, tag_end - time_end - 3))) return level;
    // "[time] [thread] [logger/LEVEL]:": the logger's bracket up to its "]:"
    if (tail.size() < 2 || tail[0] != ' ' || tail[1] != '[') return nullptr;
    std::size_t close = find_near(tail, ']', 2);
    while (close != kNone && (close + 1 >= tail.size() || tail[close + 1] != ':')) close = find_near(tail, ']', close + 1);
    const std::size_t end = close == kNone ? tail.size() : close;
    return level_after_slash(std::string_view(tail.data() + 2, end - 2));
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
    const LogEntryLevel* level = level_of_line(line.substr(0, line.find('\n')));
    return level ? std::optional<LogEntryLevel>(*level) : std::nullopt;
}

LogEntryView entry_from_event(LogSourceKind kind, const parsing::log::EventView& event, std::string& joined) {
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
    std::string_view message = event.message;
    if (event.throwable && !event.throwable->empty()) {
        joined.assign(message);
        if (!joined.empty() && joined.back() != '\n') joined += '\n';
        joined += *event.throwable;
        message = joined;
    }
    return LogEntryView{kind, event.logger, event.timestamp, event.thread, level, message};
}

LogProcessor::LogProcessor(LogSourceKind kind, EntrySink sink)
    : LogProcessor(kind, Sink([sink = std::move(sink)](const LogEntryView& entry) { sink(entry.owned()); })) {}

LogProcessor::LogProcessor(LogSourceKind kind, GameLogSender log)
    : LogProcessor(kind, Sink([this](const LogEntryView& entry) {
          if (log_) batch_.push_back(entry.owned());
      })) {
    log_ = std::move(log);
}

void LogProcessor::publish() {
    if (batch_.empty()) return;
    log_->send_modify([&](GameLog& g) {
        for (auto& entry : batch_) g.append(std::move(entry));
    });
    batch_.clear();
}

void LogProcessor::emit_plain(std::string_view text, LogEntryLevel level, std::uint64_t timestamp) {
    emit(LogEntryView{kind_, "N/A", timestamp, "N/A", level, text});
}

std::size_t LogProcessor::take_lines(std::string_view text, std::size_t scanned, std::size_t end) {
    std::size_t entry_start = 0;
    for (std::size_t pos = scanned; pos < end;) {
        const std::size_t next = find_near(text, '\n', pos) + 1;
        const std::string_view line = text.substr(pos, next - pos);
        if (mid_line_) {
            mid_line_ = false;  // the end of a line handed on already
            held_text_ = true;
        } else if (line.size() > 1) {  // not a blank line (every line here ends with its line feed)
            if (const auto* own = level_of_line(line.substr(0, line.size() - 1))) {
                saw_game_log_ = true;
                if (held_text_) {
                    emit_plain(text.substr(entry_start, pos - entry_start), level_, held_since_);
                    entry_start = pos;
                    held_since_ = arrived_;
                }
                level_ = *own;
            }
            held_text_ = true;
        }
        pos = next;
    }
    return entry_start;
}

void LogProcessor::flush_held() {
    hand_on_held();
    publish();
}

void LogProcessor::hand_on_held() {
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
    const auto last = text.rfind('\n');
    if (held_.empty()) {
        // Nothing held: the entries that end inside `text` are handed on from
        // it, and only the open entry is kept.
        held_since_ = arrived_;
        std::size_t start = 0;
        if (last != std::string_view::npos) {
            start = take_lines(text, 0, last + 1);
            scanned_ = last + 1 - start;
        }
        held_.assign(text.substr(start));
    } else {
        held_ += text;
        if (last != std::string_view::npos) {
            const std::size_t end = held_.size() - text.size() + last + 1;
            const std::size_t start = take_lines(held_, scanned_, end);
            // One move for the whole read, however many entries it ended.
            held_.erase(0, start);
            scanned_ = end - start;
        }
    }
    if (held_.size() > kMaxHeld) hand_on_held();
}

Result<void> LogProcessor::process_data(std::span<const std::uint8_t> chunk, LogFile* file) {
    return process_data(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()), file);
}

Result<void> LogProcessor::process_data(std::string_view bytes, LogFile* file) {
    std::optional<Error> first_error;
    if (file) {
        if (auto written = file->write_all(bytes); !written.ok()) {
            // The output is still shown; the user learns once that the file misses the rest.
            emit(LogEntryView::of(LogEntry::system_message(write_failure_message(*file, written.error()))));
            first_error = std::move(written).error();
        }
    }
    arrived_ = now_ms();
    // The terminal's text goes straight into the parser's pending bytes.
    parser_.feed_with([&](std::string& pending) { filter_.feed(bytes, pending); });
    auto parsed = parse_pending();
    publish();
    if (first_error) return std::move(*first_error);
    return parsed;
}

Result<void> LogProcessor::parse_pending() {
    std::optional<Error> first_error;
    for (;;) {
        auto next = parser_.next_view();
        if (!next.ok()) {
            auto skipped = parser_.take_undecodable();
            if (!first_error) first_error = std::move(next).error();
            if (!skipped) break;
            hand_on_held();
            emit_plain(skipped->text, LogEntryLevel::Info, now_ms());
            level_ = LogEntryLevel::Info;
            mid_line_ = false;
            continue;
        }
        if (!*next) break;
        const auto& item = **next;
        if (std::holds_alternative<parsing::log::Incomplete>(item)) break;
        if (auto* plain = std::get_if<parsing::log::TextView>(&item)) {
            append_plain(plain->text);
            continue;
        }
        hand_on_held();
        level_ = LogEntryLevel::Info;
        mid_line_ = false;
        if (auto* event = std::get_if<parsing::log::EventView>(&item)) {
            saw_game_log_ = true;
            emit(entry_from_event(kind_, *event, joined_));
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
    : path_(std::move(file)), processor_(LogSourceKind::StdOut, LogProcessor::Sink([this](const LogEntryView& entry) {
          visited_bytes_ += LogStore::cost(entry);
          visited_any_ = true;
          (*visitor_)(entry);
      })) {}

StoredLogReader::~StoredLogReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool StoredLogReader::visit(std::size_t max_bytes, const Visitor& visit) {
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
    visitor_ = &visit;
    visited_bytes_ = 0;
    visited_any_ = false;
    while (!ended_ && visited_bytes_ < max_bytes) {
        // Room for a whole read, written by the reads only (never cleared first).
        if (chunk_.size() < kReadSize) chunk_.resize(kReadSize);
        std::size_t n = 0;
        while (n < kReadSize) {
            const ssize_t got = io::read_some(fd_, chunk_.data() + n, kReadSize - n);
            if (got < 0)
                TLOG_EVENT_ERROR(kProcessorLog, {log::msg("Failed to read log file"), {"path", path_.string()},
                                                 {"error", std::string(std::strerror(errno))}});
            if (got <= 0) break;
            n += static_cast<std::size_t>(got);
        }
        if (n > 0) {
            auto processed = processor_.process_data(std::string_view(chunk_.data(), n), nullptr);
            if (!processed.ok() && !std::exchange(reported_, true))
                TLOG_EVENT_WARN(kProcessorLog, {log::msg("Failed to process stdout data"), {"path", path_.string()},
                                                {"error", processed.error()}});
        }
        if (n < kReadSize) {
            processor_.finish();
            ended_ = true;
        }
    }
    visitor_ = nullptr;
    return visited_any_;
}

std::vector<LogEntry> StoredLogReader::next(std::size_t max_bytes) {
    // The next batch is about as long as the last: room for it at once instead of growing into it.
    std::vector<LogEntry> out;
    out.reserve(last_batch_);
    visit(max_bytes, [&out](const LogEntryView& entry) { out.push_back(entry.owned()); });
    last_batch_ = out.size();
    return out;
}

}  // namespace tarnel::launch
