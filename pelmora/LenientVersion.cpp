// Lenient reading of library versions ("1.2", "v1.0.0.Final", "2.0.0-beta9")
// and their order: semantic-version precedence with build metadata as the
// final tie-break.

#include <cstdint>
#include <string>
#include <vector>

#include "pelmora/GradleCoordinates.hpp"

namespace pelmora {
namespace {

// Numbers that are absent stay 0, so "1.2" equals "1.2.0". `build` also takes the fourth and later
// numbers and the release words, which makes them count only as a tie-break.
struct LenientVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;
    std::vector<std::string> build;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_numeric(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool parse_u64(std::string_view digits, std::uint64_t& out) {
    out = 0;
    for (char c : digits) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying that out * 10 + d still fits, so the value cannot wrap around.
        if (out > (UINT64_MAX - d) / 10) return false;
        out = out * 10 + d;
    }
    return true;
}

// Splits at '.', drops empty identifiers; `trim_zeros` strips leading zeros of numeric ones.
void push_identifiers(std::vector<std::string>& out, std::string_view text, bool trim_zeros) {
    // "<=" lets an empty text or one ending in a dot run one last pass, which finds an empty
    // identifier and stops. With trimming, "00.rc..7" gives "0", "rc" and "7".
    for (std::size_t start = 0; start <= text.size();) {
        auto dot = text.find('.', start);
        std::string_view id = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!id.empty()) {
            if (trim_zeros && is_numeric(id)) {
                auto nz = id.find_first_not_of('0');
                id = nz == std::string_view::npos ? std::string_view("0") : id.substr(nz);
            }
            out.emplace_back(id);
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
}

bool valid_tail_chars(std::string_view s) {
    for (char c : s)
        if (!is_letter(c) && !is_digit(c) && c != '.' && c != '-') return false;
    return true;
}

// Reads from left to right: optional "v", dotted numbers, pre-release part, then build metadata
// after `+`. `i` marks the first character not yet used. Any text that does not fit gives nullopt
// instead of a partial version.
std::optional<LenientVersion> read_version(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && is_blank(text[b])) ++b;
    while (e > b && is_blank(text[e - 1])) --e;
    std::string_view s = text.substr(b, e - b);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (is_blank(c)) return std::nullopt;  // a blank ends the version; only blanks may follow
    std::size_t i = 0;
    if (s[0] == 'v' || s[0] == 'V') ++i;
    auto digits_from = [&](std::size_t at) {
        std::size_t j = at;
        while (j < s.size() && is_digit(s[j])) ++j;
        return j;
    };
    LenientVersion v;
    std::size_t j = digits_from(i);
    if (j == i || !parse_u64(s.substr(i, j - i), v.major)) return std::nullopt;
    i = j;
    // A letter straight after the first number is refused, so "1a" is unreadable while "1.2a" is
    // not.
    if (i < s.size() && is_letter(s[i])) return std::nullopt;

    std::size_t numbers = 1;
    std::optional<std::size_t> pre_start;
    while (i < s.size() && s[i] == '.') {
        ++i;
        if (i == s.size()) return std::nullopt;
        if (is_letter(s[i])) {
            pre_start = i;
            break;
        }
        j = digits_from(i);
        if (j == i) return std::nullopt;
        // A number that runs into letters belongs to the pre-release part as a whole: "1.8beta"
        // has the pre-release "8beta" and its minor number stays 0.
        if (j < s.size() && is_letter(s[j])) {
            pre_start = i;
            break;
        }
        std::uint64_t n = 0;
        if (!parse_u64(s.substr(i, j - i), n)) return std::nullopt;
        if (numbers == 1) v.minor = n;
        else if (numbers == 2) v.patch = n;
        else v.build.emplace_back(s.substr(i, j - i));
        ++numbers;
        i = j;
    }
    // After the numbers only `-` or `+` may follow; `+` is left for the build step below.
    if (!pre_start && i < s.size()) {
        if (s[i] == '-') {
            ++i;
            if (i == s.size()) return std::nullopt;
            pre_start = i;
        } else if (s[i] != '+') {
            return std::nullopt;
        }
    }
    if (pre_start) {
        std::size_t end = s.find('+', *pre_start);
        std::string_view pre = s.substr(*pre_start, end == std::string_view::npos ? std::string_view::npos
                                                                                 : end - *pre_start);
        if (!valid_tail_chars(pre)) return std::nullopt;
        // These words mark a finished release, so they go to the build list: "1.0.0.Final" ranks
        // above "1.0.0" and not below it as a pre-release would. "r" counts only in lower case,
        // and build metadata after such a word makes the version unreadable.
        if (equals_ignore_case(pre, "final") || equals_ignore_case(pre, "release") || pre == "r") {
            if (end != std::string_view::npos) return std::nullopt;
            v.build.emplace_back(pre);
        } else {
            push_identifiers(v.pre, pre, true);
        }
        i = end == std::string_view::npos ? s.size() : end;
    }
    if (i < s.size()) {  // s[i] == '+'
        ++i;
        if (i == s.size()) return std::nullopt;
        std::string_view build = s.substr(i);
        if (auto plus = build.find('+'); plus != std::string_view::npos) {
            // In "1.0+a+b" the "a" must still be valid although it is dropped; the text after the
            // second `+` is not checked.
            if (!valid_tail_chars(build.substr(0, plus))) return std::nullopt;
            build = {};  // a second '+' drops this build metadata and the rest
        }
        if (!valid_tail_chars(build)) return std::nullopt;
        // Leading zeros stay, because the comparison of build lists uses them as a tie-break.
        push_identifiers(v.build, build, false);
    }
    return v;
}

// Compares digit strings of any length without converting them. Once leading zeros are gone the
// longer one is larger, and equal lengths compare as text: "10" is above "9". A zero becomes the
// empty string, so "0" and "00" are equal.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    auto strip = [](std::string_view s) {
        auto nz = s.find_first_not_of('0');
        return nz == std::string_view::npos ? std::string_view() : s.substr(nz);
    };
    std::string_view x = strip(a), y = strip(b);
    if (x.size() != y.size()) return x.size() <=> y.size();
    return x.compare(y) <=> 0;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b, bool zeros_tiebreak) {
    const bool na = is_numeric(a), nb = is_numeric(b);
    if (na && nb) {
        auto c = compare_numeric(a, b);
        if (c != 0 || !zeros_tiebreak) return c;
        return a.size() <=> b.size();  // equal value: fewer leading zeros is lower
    }
    // A numeric identifier is below one with letters, so "1.0-1" comes before "1.0-alpha".
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    // Plain character order: capitals come before small letters, and "beta10" is below "beta9"
    // because '1' is below '9'.
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                   bool zeros_tiebreak) {
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k)
        if (auto c = compare_identifier(a[k], b[k], zeros_tiebreak); c != 0) return c;
    // When all shared positions are equal, the shorter list is lower: "rc" comes before "rc.1".
    return a.size() <=> b.size();
}

// The first difference decides, so the build lists matter only when the numbers and the
// pre-release parts are equal.
std::strong_ordering compare(const LenientVersion& a, const LenientVersion& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A version without a pre-release part is the higher one: "2.0.0-beta9" is below "2.0.0". This
    // has to precede the list comparison, which would put the empty list lower.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_lists(a.pre, b.pre, false); c != 0) return c;
    return compare_lists(a.build, b.build, true);
}

}  // namespace

std::optional<std::strong_ordering> compare_lenient_versions(std::string_view a, std::string_view b) {
    auto x = read_version(a);
    auto y = read_version(b);
    if (!x || !y) return std::nullopt;
    return compare(*x, *y);
}

}  // namespace pelmora
