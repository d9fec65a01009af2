/*
 * Decodes a URL query string through the Decoder interface, so that a record's ordinary struct
 * decoding works on it. decode_query hands the reader a QueryDecoder, which accepts a struct or a
 * map and splits the text into form fields. FieldsAccess walks those fields in order and wraps
 * each value in a FieldDecoder, which parses the text as the type the reader asks for. The
 * decoders share one DeError, where a failure leaves its message.
 */
#include "tarnel_core/serde/Query.hpp"

#include <charconv>

#include "tarnel_core/text/Url.hpp"

namespace tarnel::serde {
namespace {

constexpr std::string_view kOnlyRecords = "a query string holds a record of plain values";

bool too_large(Decoder& d) { return d.fail("number too large to fit in target type"); }
bool too_small(Decoder& d) { return d.fail("number too small to fit in target type"); }

// Rust's integer parse: an optional sign (a minus only for signed types), then
// at least one decimal digit; a magnitude beyond 64 bits fails here.
bool parse_integer(Decoder& d, std::string_view text, bool is_signed, bool& negative, std::uint64_t& magnitude) {
    // Empty text has its own message, while a sign with no digits after it is an invalid digit.
    if (text.empty()) return d.fail("cannot parse integer from empty string");
    negative = is_signed && text.front() == '-';
    // A minus on an unsigned type is left in place, so the digit test below rejects "-5" as an
    // invalid digit, not as too small. Only one sign is removed, so "+-5" fails there too.
    if (text.front() == '+' || negative) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return d.fail("invalid digit found in string");
    // With only digits left, the one possible failure is a magnitude above 64 bits; the sign
    // decides which way it overflowed. The narrower range of the target type is left to the
    // callers.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec == std::errc::result_out_of_range) return negative ? too_small(d) : too_large(d);
    return true;
}

// One member's text.
class FieldDecoder final : public Decoder {
public:
    FieldDecoder(std::string text, DeError& err) : Decoder(err), text_(std::move(text)) {}

    bool read_bool(bool& out) override {
        if (text_ == "true") out = true;
        else if (text_ == "false") out = false;
        else return fail("provided string was not `true` or `false`");
        return true;
    }
    bool read_i64(const IntSpec& spec, std::int64_t& out) override {
        bool negative = false;
        std::uint64_t magnitude = 0;
        if (!parse_integer(*this, text_, spec.is_signed, negative, magnitude)) return false;
        // The magnitude is unsigned, so each sign has its own limit: for an 8-bit signed type 127
        // passes and 128 fails here, while "-128" passes below.
        if (!negative) {
            if (magnitude > spec.max) return too_large(*this);
            out = static_cast<std::int64_t>(magnitude);
            return true;
        }
        // |min| of a signed type, in unsigned arithmetic.
        const std::uint64_t limit = std::uint64_t{0} - static_cast<std::uint64_t>(spec.min);
        if (magnitude > limit) return too_small(*this);
        // Negating in unsigned arithmetic avoids signed overflow at the lowest 64-bit value. For
        // min -128 the limit is 128, and "-128" becomes 2^64 - 128, which converts to -128.
        out = static_cast<std::int64_t>(std::uint64_t{0} - magnitude);
        return true;
    }
    bool read_u64(const IntSpec& spec, std::uint64_t& out) override {
        bool negative = false;
        std::uint64_t magnitude = 0;
        if (!parse_integer(*this, text_, false, negative, magnitude)) return false;
        if (magnitude > spec.max) return too_large(*this);
        out = magnitude;
        return true;
    }
    bool read_f64(std::string_view, double& out) override {
        const auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), out);
        // The whole text must be used up: "1.5x" parses as 1.5 but stops at the x, so it fails.
        if (text_.empty() || ec != std::errc() || end != text_.data() + text_.size())
            return fail("invalid float literal");
        return true;
    }
    bool read_string(std::string_view, FnRef<bool(std::string&)> visit) override {
        // The visitor takes a mutable string, so it gets a copy and text_ keeps its value.
        std::string copy = text_;
        return visit(copy);
    }
    bool read_unit(std::string_view) override { return fail(std::string(kOnlyRecords)); }
    // A key that is there counts as present even when its text is empty, so "rev=" for an optional
    // integer fails on the empty string. A key left out never gets here; decode_struct sets that
    // member to none.
    bool read_option(bool& present, FnRef<bool(Decoder&)> some) override {
        present = true;
        return some(*this);
    }
    bool read_seq(std::string_view, FnRef<bool(SeqAccess&)>) override { return fail(std::string(kOnlyRecords)); }
    bool read_map(std::string_view, FnRef<bool(MapAccess&)>) override { return fail(std::string(kOnlyRecords)); }
    bool read_struct(std::string_view, FnRef<bool(MapAccess&)>, FnRef<bool(SeqAccess&)>) override {
        return fail(std::string(kOnlyRecords));
    }
    // The text can only name an enumerator, so after the visitor has found its index just the unit
    // form is asked for; a variant with a payload has nowhere to take it from.
    bool read_enum(std::string_view, EnumVisitor& visitor) override {
        std::size_t index = 0;
        return visitor.variant(*this, text_, index) && visitor.unit_form(*this, index);
    }
    bool read_json(Json&) override { return fail(std::string(kOnlyRecords)); }
    // The text was cut out beforehand, so an ignored key leaves nothing to consume.
    bool skip() override { return true; }

private:
    std::string text_;
};

// Serves the fields one by one, repeated keys included, which lets decode_struct report a
// duplicate for "id=1&id=2".
class FieldsAccess final : public MapAccess {
public:
    FieldsAccess(text::FormFields fields, DeError& err) : fields_(std::move(fields)), err_(&err) {}

    // Looks at the next key without moving on; value() advances. A caller must therefore take the
    // value of each key, wanted or not, or it would meet the same key again.
    bool next_key(bool& has, std::string& key) override {
        has = next_ < fields_.size();
        if (has) key = fields_[next_].first;
        return true;
    }
    // The text is moved out of the list, so a field's value can be read once. The index advances
    // even when the read fails.
    bool value(FnRef<bool(Decoder&)> read) override {
        FieldDecoder field(std::move(fields_[next_++].second), *err_);
        return read(field);
    }

private:
    text::FormFields fields_;
    std::size_t next_ = 0;
    DeError* err_;
};

// The whole query string: a record only.
class QueryDecoder final : public Decoder {
public:
    QueryDecoder(std::string_view query, DeError& err) : Decoder(err), query_(query) {}

    // The form for sequences is ignored, since a query string has named members only.
    bool read_struct(std::string_view, FnRef<bool(MapAccess&)> map, FnRef<bool(SeqAccess&)>) override {
        FieldsAccess fields(text::parse_form(query_), *err_);
        return map(fields);
    }
    bool read_map(std::string_view, FnRef<bool(MapAccess&)> visit) override {
        FieldsAccess fields(text::parse_form(query_), *err_);
        return visit(fields);
    }
    bool read_bool(bool&) override { return only_records(); }
    bool read_i64(const IntSpec&, std::int64_t&) override { return only_records(); }
    bool read_u64(const IntSpec&, std::uint64_t&) override { return only_records(); }
    bool read_f64(std::string_view, double&) override { return only_records(); }
    bool read_string(std::string_view, FnRef<bool(std::string&)>) override { return only_records(); }
    bool read_unit(std::string_view) override { return only_records(); }
    bool read_option(bool&, FnRef<bool(Decoder&)>) override { return only_records(); }
    bool read_seq(std::string_view, FnRef<bool(SeqAccess&)>) override { return only_records(); }
    bool read_enum(std::string_view, EnumVisitor&) override { return only_records(); }
    bool read_json(Json&) override { return only_records(); }
    bool skip() override { return true; }

private:
    bool only_records() { return fail(std::string(kOnlyRecords)); }
    std::string_view query_;
};

}  // namespace

bool decode_query(std::string_view query, DeError& err, FnRef<bool(Decoder&)> read) {
    QueryDecoder d(query, err);
    return read(d);
}

}  // namespace tarnel::serde
