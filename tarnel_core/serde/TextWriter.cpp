/*
 * Builds JSON text in one string as the encoder calls arrive, with a stack of open containers that
 * decides on commas and line breaks. Every value passes through before_value, which places
 * separators in arrays; in objects key() does this instead, so each member needs its key() before
 * its value. Each begin call must be matched by its end call, since closing pops the stack. The
 * nlohmann dialect differs only in how floats and raw JSON values are written.
 */
#include "tarnel_core/serde/TextWriter.hpp"

#include "tarnel_core/Json.hpp"
#include "tarnel_core/serde/CompactJson.hpp"
#include "tarnel_core/serde/Format.hpp"
#include "tarnel_core/serde/JsonBuilder.hpp"

#include <charconv>
#include <cmath>

namespace tarnel::serde {

void TextWriter::newline_indent(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

void TextWriter::before_value() {
    if (levels_.empty() || levels_.back().object) return;  // top level, or after a key
    Level& l = levels_.back();
    if (l.count++ > 0) out_ += ',';
    // The open levels give the depth: an element of a top-level array is indented by two blanks.
    if (pretty_) newline_indent(levels_.size());
}

void TextWriter::open(char c) {
    before_value();
    out_ += c;
    levels_.push_back(Level{0, c == '{'});
}

void TextWriter::close(char c) {
    const bool had_members = levels_.back().count > 0;
    // Popped before the line break, so that the closing bracket lines up with the line that opened
    // the container. An empty container gets no break and stays [] or {}.
    levels_.pop_back();
    if (pretty_ && had_members) newline_indent(levels_.size());
    out_ += c;
}

// Must be called with an object open, as it reads the innermost level.
void TextWriter::key(std::string_view k) {
    Level& l = levels_.back();
    if (l.count++ > 0) out_ += ',';
    if (pretty_) newline_indent(levels_.size());
    append_json_string(out_, k);
    out_ += pretty_ ? ": " : ":";
}

void TextWriter::write_null() {
    before_value();
    out_ += "null";
}

void TextWriter::write_bool(bool v) {
    before_value();
    out_ += v ? "true" : "false";
}

void TextWriter::write_i64(std::int64_t v) {
    before_value();
    // Enough for the longest value, the lowest i64, with 20 characters.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void TextWriter::write_u64(std::uint64_t v) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void TextWriter::write_f64(double v) {
    before_value();
    // JSON has no NaN or infinity, so they become null in both dialects.
    if (!std::isfinite(v)) out_ += "null";
    else if (nlohmann_) out_ += Json(v).dump();
    else out_ += format_f64(v);
}

void TextWriter::write_string(std::string_view v) {
    before_value();
    append_json_string(out_, v);
}

void TextWriter::write_json(const Json& v) {
    if (nlohmann_) {
        // The copy JsonBuilder keeps (strings made well-formed, non-finite
        // numbers null), in nlohmann's text.
        Json kept;
        JsonBuilder(kept).write_json(v);
        // The text is appended directly, past the write functions, so the separator has to be
        // placed here.
        before_value();
        out_ += compact_json(kept);
        return;
    }
    // Walks the tree through the writer's own calls, so nested values get the same separators and
    // indentation as ones written directly.
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded: write_null(); break;
        case Json::value_t::boolean: write_bool(v.get<bool>()); break;
        case Json::value_t::number_integer: write_i64(v.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: write_u64(v.get<std::uint64_t>()); break;
        case Json::value_t::number_float: write_f64(v.get<double>()); break;
        case Json::value_t::string: write_string(v.get_ref<const std::string&>()); break;
        // JSON has no binary type; the bytes become an array of numbers from 0 to 255.
        case Json::value_t::binary: {
            begin_array();
            for (auto byte : v.get_binary()) write_u64(byte);
            end_array();
            break;
        }
        case Json::value_t::array:
            begin_array();
            for (const auto& e : v) write_json(e);
            end_array();
            break;
        case Json::value_t::object:
            begin_object();
            for (const auto& [k, e] : v.items()) {
                key(k);
                write_json(e);
            }
            end_object();
            break;
    }
}

}  // namespace tarnel::serde
