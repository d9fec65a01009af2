#pragma once
// Turns the raw output of one stream of a game into log entries. Output
// arrives in reads of any size; what comes out does not depend on where the
// reads end:
// - a UTF-8 character or a terminal control sequence cut by a read is
//   completed by the next one (`TerminalFilter`);
// - plain text is handed on in whole lines, one entry per line of its own
//   level (`[time] [thread/LEVEL]` and the forms below) with the lines after
//   it that have no level of their own (a stack trace, however many writes it
//   took). An entry goes on when the next one starts, before an event, at the
//   end of the stream (`finish`), when the caller sees no more output coming
//   (`flush_held`) or once it holds more than `kMaxHeld` bytes; an unfinished
//   last line goes with it as it is, and the rest of that line then follows
//   with its level.
// - Entries are handed on as views (of the parser's bytes, of the text held
//   for an entry), valid during the sink's call: a reader that only looks at
//   them copies nothing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_app/managers/launch/GameLog.hpp"
#include "tarnel_parsing/log/LogParser.hpp"

namespace tarnel::launch {

// The text of output as a terminal shows it: escape, control, operating-
// system and device-control sequences and other control characters
// (carriage return included) dropped, line feeds and tabs kept, invalid UTF-8
// replaced by U+FFFD. The state of a sequence, and the first bytes of a
// character, carry over from one piece to the next.
class TerminalFilter {
public:
    // Appends what the terminal shows of `bytes` to `out`.
    void feed(std::string_view bytes, std::string& out);
    // The end of the output: an unfinished character becomes U+FFFD.
    std::string finish();

private:
    enum class State { Ground, Escape, EscInter, Csi, Osc, OscEsc, Str, StrEsc };
    void take(char32_t c, std::string& out);

    State state_ = State::Ground;
    std::string partial_;  // the start of a character cut at the end of the last piece
};

// The level of a plain line in one of the forms `[time] [thread/LEVEL]: `,
// `[time] [thread/LEVEL] [logger]: ` (Forge: `[logger/MARKER]`),
// `[time] [thread/LEVEL] (logger) ` or `[time] [thread] [logger/LEVEL]: `.
std::optional<LogEntryLevel> plain_line_level(std::string_view line);

// The captured entry of a decoded event: FATAL and unrecognised levels become
// Error; a logged exception's stack trace follows the message on its own lines
// (joined in `joined`, which the entry then views).
LogEntryView entry_from_event(LogSourceKind kind, const parsing::log::EventView& event, std::string& joined);

class LogProcessor {
public:
    using Sink = std::function<void(const LogEntryView&)>;
    // A sink that keeps the entries: each is handed over as a copy of its own.
    using EntrySink = std::function<void(LogEntry&&)>;
    // Plain text held longer than this is handed on in pieces of its level.
    static constexpr std::size_t kMaxHeld = 256 << 10;

    LogProcessor(LogSourceKind kind, Sink sink) : kind_(kind), sink_(std::move(sink)) {}
    LogProcessor(LogSourceKind kind, EntrySink sink);
    // Appends to a live log, waking its readers: the entries of one call go
    // in together, so its readers wake once per read of output, not per line.
    LogProcessor(LogSourceKind kind, GameLogSender log);
    LogProcessor(const LogProcessor&) = delete;
    LogProcessor& operator=(const LogProcessor&) = delete;

    // Writes the chunk to `file` unchanged, then parses its text and hands on
    // the entries. A failed write (the file's first) is reported in the log
    // as a launcher message and returned once the chunk is parsed; an event
    // that fails to decode becomes an entry of its raw text and parsing goes
    // on; the first such error is returned.
    Result<void> process_data(std::span<const std::uint8_t> chunk, LogFile* file);
    Result<void> process_data(std::string_view chunk, LogFile* file);
    // The end of the stream: what is still held is handed on.
    void finish();
    // Whether plain text waits for the end of its entry; `flush_held` hands it
    // on as it is.
    bool holds_text() const { return held_text_ || held_.find_first_not_of('\n', scanned_) != std::string::npos; }
    void flush_held();
    // Whether the output held an entry of the game's own log so far: a log4j
    // event, or a line of its own level (what Java itself writes before the
    // game runs, its refusals of an option, has neither).
    bool saw_game_log() const { return saw_game_log_; }

private:
    // Hands on the items the parser has now.
    Result<void> parse_pending();
    void hand_on_held();
    // The live log's entries of this call go in.
    void publish();
    void emit(const LogEntryView& entry) { sink_(entry); }
    void emit_plain(std::string_view text, LogEntryLevel level, std::uint64_t timestamp);
    void append_plain(std::string_view text);
    // Sorts the complete lines of `text` (the open entry's text) from
    // `scanned` up to `end` into entries, handing on each entry that a line of
    // its own level ends; returns where the open entry now starts.
    std::size_t take_lines(std::string_view text, std::size_t scanned, std::size_t end);

    LogSourceKind kind_;
    Sink sink_;
    TerminalFilter filter_;
    parsing::log::LogParser parser_;
    std::string joined_;  // an event's message and trace, for the entry handed on
    // Plain text not yet handed on: the open entry's complete lines (or blank
    // lines alone), then an unfinished line from `scanned_`.
    std::string held_;
    std::size_t scanned_ = 0;
    bool held_text_ = false;  // the complete lines hold more than blank lines
    std::uint64_t held_since_ = 0;  // when the open entry's first line arrived
    std::uint64_t arrived_ = 0;  // when the output being processed arrived
    LogEntryLevel level_ = LogEntryLevel::Info;  // of the open entry
    bool mid_line_ = false;  // the start of the unfinished line was handed on already
    bool saw_game_log_ = false;
    GameLogSender log_;  // a live log's, with the entries of the call under way
    std::vector<LogEntry> batch_;
};

// The entries of a stored log file, parsed in reads of a fixed size so that
// every reading of the same file gives the same entries. A visit goes on
// reading until the entries of its reads reach the bound, and hands each on
// as the processor makes it: nothing is held between reads but the parser's
// and the processor's pending text.
class StoredLogReader final : public LogReader {
public:
    static constexpr std::size_t kReadSize = 64 << 10;
    explicit StoredLogReader(std::filesystem::path file);
    ~StoredLogReader() override;
    bool visit(std::size_t max_bytes, const Visitor& visit) override;
    std::vector<LogEntry> next(std::size_t max_bytes) override;
    bool reads_disk() const override { return true; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool opened_ = false, ended_ = false, reported_ = false;
    std::string chunk_;  // the read being parsed
    // The visit under way: its visitor and what it was handed so far.
    const Visitor* visitor_ = nullptr;
    std::size_t visited_bytes_ = 0;
    bool visited_any_ = false;
    std::size_t last_batch_ = 0;  // entries `next` gave the last time
    LogProcessor processor_;
};

}  // namespace tarnel::launch
