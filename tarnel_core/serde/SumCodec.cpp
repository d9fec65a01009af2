/*
 * Turns sum values into wire data and back, driven by a SumInfo table instead of templates on the
 * payload types. finish_sum completes that table from the type's config and its kind enum. Later
 * calls to decode_sum, encode_sum and debug_sum read it and branch on the tagging. Payload work
 * goes through the function entries of info.alts, which take the sum as an untyped pointer. When
 * the variant is not known before its payload arrives, the payload is buffered as Json and
 * replayed through a ValueDecoder.
 */
#include "tarnel_core/Json.hpp"
#include "tarnel_core/serde/JsonBuilder.hpp"
#include "tarnel_core/serde/Messages.hpp"
#include "tarnel_core/serde/TypeInfo.hpp"
#include "tarnel_core/serde/ValueDecoder.hpp"

namespace tarnel::serde {
namespace {

using Alt = SumInfo::Alt;

// Linear scan over the wire names, where the first match wins. The position found also indexes
// info.alts and info.cpp_names, so the three lists must stay in the same order. On failure index
// keeps its old value, and the error lists the accepted names.
bool find_variant(Decoder& d, const SumInfo& info, std::string_view name, std::size_t& index) {
    for (std::size_t i = 0; i < info.wire.size(); ++i) {
        if (info.wire[i] == name) {
            index = i;
            return true;
        }
    }
    return d.fail(msg::unknown_variant(name, info.wire));
}

// Reads the name as a string and resolves it inside the visitor, so an unknown name is reported as
// a failure of that string read.
bool read_variant(Decoder& d, const SumInfo& info, std::size_t& index) {
    return d.read_string("variant identifier",
                         [&](std::string& name) { return find_variant(d, info, name, index); });
}

// The content of variant `index` read from `d` (null for unit variants).
bool read_payload(Decoder& d, const SumInfo& info, std::size_t index, void* sum) {
    const Alt& alt = info.alts[index];
    // Data variants both parse and store through alt.decode. The rest of the function deals with
    // unit variants, whose value must be null on the wire.
    if (!alt.unit) return alt.decode(d, sum);
    const bool ok = info.tagging == Tagging::Adjacent
                        ? d.read_unit("unit variant " + info.name + "::" + info.cpp_names[index])
                        : d.read_unit("unit");
    if (!ok) return false;
    // The sum switches to the unit variant after the null has been read, so a failed read leaves
    // it untouched.
    alt.emplace(sum);
    return true;
}

// Callbacks for externally tagged input. The decoder first calls variant to turn the name into an
// index, then hands that index to unit_form for a bare string such as "Inactive", or to payload
// for an object such as {"Running": ...}. Both references are borrowed, so the visitor must not
// outlive the table or the sum.
class ExternalVisitor final : public EnumVisitor {
public:
    ExternalVisitor(const SumInfo& info, void* sum) : info_(info), sum_(sum) {}
    bool variant(Decoder& d, std::string_view name, std::size_t& index) override {
        return find_variant(d, info_, name, index);
    }
    bool unit_form(Decoder& d, std::size_t index) override {
        const Alt& alt = info_.alts[index];
        // A bare string carries no data, so it cannot stand for a variant that has a payload. The
        // reverse is allowed: a unit variant in object form goes through payload and needs null as
        // its value.
        if (!alt.unit) return d.fail(msg::invalid_type(msg::unit_variant, "newtype variant"));
        alt.emplace(sum_);
        return true;
    }
    bool payload(Decoder& d, std::size_t index) override { return read_payload(d, info_, index, sum_); }

private:
    const SumInfo& info_;
    void* sum_;
};

// Accepts the tag and content members in either order, or a two-element array of tag and content.
// With the tag first, the payload is decoded straight from the input. With the content first, its
// type is still unknown, so it is held as Json until the tag has been read.
bool decode_adjacent(Decoder& d, const SumInfo& info, void* sum) {
    enum class Key { Tag, Content, Other };
    const std::vector<std::string> relevant{info.tag, info.content};
    auto on_map = [&](MapAccess& m) -> bool {
        std::string key;
        // Moves to the next tag or content key. Other keys are skipped with their values, or
        // rejected under deny_unknown_fields. A true result with has false means the object ended,
        // and k is then not meaningful.
        auto next_relevant = [&](bool& has, Key& k) -> bool {
            for (;;) {
                if (!m.next_key(has, key)) return false;
                if (!has) return true;
                k = key == info.tag ? Key::Tag : key == info.content ? Key::Content : Key::Other;
                if (k != Key::Other) return true;
                if (info.deny_unknown_fields) return d.fail(msg::unknown_field(key, relevant));
                if (!m.value([](Decoder& vd) { return vd.skip(); })) return false;
            }
        };
        auto read_tag = [&](std::size_t& index) {
            return m.value([&](Decoder& vd) { return read_variant(vd, info, index); });
        };
        bool has = false;
        Key k = Key::Other;
        std::size_t index = 0;
        if (!next_relevant(has, k)) return false;
        if (!has) return d.fail(msg::missing_field(info.tag));
        if (k == Key::Tag) {
            if (!read_tag(index)) return false;
            if (!next_relevant(has, k)) return false;
            if (!has) {
                const Alt& alt = info.alts[index];
                // The tag alone is enough for a unit variant, which matches encode_sum leaving the
                // content key out.
                if (alt.unit) {
                    alt.emplace(sum);
                    return true;
                }
                if (!alt.optional_payload) return d.fail(msg::missing_field(info.content));
                // An optional payload may be absent. Decoding a null in its place lets the
                // payload's own decoder produce the empty value, and sharing the error slot keeps
                // a failure visible to the caller.
                const Json null_value;
                ValueDecoder vd(null_value, d.error_slot());
                return alt.decode(vd, sum);
            }
            if (k == Key::Tag) return d.fail(msg::duplicate_field(info.tag));
            if (!m.value([&](Decoder& vd) { return read_payload(vd, info, index, sum); })) return false;
        } else {
            // Content came first. With tag "state" and content "value", {"value": 5, "state": "A"}
            // stores 5 here, reads "A" next, and then decodes the stored 5 as the payload of A.
            Json content;
            if (!m.value([&](Decoder& vd) { return vd.read_json(content); })) return false;
            if (!next_relevant(has, k)) return false;
            if (!has) return d.fail(msg::missing_field(info.tag));
            if (k == Key::Content) return d.fail(msg::duplicate_field(info.content));
            if (!read_tag(index)) return false;
            ValueDecoder vd(content, d.error_slot());
            if (!read_payload(vd, info, index, sum)) return false;
        }
        // Both members have been consumed, so a further tag or content key is a duplicate. This
        // call also steps over trailing unknown members.
        if (!next_relevant(has, k)) return false;
        if (has) return d.fail(msg::duplicate_field(k == Key::Tag ? info.tag : info.content));
        return true;
    };
    auto on_seq = [&](SeqAccess& s) -> bool {
        bool has = false;
        std::size_t index = 0;
        if (!s.next(has)) return false;
        // The array form needs both elements, even for a unit variant: ["Inactive", null] is
        // complete, while ["Inactive"] fails with length 1.
        if (!has) return d.fail(msg::invalid_length(0, info.expecting));
        if (!read_variant(s.element(), info, index)) return false;
        if (!s.next(has)) return false;
        if (!has) return d.fail(msg::invalid_length(1, info.expecting));
        return read_payload(s.element(), info, index, sum);
    };
    return d.read_struct(info.expecting, on_map, on_seq);
}

// The tag sits among the payload's own members and may come last, so the other members are
// collected first and decoded as one value once the variant is known.
bool decode_internal(Decoder& d, const SumInfo& info, void* sum) {
    std::size_t index = 0;
    bool tagged = false;
    Json rest;
    // Shared last step of both input shapes. It relies on index and rest having been filled; a
    // unit variant ignores rest.
    auto finish = [&]() -> bool {
        const Alt& alt = info.alts[index];
        if (alt.unit) {
            alt.emplace(sum);
            return true;
        }
        ValueDecoder vd(rest, d.error_slot());
        return alt.decode(vd, sum);
    };
    auto on_map = [&](MapAccess& m) -> bool {
        std::vector<std::pair<std::string, Json>> members;
        std::string key;
        for (;;) {
            bool has = false;
            if (!m.next_key(has, key)) return false;
            if (!has) break;
            // The tag is kept out of members, so the payload decoder does not meet a key that
            // belongs to the sum.
            if (key == info.tag) {
                if (tagged) return d.fail(msg::duplicate_field(info.tag));
                tagged = true;
                if (!m.value([&](Decoder& vd) { return read_variant(vd, info, index); })) return false;
                continue;
            }
            Json value;
            if (!m.value([&](Decoder& vd) { return vd.read_json(value); })) return false;
            members.emplace_back(std::move(key), std::move(value));
        }
        if (!tagged) return d.fail(msg::missing_field(info.tag));
        rest = object_from(std::move(members));
        return finish();
    };
    auto on_seq = [&](SeqAccess& s) -> bool {
        bool has = false;
        if (!s.next(has)) return false;
        if (!has) return d.fail(msg::missing_field(info.tag));
        if (!read_variant(s.element(), info, index)) return false;
        // The first element is the tag and the remaining ones form the payload's array:
        // ["Running", 1, 2] decodes the payload from [1, 2].
        rest = Json::array();
        for (;;) {
            if (!s.next(has)) return false;
            if (!has) break;
            Json value;
            if (!s.element().read_json(value)) return false;
            rest.push_back(std::move(value));
        }
        return finish();
    };
    return d.read_struct(info.expecting, on_map, on_seq);
}

// Nothing on the wire names the variant, so the value is buffered and tried against the
// alternatives in declaration order. The first one that accepts it wins, which makes the order of
// the enumerators part of the format.
bool decode_untagged(Decoder& d, const SumInfo& info, void* sum) {
    Json value;
    if (!d.read_json(value)) return false;
    for (const Alt& alt : info.alts) {
        if (alt.unit) {
            if (value.is_null()) {
                alt.emplace(sum);
                return true;
            }
            continue;
        }
        // Each attempt gets a fresh error, so a rejected alternative leaves no trace in the
        // caller's slot. The written_forms setting is carried over so that the attempts read under
        // the same mode as d.
        DeError scratch;
        scratch.written_forms = d.reads_written_forms();
        ValueDecoder vd(value, scratch);
        if (alt.decode(vd, sum)) return true;
    }
    return d.fail("data did not match any variant of untagged enum " + info.name);
}

// Writes a payload's members into the object already open in `out`.
class InlineEncoder final : public Encoder {
public:
    explicit InlineEncoder(Encoder& out) : out_(out) {}
    void write_null() override { out_.write_null(); }
    void write_bool(bool v) override { out_.write_bool(v); }
    void write_i64(std::int64_t v) override { out_.write_i64(v); }
    void write_u64(std::uint64_t v) override { out_.write_u64(v); }
    void write_f64(double v) override { out_.write_f64(v); }
    void write_string(std::string_view v) override { out_.write_string(v); }
    void write_json(const Json& v) override {
        // A Json object arrives whole, without begin_object, so its members are spread here by
        // hand. Below the top level it is an ordinary value and passes through unchanged.
        if (depth_ == 0 && v.is_object()) {
            for (const auto& [k, e] : v.items()) {
                out_.key(k);
                out_.write_json(e);
            }
        } else {
            out_.write_json(v);
        }
    }
    void begin_array() override {
        // Arrays count towards the depth too, so objects inside them keep their braces.
        ++depth_;
        out_.begin_array();
    }
    void end_array() override {
        --depth_;
        out_.end_array();
    }
    void begin_object() override {
        // Only the outermost braces are dropped. For {"a": {"b": 1}} the outer call moves depth_
        // from 0 to 1 and writes nothing, and the inner one moves it from 1 to 2 and writes a
        // brace. end_object mirrors this on the way down.
        if (depth_++ > 0) out_.begin_object();
    }
    void key(std::string_view k) override { out_.key(k); }
    void end_object() override {
        if (--depth_ > 0) out_.end_object();
    }

private:
    Encoder& out_;
    // Number of arrays and objects currently open in the payload, including the object whose
    // braces are dropped.
    int depth_ = 0;
};

}  // namespace

void finish_sum(SumInfo& info, const TypeConfig& cfg, const EnumInfo& kind, std::string_view type_name) {
    // info.alts must already be filled by the caller, because the check at the end reads it. That
    // check also uses the name and cpp_names set here for its message.
    info.name = cfg.name ? *cfg.name : std::string(type_name);
    info.tagging = cfg.tagging;
    info.deny_unknown_fields = cfg.deny_unknown_fields;
    info.tag = cfg.tag;
    info.content = cfg.content;
    info.wire = kind.wire;
    info.cpp_names = kind.cpp_names;
    switch (info.tagging) {
        case Tagging::External: info.expecting = "enum " + info.name; break;
        case Tagging::Adjacent: info.expecting = "adjacently tagged enum " + info.name; break;
        case Tagging::Internal: info.expecting = "internally tagged enum " + info.name; break;
        case Tagging::Untagged: info.expecting = "untagged enum " + info.name; break;
    }
    // Internal tagging merges the payload's members into the object that holds the tag. A number
    // or string has no members to merge, so such a payload is refused at setup instead of during
    // encoding.
    if (info.tagging == Tagging::Internal) {
        for (std::size_t i = 0; i < info.alts.size(); ++i)
            if (!info.alts[i].unit && !info.alts[i].object_payload)
                config_misuse(info.name + "::" + info.cpp_names[i] +
                              ": internal tagging needs a struct or map payload");
    }
}

bool decode_sum(Decoder& d, const SumInfo& info, void* sum) {
    switch (info.tagging) {
        case Tagging::External: {
            ExternalVisitor visitor(info, sum);
            return d.read_enum(info.expecting, visitor);
        }
        case Tagging::Adjacent: return decode_adjacent(d, info, sum);
        case Tagging::Internal: return decode_internal(d, info, sum);
        case Tagging::Untagged: return decode_untagged(d, info, sum);
    }
    return false;
}

// Writes the form that decode_sum reads back for the same tagging. One index selects both the
// payload functions and the wire name.
void encode_sum(Encoder& e, const SumInfo& info, const void* sum) {
    const std::size_t i = info.index(sum);
    const Alt& alt = info.alts[i];
    const std::string& name = info.wire[i];
    switch (info.tagging) {
        case Tagging::External:
            if (alt.unit) {
                e.write_string(name);
                return;
            }
            e.begin_object();
            e.key(name);
            alt.encode(e, sum);
            e.end_object();
            return;
        case Tagging::Adjacent:
            e.begin_object();
            // The tag goes out before the content, so decode_adjacent can take its direct path
            // without buffering.
            e.key(info.tag);
            e.write_string(name);
            if (!alt.unit) {
                e.key(info.content);
                alt.encode(e, sum);
            }
            e.end_object();
            return;
        case Tagging::Internal: {
            e.begin_object();
            e.key(info.tag);
            e.write_string(name);
            if (!alt.unit) {
                // The object is already open and holds the tag. The wrapper drops the payload's
                // own outer braces, giving {"tag": "Running", "a": 1} instead of a nested object.
                InlineEncoder inline_members(e);
                alt.encode(inline_members, sum);
            }
            e.end_object();
            return;
        }
        case Tagging::Untagged:
            // No name is written here, so reading the value back depends on the trial order in
            // decode_untagged.
            if (alt.unit) e.write_null();
            else alt.encode(e, sum);
            return;
    }
}

void debug_sum(std::string& out, const SumInfo& info, const void* sum) {
    const std::size_t i = info.index(sum);
    // Uses the C++ enumerator name rather than the wire name, so a renamed variant still prints as
    // it is spelled in code, for example Running(...).
    out += info.cpp_names[i];
    if (info.alts[i].unit) return;
    out += "(";
    info.alts[i].debug(out, sum);
    out += ")";
}

}  // namespace tarnel::serde
