#include "tarnel_core/text/Url.hpp"

#include <algorithm>
#include <cctype>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <boost/url/src.hpp>  // the compiled part of Boost.URL, once for the whole program

namespace tarnel::text {

std::optional<UrlParts> parse_url(std::string_view url) {
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed) return std::nullopt;
    UrlParts out;
    out.scheme = std::string(parsed->scheme());
    if (parsed->has_authority()) {
        std::string host = parsed->host();
        std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
        out.host = std::move(host);
    }
    out.path = std::string(parsed->encoded_path());
    return out;
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
    auto b = boost::urls::parse_uri(base);
    auto ref = boost::urls::parse_uri_reference(reference);
    if (!b || !ref) return std::nullopt;
    boost::urls::url out(*b);
    if (!out.resolve(*ref)) return std::nullopt;
    out.remove_fragment();
    return std::string(out.buffer());
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_encode(std::string_view text, std::string_view also_kept) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("-._~").find(static_cast<char>(c)) != std::string_view::npos ||
                          also_kept.find(static_cast<char>(c)) != std::string_view::npos;
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {

std::string decode_escapes(std::string_view s, bool plus_is_space) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (plus_is_space && s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::string form_encode_component(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum || c == '-' || c == '.' || c == '_' || c == '*') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}

std::string form_encode(const FormFields& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        if (!out.empty()) out += '&';
        out += form_encode_component(k);
        out += '=';
        out += form_encode_component(v);
    }
    return out;
}

std::string form_decode(std::string_view s) { return decode_escapes(s, true); }

std::string percent_decode(std::string_view s) { return decode_escapes(s, false); }

}  // namespace tarnel::text
