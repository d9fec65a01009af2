#pragma once
// Turns the raw output of one stream of a game into log entries. Output
// arrives in reads of any size; what comes out does not depend on where the
// reads end:
// - a UTF-8 character or a terminal control sequence cut by a read is
//   completed by the next one (`TerminalFilter`);
// - plain text is handed on in whole lines. The unfinished last line waits
//   for its end, and is handed on as it is before an event, at the end of the
//   stream (`finish`), when the caller sees no more output coming
//   (`flush_line`) or once it is longer than `kMaxHeldLine`;
// - a line in the `[time] [thread/LEVEL]` form starts an entry of that level;
//   the lines after it without a level of their own (a stack trace) join it,
//   within one read, or carry its level as the next entry.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tarnel_app/managers/instance/run/GameLog.hpp"
#include "tarnel_parsing/log/LogParser.hpp"

namespace tarnel::instance::run {

// The text of output as a terminal shows it: escape, control, operating-
// system and device-control sequences and other control characters
// (carriage return included) dropped, line feeds and tabs kept, invalid UTF-8
// replaced by U+FFFD. The state of a sequence, and the first bytes of a
// character, carry over from one piece to the next.
class TerminalFilter {
public:
    std::string feed(std::string_view bytes);
    // The end of the output: an unfinished character becomes U+FFFD.
    std::string finish();

private:
    enum class State { Ground, Escape, EscInter, Csi, Osc, OscEsc, Str, StrEsc };
    void take(char32_t c, std::string& out);

    State state_ = State::Ground;
    std::string partial_;  // the start of a character cut at the end of the last piece
};

// The level of a plain line in one of the forms `[time] [thread/LEVEL]: `,
// `[time] [thread/LEVEL] [logger]: ` or `[time] [thread/LEVEL] (logger) `.
std::optional<LogEntryLevel> plain_line_level(std::string_view line);

// The captured entry of a decoded event: FATAL and unrecognised levels become
// Error; a logged exception's stack trace follows the message on its own lines.
LogEntry entry_from_event(LogSourceKind kind, parsing::log::LogEntry event);

class LogProcessor {
public:
    using Sink = std::function<void(LogEntry)>;
    // A line held longer than this is handed on in pieces.
    static constexpr std::size_t kMaxHeldLine = 64 << 10;

    LogProcessor(LogSourceKind kind, Sink sink) : kind_(kind), sink_(std::move(sink)) {}
    // Appends to a live log, waking its readers.
    LogProcessor(LogSourceKind kind, GameLogSender log);

    // Writes the chunk to `file` unchanged, then parses its text and hands on
    // the entries. A failed write (the file's first) is reported in the log
    // as a launcher message and returned once the chunk is parsed; an event
    // that fails to decode becomes an entry of its raw text and parsing goes
    // on; the first such error is returned.
    Result<void> process_data(std::span<const std::uint8_t> chunk, LogFile* file);
    Result<void> process_data(std::string_view chunk, LogFile* file);
    // The end of the stream: what is still held is handed on.
    void finish();
    // Whether an unfinished line waits for its end; `flush_line` hands it on
    // as it is (the rest of the line then follows with its level).
    bool holds_line() const { return held_.find_first_not_of('\n') != std::string::npos; }
    void flush_line() { flush_held(); }

private:
    // Hands on the items the parser has now.
    Result<void> parse_pending();
    void emit(LogEntry entry);
    void emit_plain(std::string_view text, LogEntryLevel level);
    void append_plain(std::string_view text);
    // Hands on the complete lines at the start of `held_`, up to `end`.
    void emit_lines(std::size_t end);
    void flush_held();

    LogSourceKind kind_;
    Sink sink_;
    TerminalFilter filter_;
    parsing::log::LogParser parser_;
    std::string held_;  // plain text not yet handed on: blank lines, then an unfinished line
    LogEntryLevel level_ = LogEntryLevel::Info;  // of the last plain line
    bool mid_line_ = false;  // the start of the held line was handed on already
};

// The entries of a stored log file, parsed in reads of a fixed size so that
// every reading of the same file gives the same entries.
class StoredLogReader final : public LogReader {
public:
    static constexpr std::size_t kReadSize = 64 << 10;
    explicit StoredLogReader(std::filesystem::path file);
    ~StoredLogReader() override;
    std::vector<LogEntry> next(std::size_t max_bytes) override;
    bool reads_disk() const override { return true; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool opened_ = false, ended_ = false, reported_ = false;
    std::deque<LogEntry> ready_;  // parsed, not yet handed out
    std::size_t ready_bytes_ = 0;
    LogProcessor processor_;
};

}  // namespace tarnel::instance::run
