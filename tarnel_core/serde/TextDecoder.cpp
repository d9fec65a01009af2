/*
 * Decodes values directly from JSON text, with i_ as the cursor into s_, and no document tree
 * unless read_json asks for one. The read_* methods skip whitespace, look at one character, and
 * then parse the expected kind or report what was found instead. Arrays and objects are walked
 * through TextSeq and TextMap, which share the decoder's cursor and leave the closing bracket for
 * end_seq and end_map. Syntax errors are reported by position through peek_error, while data
 * errors start as a bare message that fix later places in the text. decode_text runs one read and
 * then checks that nothing follows it.
 */
#include "tarnel_core/serde/TextDecoder.hpp"

#include "tarnel_core/Json.hpp"
#include "tarnel_core/serde/JsonBuilder.hpp"
#include "tarnel_core/serde/JsonRepeats.hpp"
#include "tarnel_core/serde/Messages.hpp"


namespace tarnel::serde {
namespace {

using Code = TextDecoder::Code;

}  // namespace

// Steps through an array whose opening bracket has been consumed. Because element returns the
// decoder itself, the caller must read exactly one value after each next that sets has, or the
// following next finds the cursor in the wrong place.
class TextSeq final : public SeqAccess {
public:
    explicit TextSeq(TextDecoder& d) : d_(d) {}
    bool next(bool& has) override {
        int c = d_.parse_ws();
        // The bracket stays unread so that end_seq can consume it, whether or not the visitor
        // walked to the end.
        if (c == ']') {
            has = false;
            return true;
        }
        // A comma counts as a separator only after the first element. For [,1] the first call
        // falls through to the first_ branch and reports an element, and reading that element then
        // fails on the comma.
        if (c == ',' && !first_) {
            d_.eat();
            c = d_.parse_ws();
        } else if (c == -1) {
            return d_.peek_error(Code::EofWhileParsingList);
        } else if (first_) {
            first_ = false;
        } else {
            return d_.peek_error(Code::ExpectedListCommaOrEnd);
        }
        // Reached with a bracket only after a comma was eaten, as in [1,].
        if (c == ']') return d_.peek_error(Code::TrailingComma);
        if (c == -1) return d_.peek_error(Code::EofWhileParsingValue);
        has = true;
        return true;
    }
    Decoder& element() override { return d_; }

private:
    TextDecoder& d_;
    bool first_ = true;
};

// Steps through an object whose opening brace has been consumed. Each key from next_key must be
// followed by one call to value, which also consumes the colon. Skipping it leaves the colon in
// place, and the next next_key reports a missing comma or end.
class TextMap final : public MapAccess {
public:
    explicit TextMap(TextDecoder& d) : d_(d) {}
    bool next_key(bool& has, std::string& key) override {
        int c = d_.parse_ws();
        if (c == '}') {
            has = false;
            return true;
        }
        // As in TextSeq, a leading comma is not taken as a separator. In {,"a":1} it reaches the
        // key check below and fails with KeyMustBeAString.
        if (c == ',' && !first_) {
            d_.eat();
            c = d_.parse_ws();
        } else if (c == -1) {
            return d_.peek_error(Code::EofWhileParsingObject);
        } else if (first_) {
            first_ = false;
        } else {
            return d_.peek_error(Code::ExpectedObjectCommaOrEnd);
        }
        if (c == '"') {
            d_.eat();
            if (!d_.parse_str(key)) return false;
            has = true;
            return true;
        }
        if (c == '}') return d_.peek_error(Code::TrailingComma);
        if (c == -1) return d_.peek_error(Code::EofWhileParsingValue);
        return d_.peek_error(Code::KeyMustBeAString);
    }
    bool value(FnRef<bool(Decoder&)> read) override {
        if (!d_.parse_object_colon()) return false;
        return read(d_);
    }

private:
    TextDecoder& d_;
    bool first_ = true;
};

bool TextDecoder::fix(bool ok) {
    if (!ok && err_->line == 0) {
        std::string message = std::move(err_->message);
        error_at(i_, Code::ExpectedSomeValue);
        err_->message = std::move(message);
        err_->category = ErrorCategory::Data;
    }
    return ok;
}

// Returns the next significant character without consuming it, or -1 at the end of the text. The
// cast to unsigned char matters: where char is signed, a 0xFF byte would otherwise come back as -1
// and look like the end of input.
int TextDecoder::parse_ws() {
    while (i_ < s_.size()) {
        const char c = s_[i_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
        ++i_;
    }
    return -1;
}

// Only whitespace may remain after the top-level value.
bool TextDecoder::end() {
    if (parse_ws() != -1) return peek_error(Code::TrailingCharacters);
    return true;
}

// depth_ counts down the nesting still allowed. Starting from 3, two levels succeed and the third
// brings it to 0 and fails. A successful call is paired with leave once the container's contents
// are done.
bool TextDecoder::enter() {
    if (--depth_ == 0) return peek_error(Code::RecursionLimitExceeded);
    return true;
}

bool TextDecoder::parse_object_colon() {
    const int c = parse_ws();
    if (c == ':') {
        eat();
        return true;
    }
    if (c == -1) return peek_error(Code::EofWhileParsingObject);
    return peek_error(Code::ExpectedColon);
}

// Builds the error for a value of the wrong kind and returns false in every case. The cursor must
// be on the first character of the value. Scalars are parsed so that the message can show them,
// and a malformed one such as "nul" reports its syntax error instead. Arrays and objects are named
// without being read.
bool TextDecoder::peek_invalid_type(std::string_view expected) {
    std::string unexpected;
    switch (peek()) {
        case 'n':
            eat();
            if (!parse_ident("ull")) return false;
            unexpected = msg::null;
            break;
        case 't':
            eat();
            if (!parse_ident("rue")) return false;
            unexpected = msg::boolean(true);
            break;
        case 'f':
            eat();
            if (!parse_ident("alse")) return false;
            unexpected = msg::boolean(false);
            break;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': {
            // The start is taken before the sign is eaten, so parse_integer knows where the whole
            // literal begins.
            const std::size_t start = i_;
            const bool positive = peek() != '-';
            if (!positive) eat();
            Number n;
            if (!parse_integer(positive, start, n)) return false;
            unexpected = n.kind == Number::U64   ? msg::unsigned_int(n.u)
                         : n.kind == Number::I64 ? msg::signed_int(n.i)
                                                 : msg::floating(n.f);
            break;
        }
        case '"':
            eat();
            if (!parse_str(scratch_)) return false;
            unexpected = msg::str(scratch_);
            break;
        case '[': unexpected = msg::seq; break;
        case '{': unexpected = msg::map; break;
        default: return peek_error(Code::ExpectedSomeValue);
    }
    // fail records the message alone, and fix then places it at the cursor, which for a scalar is
    // after the parsed text.
    fail(msg::invalid_type(unexpected, expected));
    return fix(false);
}

// Common front end of the numeric reads. It accepts a literal of any numeric kind and leaves the
// range and kind checks to the caller, so out may hold an unsigned, signed or floating value.
bool TextDecoder::read_number(std::string_view expected, Number& out, bool& is_number) {
    is_number = false;
    const int c = parse_ws();
    if (c == -1) return peek_error(Code::EofWhileParsingValue);
    if (c == '-') {
        const std::size_t start = i_;
        eat();
        is_number = true;
        return parse_integer(false, start, out);
    }
    if (c >= '0' && c <= '9') {
        is_number = true;
        return parse_integer(true, i_, out);
    }
    return peek_invalid_type(expected);
}

bool TextDecoder::read_bool(bool& out) {
    const int c = parse_ws();
    if (c == -1) return peek_error(Code::EofWhileParsingValue);
    if (c == 't' || c == 'f') {
        eat();
        // The first letter decides the value before the rest of the word is checked, so out is
        // meaningful only when the call returns true.
        out = c == 't';
        return parse_ident(out ? "rue" : "alse");
    }
    return peek_invalid_type("a boolean");
}

bool TextDecoder::read_i64(const IntSpec& spec, std::int64_t& out) {
    Number n;
    bool is_number = false;
    if (!read_number(spec.name, n, is_number)) return false;
    std::string problem;
    if (n.kind == Number::F64) {
        problem = msg::invalid_type(msg::floating(n.f), spec.name);
    } else if (n.kind == Number::U64) {
        // Compared as unsigned before the cast, so a large literal cannot wrap into a negative
        // number. With a maximum of 127, the value 200 is refused here.
        if (n.u > spec.max) problem = msg::invalid_value(msg::unsigned_int(n.u), spec.name);
        else out = static_cast<std::int64_t>(n.u);
    } else {
        // Only the lower bound is tested, which relies on parse_integer using the I64 kind for
        // negative literals alone.
        if (n.i < spec.min) problem = msg::invalid_value(msg::signed_int(n.i), spec.name);
        else out = n.i;
    }
    if (!problem.empty()) return fix(fail(std::move(problem)));
    return true;
}

bool TextDecoder::read_u64(const IntSpec& spec, std::uint64_t& out) {
    Number n;
    bool is_number = false;
    if (!read_number(spec.name, n, is_number)) return false;
    std::string problem;
    // A floating value is the wrong type, while a signed one such as -5 is the right type with an
    // unusable value, hence the two different messages.
    if (n.kind == Number::F64) problem = msg::invalid_type(msg::floating(n.f), spec.name);
    else if (n.kind == Number::I64) problem = msg::invalid_value(msg::signed_int(n.i), spec.name);
    else if (n.u > spec.max) problem = msg::invalid_value(msg::unsigned_int(n.u), spec.name);
    else out = n.u;
    if (!problem.empty()) return fix(fail(std::move(problem)));
    return true;
}

bool TextDecoder::read_f64(std::string_view expected, double& out) {
    Number n;
    bool is_number = false;
    if (!read_number(expected, n, is_number)) return false;
    // Integer literals are accepted and converted. Above 2^53 this can round: 9007199254740993
    // becomes 9007199254740992.
    out = n.kind == Number::U64   ? static_cast<double>(n.u)
          : n.kind == Number::I64 ? static_cast<double>(n.i)
                                  : n.f;
    return true;
}

bool TextDecoder::read_string(std::string_view expected, FnRef<bool(std::string&)> visit) {
    const int c = parse_ws();
    if (c == -1) return peek_error(Code::EofWhileParsingValue);
    if (c != '"') return peek_invalid_type(expected);
    eat();
    // A local string rather than scratch_, because the visitor may use the decoder again and
    // scratch_ is overwritten by other parses.
    std::string s;
    if (!parse_str(s)) return false;
    // The visitor's own failure, such as an unknown variant name, has no position yet and receives
    // one here.
    return fix(visit(s));
}

bool TextDecoder::read_unit(std::string_view expected) {
    const int c = parse_ws();
    if (c == -1) return peek_error(Code::EofWhileParsingValue);
    if (c != 'n') return peek_invalid_type(expected);
    eat();
    return parse_ident("ull");
}

bool TextDecoder::read_option(bool& present, FnRef<bool(Decoder&)> some) {
    // An n can only begin null, so one character settles the choice. Everything else, including
    // the end of the text, goes to some, which reports its own errors.
    if (parse_ws() == 'n') {
        eat();
        present = false;
        return parse_ident("ull");
    }
    present = true;
    return some(*this);
}

// Closes an array after its visitor returns. It also catches a visitor that stopped early: if two
// elements of [1,2,3] were read, the comma is found here and gives TrailingCharacters, while
// [1,2,] gives TrailingComma.
bool TextDecoder::end_seq() {
    const int c = parse_ws();
    if (c == ']') {
        eat();
        return true;
    }
    if (c == ',') {
        eat();
        return peek_error(parse_ws() == ']' ? Code::TrailingComma : Code::TrailingCharacters);
    }
    if (c == -1) return peek_error(Code::EofWhileParsingList);
    return peek_error(Code::TrailingCharacters);
}

bool TextDecoder::end_map() {
    const int c = parse_ws();
    if (c == '}') {
        eat();
        return true;
    }
    if (c == ',') return peek_error(Code::TrailingComma);
    if (c == -1) return peek_error(Code::EofWhileParsingObject);
    return peek_error(Code::TrailingCharacters);
}

// Runs f with errors diverted to a throwaway slot, so that tidying up after a failure cannot
// replace the error that caused it.
template <class F>
void TextDecoder::quietly(F&& f) {
    DeError* saved = err_;
    DeError scratch;
    err_ = &scratch;
    f();
    err_ = saved;
}

// Opens the array, lets visit walk it, and closes it. The depth is released before the result is
// examined, so success and failure of the visitor both restore it.
bool TextDecoder::read_seq(std::string_view expected, FnRef<bool(SeqAccess&)> visit) {
    const int c = parse_ws();
    if (c == -1) return peek_error(Code::EofWhileParsingValue);
    if (c != '[') return peek_invalid_type(expected);
    if (!enter()) return false;
    eat();
    TextSeq access(*this);
    bool ok = visit(access);
    leave();
    if (ok) ok = end_seq();
    else quietly([&] { end_seq(); });
    return fix(ok);
}

bool TextDecoder::read_map(std::string_view expected, FnRef<bool(MapAccess&)> visit) {
    const int c = parse_ws();
    if (c == -1) return peek_error(Code::EofWhileParsingValue);
    if (c != '{') return peek_invalid_type(expected);
    if (!enter()) return false;
    eat();
    TextMap access(*this);
    bool ok = visit(access);
    leave();
    // After a failed visit the brace is still consumed if the cursor is on it, because fix takes
    // the position from the cursor. A missing field noticed at the end of {} is therefore placed
    // after the closing brace.
    if (ok) ok = end_map();
    else quietly([&] { end_map(); });
    return fix(ok);
}

// A struct may be written as an object or as an array of its fields, and the first character picks
// the visitor.
bool TextDecoder::read_struct(std::string_view expected, FnRef<bool(MapAccess&)> map,
                              FnRef<bool(SeqAccess&)> seq) {
    const int c = parse_ws();
    if (c == -1) return peek_error(Code::EofWhileParsingValue);
    if (c == '[') return read_seq(expected, seq);
    if (c == '{') return read_map(expected, map);
    return peek_invalid_type(expected);
}

// Reads "Name" or {"Name": payload}. In both forms read_name must succeed first, since it sets the
// index that unit_form and payload depend on. A failure from those two that has no position yet
// leaves as it is, and an enclosing fix places it, at the latest the one in decode_text.
bool TextDecoder::read_enum(std::string_view expected, EnumVisitor& visitor) {
    const int c = parse_ws();
    std::size_t index = 0;
    auto read_name = [&] {
        return read_string("variant identifier",
                           [&](std::string& name) { return visitor.variant(*this, name, index); });
    };
    if (c == '"') return read_name() && visitor.unit_form(*this, index);
    if (c == -1) return peek_error(Code::EofWhileParsingValue);
    if (c != '{') return peek_error(Code::ExpectedSomeValue);
    if (!enter()) return false;
    eat();
    const bool ok = read_name() && parse_object_colon() && visitor.payload(*this, index);
    leave();
    if (!ok) return false;
    // The object must hold exactly one member, so a comma here is an error like any other
    // character.
    const int close = parse_ws();
    if (close == '}') {
        eat();
        return true;
    }
    return error(close == -1 ? Code::EofWhileParsingObject : Code::ExpectedSomeValue);
}

// Parses one value of any kind, recursing for nested ones. A null out means check and discard: the
// same grammar applies, but no tree is built and no repeated keys are noted. On failure *out may
// be partly filled.
bool TextDecoder::parse_value(Json* out) {
    const int c = parse_ws();
    switch (c) {
        case -1: return peek_error(Code::EofWhileParsingValue);
        case 'n':
            eat();
            if (out) *out = nullptr;
            return parse_ident("ull");
        case 't':
        case 'f':
            eat();
            if (out) *out = c == 't';
            return parse_ident(c == 't' ? "rue" : "alse");
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': {
            const std::size_t start = i_;
            if (c == '-') eat();
            Number n;
            if (!parse_integer(c != '-', start, n)) return false;
            if (out) {
                if (n.kind == Number::U64) *out = n.u;
                else if (n.kind == Number::I64) *out = n.i;
                else *out = n.f;
            }
            return true;
        }
        case '"':
            eat();
            if (!parse_str(scratch_)) return false;
            if (out) *out = scratch_;
            return true;
        case '[': {
            if (!enter()) return false;
            eat();
            if (out) *out = Json::array();
            TextSeq access(*this);
            for (std::size_t n = 0;; ++n) {
                bool has = false;
                if (!access.next(has)) return false;
                if (!has) break;
                // path_ records where the parser currently is, and is kept only while repeated
                // keys are being collected. The entry is removed once the element is done.
                if (repeats_) path_.push_back({nullptr, n});
                if (out) {
                    // The element is appended empty and then parsed in place. The address stays
                    // valid because nothing else is added to this array until the recursive call
                    // returns.
                    out->push_back(Json());
                    if (!parse_value(&out->back())) return false;
                } else if (!parse_value(nullptr)) {
                    return false;
                }
                if (repeats_) path_.pop_back();
            }
            leave();
            return end_seq();
        }
        case '{': {
            if (!enter()) return false;
            eat();
            std::vector<std::pair<std::string, Json>> members;
            TextMap access(*this);
            std::string key;
            for (;;) {
                bool has = false;
                if (!access.next_key(has, key)) return false;
                if (!has) break;
                Json value;
                // The path keeps a pointer to key, not its text. The entry must therefore be
                // popped before key is moved into members below.
                if (repeats_) path_.push_back({&key, 0});
                if (!access.value([&](Decoder&) { return parse_value(out ? &value : nullptr); })) return false;
                if (repeats_) path_.pop_back();
                if (out) members.emplace_back(std::move(key), std::move(value));
            }
            leave();
            if (out && repeats_) {
                std::vector<std::string> repeated;
                *out = object_from(std::move(members), repeated);
                // The entries for this object's own members are gone by now, so path_ leads to the
                // object itself and note_repeat adds the key.
                for (const auto& k : repeated) note_repeat(k);
            } else if (out) {
                *out = object_from(std::move(members));
            }
            return end_map();
        }
        default: return peek_error(Code::ExpectedSomeValue);
    }
}

// Records the full path of a repeated key. For {"a":[{"b":1,"b":2}]} path_ holds key a and index
// 0, and the stored path is a, 0, b. Must be called only when repeats_ is set.
void TextDecoder::note_repeat(const std::string& key) {
    JsonPath at;
    at.reserve(path_.size() + 1);
    for (const Step& step : path_) {
        // A step with a null key pointer is an array position; the last field of JsonStep marks
        // that case.
        if (step.key) at.push_back(JsonStep{*step.key, 0, false});
        else at.push_back(JsonStep{{}, step.index, true});
    }
    at.push_back(JsonStep{key, 0, false});
    repeats_->push_back(std::move(at));
}

bool TextDecoder::read_json(Json& out) { return parse_value(&out); }
bool TextDecoder::skip() { return parse_value(nullptr); }

// Entry point for a whole text. The outer fix places a data error that no inner read has placed,
// and the end check then turns input such as "1 2" into a failure even though its first value was
// read successfully.
bool decode_text(std::string_view text, DeError& err, FnRef<bool(Decoder&)> read) {
    TextDecoder d(text, err);
    if (!d.fix(read(d))) return false;
    return d.end();
}

}  // namespace tarnel::serde
