#include "tarnel_core/text/Semver.hpp"

#include <cctype>
#include <string>

#include "tarnel_core/text/Trim.hpp"

namespace tarnel::text {
namespace {

std::optional<unsigned long long> number(std::string_view s) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    unsigned long long v = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        if (v > (~0ull - 9) / 10) return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
}

bool is_wild(std::string_view s) { return s == "*" || s == "x" || s == "X"; }

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    text = trim_ascii(text);
    Version v;
    size_t a = text.find('.');
    if (a == std::string_view::npos) return std::nullopt;
    size_t b = text.find('.', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    auto ma = number(text.substr(0, a)), mi = number(text.substr(a + 1, b - a - 1)), pa = number(text.substr(b + 1));
    if (!ma || !mi || !pa) return std::nullopt;
    return Version{*ma, *mi, *pa};
}

bool VersionReq::Comparator::matches(const Version& v) const {
    const Version lo{major, minor.value_or(0), patch.value_or(0)};
    switch (op) {
        case Op::Wildcard: return true;
        case Op::Exact:
            if (v.major != major) return false;
            if (minor && v.minor != *minor) return false;
            return !patch || v.patch == *patch;
        case Op::Greater:
            if (!minor) return v.major > major;
            if (!patch) return v.major > major || (v.major == major && v.minor > *minor);
            return v > lo;
        case Op::GreaterEq: return v >= lo;
        case Op::Less: return v < lo;
        case Op::LessEq:
            if (!minor) return v.major <= major;
            if (!patch) return v.major < major || (v.major == major && v.minor <= *minor);
            return v <= lo;
        case Op::Tilde:
            if (v.major != major) return false;
            if (!minor) return true;
            return v.minor == *minor && v.patch >= patch.value_or(0);
        case Op::Caret:
            if (v.major != major) return false;
            if (!minor) return true;
            if (!patch) return major > 0 ? v.minor >= *minor : v.minor == *minor;
            if (major > 0) return v >= lo;
            if (*minor > 0) return v.minor == *minor && v.patch >= *patch;
            return v.minor == 0 && v.patch == *patch;
    }
    return false;
}

std::optional<VersionReq> VersionReq::parse(std::string_view text) {
    VersionReq req;
    text = trim_ascii(text);
    if (text.empty()) return std::nullopt;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string_view part = trim_ascii(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (part.empty()) return std::nullopt;
        Comparator c{Op::Caret, 0, std::nullopt, std::nullopt};
        if (part.starts_with(">=")) c.op = Op::GreaterEq, part.remove_prefix(2);
        else if (part.starts_with("<=")) c.op = Op::LessEq, part.remove_prefix(2);
        else if (part.starts_with(">")) c.op = Op::Greater, part.remove_prefix(1);
        else if (part.starts_with("<")) c.op = Op::Less, part.remove_prefix(1);
        else if (part.starts_with("=")) c.op = Op::Exact, part.remove_prefix(1);
        else if (part.starts_with("~")) c.op = Op::Tilde, part.remove_prefix(1);
        else if (part.starts_with("^")) c.op = Op::Caret, part.remove_prefix(1);
        part = trim_ascii(part);
        const bool bare_op = c.op == Op::Caret;
        std::vector<std::string_view> pieces;
        size_t p = 0;
        for (;;) {
            size_t dot = part.find('.', p);
            pieces.push_back(part.substr(p, dot == std::string_view::npos ? std::string_view::npos : dot - p));
            if (dot == std::string_view::npos) break;
            p = dot + 1;
        }
        if (pieces.size() > 3) return std::nullopt;
        if (is_wild(pieces[0])) {
            if (pieces.size() > 1 || !bare_op) return std::nullopt;
            c.op = Op::Wildcard;
        } else {
            auto ma = number(pieces[0]);
            if (!ma) return std::nullopt;
            c.major = *ma;
            bool wild = false;
            for (size_t i = 1; i < pieces.size(); ++i) {
                if (is_wild(pieces[i])) {
                    wild = true;
                    continue;
                }
                if (wild) return std::nullopt;
                auto n = number(pieces[i]);
                if (!n) return std::nullopt;
                (i == 1 ? c.minor : c.patch) = *n;
            }
            if (wild && bare_op) c.op = Op::Exact;  // 1.* and 1.2.* mean =1 and =1.2
        }
        req.comparators_.push_back(c);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return req;
}

bool VersionReq::matches(const Version& v) const {
    for (const auto& c : comparators_)
        if (!c.matches(v)) return false;
    return true;
}

}  // namespace tarnel::text
