/*
 * Takes raw game output to a log file and to a live list of entries, and creates the logs that
 * hold such lists. A chunk is written to the file untouched, then cleaned of terminal sequences
 * and fed to a parser, whose items become entries with a level, sent through the log's channel.
 * Plain text needs state between calls: the level of the last run and whether its line was
 * finished. The file may have several holders, with a mutex guarding its descriptor. The log
 * sender may be null, in which case entries are dropped.
 */
#include "tarnel_app/managers/instance/run/GameLog.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <ctime>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::instance::run {
namespace {

std::atomic<GameLogId> g_next_log_id{0};

std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}


// Decodes one code point at `i`; U+FFFD (consuming the longest invalid prefix, at least one byte) on error.
char32_t decode_utf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // `min` is the smallest value that needs `len` bytes, used below to reject overlong forms. For
    // E2 82 AC, `cp` starts at 0x02, becomes 0x82 and then 0x20AC, which is not below 0x800 and so
    // passes.
    int len = 0;
    char32_t cp = 0, min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, cp = b0 & 0x1F, min = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, cp = b0 & 0x0F, min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, cp = b0 & 0x07, min = 0x10000;
    else {
        ++i;
        return 0xFFFD;
    }
    std::size_t j = i + 1;
    for (int k = 1; k < len; ++k, ++j) {
        if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
            // The offending byte is not consumed, so it is decoded on its own next: E2 41 gives
            // U+FFFD and then `A`.
            i = j;
            return 0xFFFD;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    i = j;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

}  // namespace

LogEntry LogEntry::system_message(std::string message) {
    return LogEntry{LogSourceKind::System, "Vexlar", now_ms(), "N/A", LogEntryLevel::Info, std::move(message)};
}

LocalTime LocalTime::now() {
    LocalTime t;
    t.utc = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(t.utc);
    std::tm local{};
    ::localtime_r(&secs, &local);
    t.offset_seconds = static_cast<std::int32_t>(local.tm_gmtoff);
    return t;
}

std::int64_t LocalTime::unix_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(utc.time_since_epoch()).count();
}

std::string LocalTime::format(const char* pattern) const {
    // Adding the stored offset and reading the sum as UTC gives local wall time without asking for
    // the time zone again: 12:00 UTC with an offset of 3600 prints as 13:00.
    const std::time_t secs = std::chrono::system_clock::to_time_t(utc) + offset_seconds;
    std::tm wall{};
    ::gmtime_r(&secs, &wall);
    char buf[128];
    const std::size_t n = std::strftime(buf, sizeof buf, pattern, &wall);
    return std::string(buf, n);
}

void append_system_message(const GameLogSender& log, std::string message) {
    if (!log) return;
    auto entry = LogEntry::system_message(std::move(message));
    log->send_modify([&](GameLog& g) { g.entries.push_back(std::move(entry)); });
}

std::shared_ptr<LogFile> LogFile::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return std::shared_ptr<LogFile>(new LogFile(fd, path));
}

std::pair<std::shared_ptr<LogFile>, LocalTime> LogFile::create_unique(const std::filesystem::path& dir,
                                                                       LocalTime start) {
    // A later second in another daylight-saving offset is still a later name.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto path = dir / start.log_file_name();
        // `O_EXCL` makes the name check and the creation one step, so two launches in the same
        // second cannot share a file: the later one moves on a second and tries again. The time
        // returned is the one the file was named from, which may differ from the one passed in.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return {std::shared_ptr<LogFile>(new LogFile(fd, path)), start};
        if (errno != EEXIST) break;
        start.utc += std::chrono::seconds(1);
    }
    return {nullptr, start};
}

LogFile::~LogFile() { close(); }

Result<void> LogFile::write_all(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    // `close` takes the same mutex, so the descriptor cannot be closed, and its number reused, in
    // the middle of a write. A write after closing fails with EBADF.
    if (fd_ < 0) return rt_path::IoError(std::error_code(EBADF, std::system_category()));
    return rt_path::write_all(fd_, bytes);
}

void LogFile::close() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return;
    ::fsync(fd_);
    ::close(fd_);
    fd_ = -1;
}

std::optional<minecraft::LaunchLog> make_launch_log(const GameLogSender& log,
                                                         const std::shared_ptr<LogFile>& file) {
    if (!file) return std::nullopt;
    minecraft::LaunchLog out;
    // The callbacks hold their own references to the file and the sender, which keeps both alive
    // as long as the callbacks exist. Without a sender the second callback stays empty.
    out.write_file = [file](std::string_view text) { return file->write_all(text); };
    if (log) out.append_system_message = [log](std::string_view message) {
        append_system_message(log, std::string(message));
    };
    return out;
}

Result<void> record_message(const GameLogSender& log, LogFile* file, std::string_view message) {
    // With no file the message is not put in the live log either, and this counts as success.
    if (!file) return {};
    append_system_message(log, std::string(message));
    return file->write_all(minecraft::format_message_as_log4j_event(message));
}

std::string strip_terminal_sequences(std::string_view bytes) {
    // Follows escape sequences state by state and keeps just the text met in `Ground`. For ESC
    // `[31mHi`, ESC leads to `Escape` and `[` to `Csi`, `31` is swallowed, `m` returns to
    // `Ground`, and `Hi` is kept.
    enum class St { Ground, Escape, EscInter, Csi, Osc, OscEsc, Str, StrEsc };
    St st = St::Ground;
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char32_t c = decode_utf8(bytes, i);
        switch (st) {
            // Control characters other than line feed and tab are dropped, so CR LF comes out as
            // LF. The tests from 0x90 to 0x9F catch the single-character forms of the openers
            // handled in `Escape`.
            case St::Ground:
                if (c == 0x1B) st = St::Escape;
                else if (c == 0x9B) st = St::Csi;
                else if (c == 0x9D) st = St::Osc;
                else if (c == 0x90 || c == 0x98 || c == 0x9E || c == 0x9F) st = St::Str;
                else if (c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)))
                    text::append_utf8(out, c);
                break;
            case St::Escape:
                if (c == '[') st = St::Csi;
                else if (c == ']') st = St::Osc;
                else if (c == 'P' || c == 'X' || c == '^' || c == '_') st = St::Str;
                else if (c >= 0x20 && c <= 0x2F) st = St::EscInter;
                else if (c == 0x1B) st = St::Escape;
                else if (c >= 0x30 && c <= 0x7E) st = St::Ground;
                else if (c == 0x18 || c == 0x1A) st = St::Ground;
                break;
            // An intermediate character makes the sequence longer: in ESC `(B`, `(` leads here and
            // `B` ends it. 0x18 and 0x1A cancel the sequence.
            case St::EscInter:
                if (c >= 0x30 && c <= 0x7E) st = St::Ground;
                else if (c == 0x18 || c == 0x1A) st = St::Ground;
                else if (c == 0x1B) st = St::Escape;
                break;
            case St::Csi:
                if (c >= 0x40 && c <= 0x7E) st = St::Ground;
                else if (c == 0x18 || c == 0x1A) st = St::Ground;
                else if (c == 0x1B) st = St::Escape;
                break;
            case St::Osc:
                if (c == 0x07 || c == 0x9C || c == 0x18 || c == 0x1A) st = St::Ground;
                else if (c == 0x1B) st = St::OscEsc;
                break;
            // After ESC only a backslash closes the string; another ESC keeps waiting, and
            // anything else is swallowed as content.
            case St::OscEsc:
                st = c == '\\' ? St::Ground : (c == 0x1B ? St::OscEsc : St::Osc);
                break;
            case St::Str:
                if (c == 0x9C || c == 0x18 || c == 0x1A) st = St::Ground;
                else if (c == 0x1B) st = St::StrEsc;
                break;
            case St::StrEsc:
                st = c == '\\' ? St::Ground : (c == 0x1B ? St::StrEsc : St::Str);
                break;
        }
    }
    return out;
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

std::optional<LogEntryLevel> plain_line_level(std::string_view line) {
    // "[time] [thread/LEVEL]:"
    line = line.substr(0, line.find('\n'));
    if (line.empty() || line[0] != '[') return std::nullopt;
    const auto time_end = line.find(']');
    if (time_end == std::string_view::npos || line.substr(time_end + 1, 2) != " [") return std::nullopt;
    const auto tag_end = line.find("]:", time_end + 3);
    if (tag_end == std::string_view::npos) return std::nullopt;
    // For `[12:00:01] [main/WARN]: x`, `time_end` is 9, the tag runs from 12 up to `tag_end` at
    // 21, and the part after its last slash is `WARN`. Searching from the right allows thread
    // names that contain a slash.
    const std::string_view tag = line.substr(time_end + 3, tag_end - time_end - 3);
    const auto slash = tag.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string level(tag.substr(slash + 1));
    for (char& c : level) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (level == "TRACE") return LogEntryLevel::Trace;
    if (level == "DEBUG") return LogEntryLevel::Debug;
    if (level == "INFO") return LogEntryLevel::Info;
    if (level == "WARN" || level == "WARNING") return LogEntryLevel::Warn;
    if (level == "ERROR" || level == "FATAL") return LogEntryLevel::Error;
    return std::nullopt;
}

void LogProcessor::append(LogEntry entry) {
    if (!log_) return;
    log_->send_modify([&](GameLog& g) { g.entries.push_back(std::move(entry)); });
}

// Plain text is one entry per run of lines that starts with a level line (or
// with the text); lines without a level of their own take that of the run.
void LogProcessor::append_plain(std::string_view text) {
    std::size_t start = 0;
    std::optional<LogEntryLevel> run_level;
    // Line feeds left over from before (after an event, say) start no line of their own.
    const auto first_line = text.find_first_not_of('\n');
    // When the previous text ended in mid-line, this text continues that line and its start is not
    // tested for a level, unless leading line feeds finish the line first.
    if (!mid_line_ || (first_line != 0 && first_line != std::string_view::npos))
        run_level = plain_line_level(text.substr(first_line == std::string_view::npos ? text.size() : first_line));
    if (!run_level) {
        // Text without a level takes that of the last run when it looks like a continuation, so an
        // indented stack trace after an error stays at Error; otherwise it is Info.
        const bool continuation = mid_line_ || text.starts_with('\t') || text.starts_with(' ') ||
                                  text.starts_with("Caused by: ");
        run_level = continuation ? plain_level_ : LogEntryLevel::Info;
    }
    const std::size_t scan_from = first_line == std::string_view::npos ? text.size() : first_line;
    // A line feed at the very end starts no new line, hence the size test. Lines with no level
    // stay in the run: an INFO line, `b` and an ERROR line give two entries, the first holding the
    // INFO line and `b`.
    for (std::size_t nl = text.find('\n', scan_from); nl != std::string_view::npos && nl + 1 < text.size();
         nl = text.find('\n', nl + 1)) {
        auto next = plain_line_level(text.substr(nl + 1));
        if (!next) continue;
        append(LogEntry{kind_, "N/A", now_ms(), "N/A", *run_level, std::string(text.substr(start, nl + 1 - start))});
        start = nl + 1;
        run_level = next;
    }
    append(LogEntry{kind_, "N/A", now_ms(), "N/A", *run_level, std::string(text.substr(start))});
    plain_level_ = *run_level;
    mid_line_ = !text.ends_with('\n');
}

Result<void> LogProcessor::process_data(std::span<const std::uint8_t> chunk, LogFile* file) {
    return process_data(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()), file);
}

Result<void> LogProcessor::process_data(std::string_view bytes, LogFile* file) {
    if (file) {
        // The file gets the bytes as they came, colour codes included. If the write fails, the
        // chunk reaches neither the parser nor the live log.
        if (auto w = file->write_all(bytes); !w.ok()) return w;
    }
    parser_.feed(strip_terminal_sequences(bytes));
    std::optional<Error> first_error;
    for (;;) {
        auto next = parser_.parse_next();
        if (!next.ok()) {
            // Text taken from the parser after an error is still shown, at Info. When there is
            // none to take, the loop ends, as the next call could fail in the same way without
            // end.
            auto skipped = parser_.take_undecodable();
            if (!first_error) first_error = std::move(next).error();
            if (!skipped) break;
            append(LogEntry{kind_, "N/A", now_ms(), "N/A", LogEntryLevel::Info, std::move(skipped->text)});
            continue;
        }
        if (!*next) break;
        auto& item = **next;
        if (std::holds_alternative<parsing::log::Incomplete>(item)) break;
        if (auto* plain = std::get_if<parsing::log::PlainText>(&item)) {
            append_plain(plain->text);
            continue;
        }
        // An event or undecodable item breaks the run of plain text, so the text after it starts a
        // fresh line and does not inherit an older level.
        mid_line_ = false;
        plain_level_ = LogEntryLevel::Info;
        if (auto* event = std::get_if<parsing::log::LogEntry>(&item)) {
            append(entry_from_event(kind_, std::move(*event)));
        } else {
            auto& raw = std::get<parsing::log::Undecodable>(item);
            append(LogEntry{kind_, "N/A", now_ms(), "N/A", LogEntryLevel::Info, std::move(raw.text)});
        }
    }
    // The first error is reported only after the loop has ended, so entries that follow a skipped
    // part are not lost.
    if (first_error) return std::move(*first_error);
    return {};
}

rt::Task<std::pair<GameLogId, GameLogSender>> create_log(ManagerRef<InstanceManager> self, InstanceId instance,
                                                         std::optional<LocalTime> start) {
    auto [tx, rx] = GameLogChannel::channel(GameLog{});
    auto sender = std::make_shared<GameLogChannel::Sender>(std::move(tx));
    const GameLogId id = g_next_log_id.fetch_add(1);
    {
        // The inner block releases the write lock before the invalidation, so a reader that reacts
        // by fetching the logs need not wait for this task.
        auto guard = co_await self->game_logs->lock.write();
        self->game_logs->logs.emplace(id, GameLogRecord{instance, start.value_or(LocalTime::now()), std::move(rx), sender});
    }
    self.app->invalidate(keys::kGetLogs);
    co_return std::pair{id, std::move(sender)};
}

}  // namespace tarnel::instance::run
