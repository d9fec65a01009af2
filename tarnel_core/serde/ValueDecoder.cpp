/*
 * Walks an already parsed Json tree and answers the typed read calls of the Decoder interface from
 * it. Each read checks the kind of the current value, then fills its output or reports a failure.
 * For arrays and objects the caller's visitor gets a cursor, ValueSeq or ValueMap, which points
 * one child decoder at the members in turn, so nesting follows the call stack. The decoders of one
 * walk share a single DeError and hold pointers into the tree, which must outlive them.
 */
#include "tarnel_core/serde/ValueDecoder.hpp"

#include "tarnel_core/Json.hpp"
#include "tarnel_core/serde/Messages.hpp"

namespace tarnel::serde {
namespace {

class ValueSeq final : public SeqAccess {
public:
    // child_ starts on the array itself only because a decoder needs some value; next moves it to
    // an element before element is used.
    ValueSeq(const Json& array, DeError& err) : array_(array), child_(array, err) {}
    bool next(bool& has) override {
        has = next_ < array_.size();
        // The index advances as the element is handed out, so after two calls on a three-element
        // array remaining gives 1.
        if (has) child_.reset(array_[next_++]);
        return true;
    }
    Decoder& element() override { return child_; }
    std::size_t remaining() const { return array_.size() - next_; }

private:
    const Json& array_;
    std::size_t next_ = 0;
    ValueDecoder child_;
};

class ValueMap final : public MapAccess {
public:
    ValueMap(const Json& object, DeError& err) : it_(object.begin()), end_(object.end()), child_(object, err) {}
    bool next_key(bool& has, std::string& key) override {
        has = it_ != end_;
        if (has) {
            key = it_.key();
            // The entry is remembered before the iterator moves on, so value reads the entry whose
            // key was just given, and skipping value does not stall the walk.
            current_ = &it_.value();
            ++it_;
        }
        return true;
    }
    bool value(FnRef<bool(Decoder&)> read) override {
        // Needs a next_key that set has to true first; until then current_ is null.
        child_.reset(*current_);
        return read(child_);
    }
    bool done() const { return it_ == end_; }

private:
    Json::const_iterator it_, end_;
    const Json* current_ = nullptr;
    ValueDecoder child_;
};

}  // namespace

std::string unexpected(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded: return std::string(msg::null);
        case Json::value_t::boolean: return msg::boolean(v.get<bool>());
        case Json::value_t::number_integer: {
            const auto i = v.get<std::int64_t>();
            // A non-negative number stored as signed is described as unsigned, so 5 reads the same
            // whichever way it is stored.
            return i < 0 ? msg::signed_int(i) : msg::unsigned_int(static_cast<std::uint64_t>(i));
        }
        case Json::value_t::number_unsigned: return msg::unsigned_int(v.get<std::uint64_t>());
        case Json::value_t::number_float: return msg::floating(v.get<double>());
        case Json::value_t::string: return msg::str(v.get_ref<const std::string&>());
        case Json::value_t::array:
        case Json::value_t::binary: return std::string(msg::seq);
        case Json::value_t::object: return std::string(msg::map);
    }
    return std::string(msg::null);
}

bool ValueDecoder::invalid_type(std::string_view expected) {
    return fail(msg::invalid_type(unexpected(*v_), expected));
}

bool ValueDecoder::read_bool(bool& out) {
    if (!v_->is_boolean()) return invalid_type("a boolean");
    out = v_->get<bool>();
    return true;
}

bool ValueDecoder::read_i64(const IntSpec& spec, std::int64_t& out) {
    if (v_->is_number_float()) return invalid_type(spec.name);
    // Json may hold a non-negative integer as signed or unsigned; both take this branch, which
    // leaves only negative integers for the check against spec.min.
    if (v_->is_number_unsigned() || (v_->is_number_integer() && v_->get<std::int64_t>() >= 0)) {
        const auto u = v_->get<std::uint64_t>();
        // The bound is tested before the cast: with a max of 127, the value 200 fails here as an
        // invalid value, not as an invalid type.
        if (u > spec.max) return fail(msg::invalid_value(msg::unsigned_int(u), spec.name));
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (!v_->is_number_integer()) return invalid_type(spec.name);
    const auto i = v_->get<std::int64_t>();
    if (i < spec.min) return fail(msg::invalid_value(msg::signed_int(i), spec.name));
    out = i;
    return true;
}

bool ValueDecoder::read_u64(const IntSpec& spec, std::uint64_t& out) {
    if (v_->is_number_float()) return invalid_type(spec.name);
    if (v_->is_number_unsigned() || (v_->is_number_integer() && v_->get<std::int64_t>() >= 0)) {
        const auto u = v_->get<std::uint64_t>();
        if (u > spec.max) return fail(msg::invalid_value(msg::unsigned_int(u), spec.name));
        out = u;
        return true;
    }
    if (!v_->is_number_integer()) return invalid_type(spec.name);
    // Only negative integers get this far, and they fail whatever the spec's bounds are.
    return fail(msg::invalid_value(msg::signed_int(v_->get<std::int64_t>()), spec.name));
}

bool ValueDecoder::read_f64(std::string_view expected, double& out) {
    if (!v_->is_number()) return invalid_type(expected);
    out = v_->get<double>();
    return true;
}

bool ValueDecoder::read_string(std::string_view expected, FnRef<bool(std::string&)> visit) {
    if (!v_->is_string()) return invalid_type(expected);
    // The visitor gets a mutable copy, so it can change or move the text while the tree stays
    // intact.
    std::string s = v_->get<std::string>();
    return visit(s);
}

bool ValueDecoder::read_unit(std::string_view expected) {
    if (!v_->is_null()) return invalid_type(expected);
    return true;
}

bool ValueDecoder::read_option(bool& present, FnRef<bool(Decoder&)> some) {
    present = !v_->is_null();
    // Null ends the read without calling some; otherwise some reads the same value through this
    // same decoder, as an option has no wrapper in Json.
    return !present || some(*this);
}

bool ValueDecoder::read_seq(std::string_view expected, FnRef<bool(SeqAccess&)> visit) {
    if (!v_->is_array()) return invalid_type(expected);
    ValueSeq access(*v_, *err_);
    if (!visit(access)) return false;
    // A visitor that succeeds but stops early is still an error, and the length reported is that
    // of the whole array, not the leftover.
    if (access.remaining() != 0) return fail(msg::invalid_length(v_->size(), "fewer elements in array"));
    return true;
}

bool ValueDecoder::read_map(std::string_view expected, FnRef<bool(MapAccess&)> visit) {
    if (!v_->is_object()) return invalid_type(expected);
    ValueMap access(*v_, *err_);
    if (!visit(access)) return false;
    if (!access.done()) return fail(msg::invalid_length(v_->size(), "fewer elements in map"));
    return true;
}

bool ValueDecoder::read_struct(std::string_view expected, FnRef<bool(MapAccess&)> map,
                               FnRef<bool(SeqAccess&)> seq) {
    if (v_->is_array()) return read_seq(expected, seq);
    if (v_->is_object()) return read_map(expected, map);
    return invalid_type(expected);
}

bool ValueDecoder::read_enum(std::string_view expected, EnumVisitor& visitor) {
    std::size_t index = 0;
    if (v_->is_string()) {
        // variant sets index from the name, and unit_form runs only if that succeeded. A bare
        // string thus stands for a variant without a payload.
        return visitor.variant(*this, v_->get_ref<const std::string&>(), index) &&
               visitor.unit_form(*this, index);
    }
    if (!v_->is_object()) return invalid_type("string or map");
    if (v_->size() != 1) return fail(msg::invalid_value(msg::map, "map with a single key"));
    auto it = v_->begin();
    if (!visitor.variant(*this, it.key(), index)) return false;
    // For {"A": 5}, variant gets "A" and the payload is read from 5 by a decoder of its own,
    // leaving this one on the object.
    ValueDecoder payload(it.value(), *err_);
    return visitor.payload(payload, index);
}

bool ValueDecoder::read_json(Json& out) {
    out = *v_;
    return true;
}

bool decode_value(const Json& value, DeError& err, FnRef<bool(Decoder&)> read) {
    ValueDecoder d(value, err);
    return read(d);
}

}  // namespace tarnel::serde
