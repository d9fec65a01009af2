/*
 * Renders a Json value as JSON text without spaces or line breaks. compact_json starts the
 * recursive write on an empty string, and each level appends to that same string, so nested values
 * cost no temporary texts except where nlohmann_text steps in. The recursion goes as deep as the
 * value is nested.
 */
#include "tarnel_core/serde/CompactJson.hpp"

#include <charconv>

#include "tarnel_core/Json.hpp"
#include "tarnel_core/serde/Format.hpp"
#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::serde {
namespace {

// Indent -1 keeps the text on one line, and false leaves non-ASCII characters unescaped. With
// replace, ill-formed UTF-8 becomes U+FFFD; the default handler would throw.
std::string nlohmann_text(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Well-formed text takes the same escapes as nlohmann's; its replacement of
// ill-formed bytes is left to it.
void write_string(std::string& out, const std::string& s) {
    if (text::valid_utf8(s)) append_valid_json_string(out, s);
    else out += nlohmann_text(Json(s));
}

template <class Int>
void write_integer(std::string& out, Int v) {
    // The longest 64-bit results, -9223372036854775808 and 18446744073709551615, take 20
    // characters, so to_chars cannot run out of room and its error code needs no check.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void write(std::string& out, const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: out += "null"; break;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: write_integer(out, v.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: write_integer(out, v.get<std::uint64_t>()); break;
        case Json::value_t::string: write_string(out, v.get_ref<const std::string&>()); break;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ',';
                first = false;
                write(out, e);
            }
            out += ']';
            break;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                write_string(out, it.key());
                out += ':';
                write(out, it.value());
            }
            out += '}';
            break;
        }
        // Floats (nlohmann's own digits), binary values and discarded ones.
        default: out += nlohmann_text(v); break;
    }
}

}  // namespace

std::string compact_json(const Json& v) {
    std::string out;
    write(out, v);
    return out;
}

}  // namespace tarnel::serde
