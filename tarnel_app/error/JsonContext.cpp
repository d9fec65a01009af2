#include "tarnel_app/error/JsonContext.hpp"

#include <optional>
#include <vector>

#include "tarnel_core/text/Trim.hpp"
#include "tarnel_core/text/Utf8.hpp"

namespace tarnel {
namespace {

using Chars = std::vector<char32_t>;

constexpr char32_t kNone = 0;

// Code points of `s` from byte `at` on, appended to `out` until it holds
// `want` of them or `s` ends; a byte that starts no valid sequence becomes
// U+FFFD. Yields the byte reached.
std::size_t decode_utf8(std::string_view s, std::size_t at, Chars& out, std::size_t want) {
    std::size_t i = at;
    while (i < s.size() && out.size() < want) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
        char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        bool good = len != 0 && i + len <= s.size();
        for (std::size_t k = 1; good && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b >> 6) != 2) good = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (good) {
            constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            good = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!good) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return i;
}

std::string encode_utf8(Chars::const_iterator begin, Chars::const_iterator end) {
    std::string out;
    for (auto it = begin; it != end; ++it) text::append_utf8(out, *it);
    return out;
}

bool is_open(char32_t c) { return c == U'[' || c == U'{'; }
bool is_close(char32_t c) { return c == U']' || c == U'}'; }
char32_t closing_of(char32_t open) { return open == U'[' ? U']' : U'}'; }

enum class Direction { Backward, Forward };

// Looks for the second member boundary at nesting depth 0 from the failure
// point, in scan order; tolerates starting inside a string and escaped quotes.
class BoundaryScan {
public:
    BoundaryScan(Direction direction, bool container) : dir_(direction), container_(container) {}

    // The scan-order index of the character the scan stops at, if it stops.
    std::optional<std::size_t> run(const Chars& seq) {
        char32_t prev = kNone;
        for (std::size_t i = 0; i < seq.size(); ++i) {
            char32_t ch = seq[i];
            if (prev == U'"' && ch == U'\\' && !in_string_) {
                // The quote just handled was escaped: the string goes on.
                stack_.push_back(U'"');
                armed_ = false;
                if (++i == seq.size()) return std::nullopt;
                ch = seq[i];
                if (ch == U'"') {
                    close_quote(i);
                } else {
                    in_string_ = true;
                    if (ch == U'\\') plain(ch);
                    else handle(ch, i);
                }
            } else {
                handle(ch, i);
            }
            if (stop_) return stop_;
            prev = ch;
        }
        return std::nullopt;
    }

private:
    void plain(char32_t v) {
        armed_ = false;
        last_ = v;
    }
    void count(char32_t v, std::size_t at) {
        if (stack_.empty()) ++counter_;
        armed_ = true;
        last_ = v;
        if (counter_ >= 2 && !stop_) stop_ = at;
    }
    void settle(char32_t v, std::size_t at) {
        if (armed_) count(v, at);
        else plain(v);
    }
    void pop() {
        if (!stack_.empty()) stack_.pop_back();
    }
    void close_quote(std::size_t at) {
        pop();
        in_string_ = false;
        if (container_) settle(U'"', at);
        else count(U'"', at);
    }

    void handle(char32_t ch, std::size_t at) {
        const bool backward = dir_ == Direction::Backward;
        if (text::is_white_space(ch)) {
            settle(last_, at);
        } else if (ch == U'\\') {
            settle(ch, at);
        } else if (is_close(ch)) {
            if (!in_string_) {
                if (backward) {
                    stack_.push_back(ch);
                } else {
                    armed_ = true;
                    pop();
                }
            }
            settle(ch, at);
        } else if (is_open(ch)) {
            if (!in_string_) {
                const bool matches = !stack_.empty() && stack_.back() == closing_of(ch);
                if (backward && matches) {
                    pop();
                    armed_ = true;
                } else if (!backward && matches) {
                    stack_.push_back(ch);
                }
            }
            settle(ch, at);
        } else if (ch == U',') {
            if (in_string_) {
                settle(ch, at);
            } else if (armed_ || last_ == U'"' || (backward ? is_open(last_) : is_close(last_))) {
                count(ch, at);
            } else {
                plain(ch);
            }
        } else if (ch == U':') {
            if (in_string_ && quotes_pushed_ == 1 && last_ == U'"') {
                // The scan began inside a string (a member name).
                pop();
                in_string_ = false;
            }
            settle(ch, at);
        } else if (ch == U'"') {
            if (in_string_ && !stack_.empty() && stack_.back() == U'"') {
                close_quote(at);
            } else {
                stack_.push_back(U'"');
                ++quotes_pushed_;
                in_string_ = true;
                settle(ch, at);
            }
        } else {
            settle(ch, at);
        }
    }

    Direction dir_;
    bool container_;
    std::vector<char32_t> stack_;
    bool in_string_ = false;
    std::size_t quotes_pushed_ = 0;
    bool armed_ = false;
    int counter_ = 0;
    char32_t last_ = kNone;
    std::optional<std::size_t> stop_;
};

}  // namespace

std::string json_context_at(std::size_t line, std::size_t column, std::string_view text, std::size_t limit) {
    if (text.empty()) return {};
    // Only what the excerpt can show is decoded and scanned: past `limit`
    // characters on either side the excerpt is cut whatever lies beyond, so a
    // huge body costs no more than a short one.
    constexpr std::size_t kAll = static_cast<std::size_t>(-1);
    constexpr std::size_t kStep = 4096;
    Chars chars;
    std::size_t decoded = decode_utf8(text, 0, chars, limit == 0 ? kAll : kStep);
    const bool container = chars.front() == U'[' || chars.front() == U'{';

    std::size_t line_start = 0;
    if (line > 1) {
        std::size_t newlines = 0;
        for (std::size_t i = 0;; ++i) {
            if (i == chars.size()) {
                if (decoded == text.size()) break;
                decoded = decode_utf8(text, decoded, chars, chars.size() + kStep);
            }
            if (chars[i] == U'\n' && ++newlines == line - 1) {
                line_start = i + 1;
                break;
            }
        }
    }
    if (limit != 0) decode_utf8(text, decoded, chars, line_start + column + limit + 1);
    const std::size_t split = std::min(chars.size(), line_start + column);

    // Before: scanned backwards from the failure point, kept from where the scan stopped.
    const std::size_t back = limit == 0 ? split : std::min(split, limit + 1);
    Chars reversed(chars.rend() - static_cast<std::ptrdiff_t>(split),
                   chars.rend() - static_cast<std::ptrdiff_t>(split - back));
    std::size_t before_from = 0;
    if (auto stop = BoundaryScan(Direction::Backward, container).run(reversed)) before_from = split - 1 - *stop;

    // After: scanned forwards, kept up to (not including) where the scan stopped.
    Chars after(chars.begin() + static_cast<std::ptrdiff_t>(split), chars.end());
    std::size_t after_to = after.size();
    if (auto stop = BoundaryScan(Direction::Forward, container).run(after); stop && *stop > 0) after_to = *stop;

    auto before_begin = chars.begin() + static_cast<std::ptrdiff_t>(before_from);
    auto before_end = chars.begin() + static_cast<std::ptrdiff_t>(split);
    std::string out;
    if (limit != 0 && static_cast<std::size_t>(before_end - before_begin) > limit) {
        out = "... " + encode_utf8(before_end - static_cast<std::ptrdiff_t>(limit + 1), before_end);
    } else {
        out = encode_utf8(before_begin, before_end);
    }
    out += "<~~ ";
    if (limit != 0 && after_to > limit) {
        out += encode_utf8(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(limit)) + " ...";
    } else {
        out += encode_utf8(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(after_to));
    }
    return out;
}

std::string get_json_context(const serde::JsonError& error, std::string_view text, std::size_t limit) {
    return json_context_at(error.line, error.column, text, limit);
}

}  // namespace tarnel
