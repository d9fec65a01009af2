#pragma once
// Turns the bytes a game writes to one standard stream into items: log4j XML
// events (`log4j:Event` with a `log4j:Message` child) and the plain text
// around them, fed in chunks of any size.
//
// Contract:
// - `feed` appends; `parse_next` hands out one item from the front of the
//   pending bytes. Callers loop on `parse_next` until it gives nothing,
//   `Incomplete` or an error, then feed the next chunk.
// - `next_view` hands out the same items as views of the parser's own bytes,
//   valid until it is next fed or asked: a reader that only looks at the
//   items (a search) copies nothing.
// - Plain text is handed out as it arrives (not split into lines, no
//   unescaping); only a trailing potential event start is held back, and
//   white space alone waits for what follows it (dropped before an event).
// - A complete event that fails to decode is returned as an error and left in
//   place; `take_undecodable` then removes it as raw text, so the caller keeps
//   going.
// - Input that starts like an event but can never decode (tag spelled in
//   another case, self-closing, mismatched tags) comes out as `Undecodable`
//   once its end is seen, or once more than `kMaxPendingEvent` bytes are held:
//   the pending bytes are bounded whatever the stream holds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::parsing::log {

enum class LogLevel { Trace, Debug, Info, Warn, Error, Fatal, Unrecognized };

// One decoded log4j event.
struct LogEntry {
    std::string logger;  // never empty
    std::string thread;
    std::string message;
    std::uint64_t timestamp = 0;  // ms since the Unix epoch; 0 when absent
    LogLevel level = LogLevel::Info;
    // The text of a `log4j:Throwable` child (a logged exception's stack trace).
    std::optional<std::string> throwable;
    bool operator==(const LogEntry&) const = default;
};

struct PlainText {
    std::string text;
    bool operator==(const PlainText&) const = default;
};
// The pending bytes begin with what may be an unfinished event.
struct Incomplete {
    bool operator==(const Incomplete&) const = default;
};
// Bytes that looked like an event but can never decode, as text (invalid
// UTF-8 replaced).
struct Undecodable {
    std::string text;
    bool operator==(const Undecodable&) const = default;
};

using ParsedItem = std::variant<LogEntry, PlainText, Incomplete, Undecodable>;

// A decoded event whose texts are views, valid until the parser that made it
// is next fed or asked for an item.
struct EventView {
    std::string_view logger;
    std::string_view thread;
    std::string_view message;
    std::uint64_t timestamp = 0;
    LogLevel level = LogLevel::Info;
    std::optional<std::string_view> throwable;

    LogEntry owned() const;
};
struct TextView {
    std::string_view text;
};
using ItemView = std::variant<EventView, TextView, Incomplete, Undecodable>;

// Where an event view's texts live when they are not the pending bytes as
// written (an unescaped value, a message of several pieces, a repaired trace).
struct EventStorage {
    std::string logger, thread, message, throwable;
};

enum class ParserErrorKind { XmlError, TimestampError, MissingAttribute, Utf8Error, AttrError };

class ParserError final : public ErrorValue {
public:
    ParserError(ParserErrorKind kind, std::string detail) : kind(kind), detail(std::move(detail)) {}
    ParserErrorKind kind;
    std::string detail;  // the reader's text, the parse error or the missing name

    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "ParserError"; }
};

class LogParser {
public:
    // Bytes held for one event before it is given up as undecodable.
    static constexpr std::size_t kMaxPendingEvent = 1 << 20;

    void feed(std::string_view bytes);
    // Appends what `write(std::string& pending)` appends to the pending bytes
    // (a filter writing its output in place, with no copy in between).
    template <class Write>
    void feed_with(Write&& write) {
        compact();
        write(buf_);
    }
    // Nothing: no item can be handed out now (nothing pending, or only white space).
    Result<std::optional<ParsedItem>> parse_next();
    // The item `parse_next` would hand out, as views; null where it would
    // give nothing. The item is the parser's, valid with its views until the
    // parser is next fed or asked.
    Result<const ItemView*> next_view();
    // After an error of `parse_next` or `next_view`: removes the event at the
    // front and returns its raw text; none when the front holds no complete event.
    std::optional<Undecodable> take_undecodable();

    // Removes the pending bytes when they are white space alone (the line
    // feed that ends text handed out before) and returns them; else nothing.
    std::string take_white_space();

    std::size_t pending() const { return buf_.size() - head_; }

private:
    std::string_view view() const { return std::string_view(buf_).substr(head_); }
    // Moves past `n` bytes; the bytes stay where they are (items handed out
    // as views may look at them) until the next feed.
    void consume(std::size_t n) { head_ += n; }
    // Drops the bytes already handed out when they are at least half of the buffer.
    void compact();

    std::string buf_;
    std::size_t head_ = 0;  // bytes of `buf_` already handed out
    EventStorage storage_;  // of the last event view
    ItemView item_;         // the last item handed out as views
};

// True when `bytes` could be the beginning of a log4j event: "<" and then, in
// any letter case, as much of "log4j:event" as the bytes hold (12 at most).
bool is_potential_log4j_start(std::string_view bytes);

}  // namespace tarnel::parsing::log
