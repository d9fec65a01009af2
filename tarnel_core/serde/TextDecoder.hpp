#pragma once
// Decoder over JSON text: strict RFC 8259, serde_json's messages and positions
// (1-based line; column = bytes of the line consumed when the error was found).

#include "tarnel_core/serde/Decoder.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::serde {

struct JsonStep;

class TextDecoder final : public Decoder {
public:
    TextDecoder(std::string_view text, DeError& err) : Decoder(err), s_(text) {}

    bool read_bool(bool& out) override;
    bool read_i64(const IntSpec& spec, std::int64_t& out) override;
    bool read_u64(const IntSpec& spec, std::uint64_t& out) override;
    bool read_f64(std::string_view expected, double& out) override;
    bool read_string(std::string_view expected, FnRef<bool(std::string&)> visit) override;
    bool read_unit(std::string_view expected) override;
    bool read_option(bool& present, FnRef<bool(Decoder&)> some) override;
    bool read_seq(std::string_view expected, FnRef<bool(SeqAccess&)> visit) override;
    bool read_map(std::string_view expected, FnRef<bool(MapAccess&)> visit) override;
    bool read_struct(std::string_view expected, FnRef<bool(MapAccess&)> map,
                     FnRef<bool(SeqAccess&)> seq) override;
    bool read_enum(std::string_view expected, EnumVisitor& visitor) override;
    bool read_json(Json& out) override;
    bool skip() override;

    // Only whitespace may remain.
    bool end();
    // Positions a pending data error at the current place.
    bool fix(bool ok);
    // Lists the repeated keys of the objects that read_json builds, each as the
    // way from the root to the repeated member.
    void note_repeats(std::vector<std::vector<JsonStep>>& out) { repeats_ = &out; }

    // Parser pieces used by the access objects.
    enum class Code {
        EofWhileParsingList,
        EofWhileParsingObject,
        EofWhileParsingString,
        EofWhileParsingValue,
        ExpectedColon,
        ExpectedListCommaOrEnd,
        ExpectedObjectCommaOrEnd,
        ExpectedSomeIdent,
        ExpectedSomeValue,
        InvalidEscape,
        InvalidNumber,
        NumberOutOfRange,
        InvalidUnicodeCodePoint,
        ControlCharacterWhileParsingString,
        KeyMustBeAString,
        LoneLeadingSurrogateInHexEscape,
        TrailingComma,
        TrailingCharacters,
        UnexpectedEndOfHexEscape,
        RecursionLimitExceeded,
    };
    int parse_ws();
    void eat() { ++i_; }
    bool error(Code c) { return error_at(i_, c); }
    bool peek_error(Code c) { return error_at(std::min(s_.size(), i_ + 1), c); }
    bool parse_str(std::string& out);  // after the opening quote
    bool parse_object_colon();

private:
    struct Number {
        enum Kind { U64, I64, F64 } kind = U64;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double f = 0;
    };

    int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
    int next_char() { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_++]) : -1; }
    bool error_at(std::size_t index, Code c);
    bool parse_ident(std::string_view rest);
    bool parse_number_token(bool positive, std::size_t start, Number& out);
    bool parse_integer(bool positive, std::size_t start, Number& out);
    bool parse_escape(std::string& out);
    bool decode_hex_escape(std::uint16_t& out);
    bool parse_unicode_escape(std::string& out);
    bool peek_invalid_type(std::string_view expected);
    bool read_number(std::string_view expected, Number& out, bool& is_number);
    bool enter();
    void leave() { ++depth_; }
    bool end_seq();
    bool end_map();
    // Runs an end_seq/end_map whose error must not replace an earlier one.
    template <class F>
    void quietly(F&& f);
    bool parse_value(Json* out);
    void note_repeat(const std::string& key);

    // The way to the value being read, kept only while noting repeats.
    struct Step {
        const std::string* key;  // null for an element
        std::size_t index;
    };

    std::string_view s_;
    std::size_t i_ = 0;
    int depth_ = 128;
    std::string scratch_;
    std::vector<Step> path_;
    std::vector<std::vector<JsonStep>>* repeats_ = nullptr;

    friend class TextSeq;
    friend class TextMap;
};

}  // namespace tarnel::serde
