/*
 * Cuts the front of a byte buffer into items: decoded events, plain text, a mark for an unfinished
 * event, or text that cannot decode. next_view does this work and leaves the item in the parser,
 * while parse_next copies it into owned strings. Taking bytes moves an offset and leaves them in
 * memory, so views last until a feed compacts or grows the buffer. Errors return before the offset
 * moves, so a repeated call meets the same bytes until take_undecodable removes them or a feed
 * completes them.
 */
#include "tarnel_parsing/log/LogParser.hpp"

#include <cstring>

#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_parsing/log/EventDecode.hpp"
#include "tarnel_parsing/log/EventScan.hpp"

namespace tarnel::parsing::log {
namespace {

using detail::error;
using detail::EventScan;
using detail::find_seq;
using detail::is_ws;
using detail::kEventStart;
using detail::kLoweredStart;
using detail::lower_ascii;
using detail::npos;
using detail::Scan;
using detail::undecodable_end;
using detail::utf8_error_text;

bool all_ws(std::string_view s) {
    for (char c : s)
        if (!is_ws(c)) return false;
    return true;
}

}  // namespace

std::string ParserError::display() const {
    switch (kind) {
        case ParserErrorKind::XmlError: return "XML parsing error: " + detail;
        case ParserErrorKind::TimestampError: return "Invalid timestamp: " + detail;
        case ParserErrorKind::MissingAttribute: return "Missing required attribute: " + detail;
        case ParserErrorKind::Utf8Error: return "UTF-8 decoding error: " + detail;
        case ParserErrorKind::AttrError: return "Attribute error: " + detail;
    }
    return detail;
}

std::string ParserError::debug() const {
    switch (kind) {
        case ParserErrorKind::XmlError: return "XmlError(" + detail + ")";
        case ParserErrorKind::TimestampError: return "TimestampError(" + detail + ")";
        case ParserErrorKind::MissingAttribute: return "MissingAttribute(\"" + detail + "\")";
        case ParserErrorKind::Utf8Error: return "Utf8Error(" + detail + ")";
        case ParserErrorKind::AttrError: return "AttrError(" + detail + ")";
    }
    return detail;
}

bool is_potential_log4j_start(std::string_view bytes) {
    if (bytes.empty() || bytes[0] != '<') return false;
    // Settles the usual spelling, 12 bytes long, with one compare. The loop below serves other
    // letter cases and input shorter than the start: for "<LOG4" it compares four bytes and
    // accepts.
    if (bytes.size() >= kEventStart.size() && std::memcmp(bytes.data(), "<log4j:Event", 12) == 0) return true;
    const std::size_t n = std::min(bytes.size(), kLoweredStart.size());
    for (std::size_t i = 1; i < n; ++i)
        if (lower_ascii(bytes[i]) != kLoweredStart[i]) return false;
    return true;
}

LogEntry EventView::owned() const {
    LogEntry entry;
    entry.logger.assign(logger);
    entry.thread.assign(thread);
    entry.message.assign(message);
    entry.timestamp = timestamp;
    entry.level = level;
    // Set only when the event has one, so a missing trace stays distinct from an empty one.
    if (throwable) entry.throwable.emplace(*throwable);
    return entry;
}

void LogParser::compact() {
    // Erasing moves the unread rest to the front, so it waits until about half has been read: with
    // 100 bytes held, an offset of 50 erases and 49 does not.
    if (head_ > 0 && head_ >= buf_.size() / 2) {
        buf_.erase(0, head_);
        head_ = 0;
    }
}

void LogParser::feed(std::string_view bytes) {
    compact();
    buf_.append(bytes);
}

Result<std::optional<ParsedItem>> LogParser::parse_next() {
    auto next = next_view();
    if (!next.ok()) return std::move(next).error();
    const ItemView* item = *next;
    if (!item) return std::optional<ParsedItem>();
    // The numbers follow the order of the alternatives in ItemView, so reordering that variant
    // means changing these cases too.
    switch (item->index()) {
        case 0: return std::optional<ParsedItem>(std::get<EventView>(*item).owned());
        case 1: return std::optional<ParsedItem>(PlainText{std::string(std::get<TextView>(*item).text)});
        case 2: return std::optional<ParsedItem>(Incomplete{});
        default: return std::optional<ParsedItem>(std::get<Undecodable>(*item));
    }
}

Result<const ItemView*> LogParser::next_view() {
    const ItemView* const none = nullptr;
    auto incomplete = [this]() -> const ItemView* {
        item_.emplace<Incomplete>();
        return &item_;
    };
    for (;;) {
        const std::string_view s = view();
        if (s.empty()) return none;
        std::size_t lead = 0;
        while (lead < s.size() && is_ws(s[lead])) ++lead;
        if (lead == s.size()) {
            // Kept for the text that follows (a line feed written on its own
            // ends the line before it), dropped before an event.
            if (lead > kMaxPendingEvent) consume(lead);
            return none;
        }
        // White space before an event goes; before other text it is part of the text.
        if (lead > 0 && is_potential_log4j_start(s.substr(lead))) {
            // Too short to be sure it is an event, so the white space stays as well: "\n<log"
            // followed by "ger>" comes out as the text "\n<logger>", line feed included.
            if (s.size() - lead < kLoweredStart.size()) return incomplete();
            consume(lead);
            continue;
        }

        if (is_potential_log4j_start(s)) {
            EventScan scan;
            const Scan result = scan_event(s, scan);
            if (result == Scan::Complete) {
                // Decoded in place: the item is the parser's.
                auto& event = item_.emplace<EventView>();
                if (auto decoded = decode(scan, event, storage_); !decoded.ok()) return std::move(decoded).error();
                consume(scan.end);
                return &item_;
            }
            std::size_t end = npos;
            if (result == Scan::Malformed) end = undecodable_end(s);
            // Over the limit the bytes go out as text up to the next event start, or all of them
            // if there is none. The search begins at 1, because an end of 0 would remove nothing
            // and the caller would get empty items without end.
            if (end == npos && s.size() > kMaxPendingEvent) {
                end = find_seq(s, kEventStart, 1);
                if (end == npos) end = s.size();
            }
            if (end == npos) return incomplete();
            item_.emplace<Undecodable>(Undecodable{text::utf8_lossy(s.substr(0, end))});
            consume(end);
            return &item_;
        }

        // Plain text, up to the first "<" that may start an event.
        std::size_t cut = s.size();
        // A single "<" at the end already counts as a possible start: "abc <" gives "abc " now and
        // holds the "<" back.
        for (std::size_t lt = s.find('<'); lt != npos; lt = s.find('<', lt + 1)) {
            if (is_potential_log4j_start(s.substr(lt))) {
                cut = lt;
                break;
            }
        }
        const std::string_view text = s.substr(0, cut);
        // Checked before the bytes are consumed, so a character cut by the end of a chunk can
        // still be completed: "caf\xC3" fails, and once "\xA9" is fed the whole word passes as one
        // text.
        if (auto bad = utf8_error_text(text)) return error(ParserErrorKind::Utf8Error, *bad);
        consume(cut);
        if (all_ws(text)) {
            if (cut == s.size()) return none;
            continue;
        }
        item_.emplace<TextView>(TextView{text});
        return &item_;
    }
}

std::string LogParser::take_white_space() {
    const std::string_view s = view();
    if (s.empty() || !all_ws(s)) return {};
    std::string out(s);
    consume(s.size());
    return out;
}

std::optional<Undecodable> LogParser::take_undecodable() {
    const std::string_view s = view();
    if (s.empty()) return std::nullopt;
    std::size_t end = s.size();
    if (is_potential_log4j_start(s)) {
        EventScan scan;
        // An unfinished or malformed event is left alone, since next_view hands that out itself.
        if (scan_event(s, scan) != Scan::Complete) return std::nullopt;
        end = scan.end;
    } else {
        // Plain text that failed as UTF-8 ends before the next possible start: of "caf\xFF
        // <log4j:Event" the first 5 bytes go and the event stays.
        for (std::size_t lt = s.find('<', 1); lt != npos; lt = s.find('<', lt + 1))
            if (is_potential_log4j_start(s.substr(lt))) {
                end = lt;
                break;
            }
    }
    Undecodable item{text::utf8_lossy(s.substr(0, end))};
    consume(end);
    return item;
}

}  // namespace tarnel::parsing::log
