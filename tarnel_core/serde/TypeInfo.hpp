#pragma once
// Run-time descriptions of declared types, built once per type from its
// Boost.Describe lists and its Config. The per-type work (matching keys,
// tagging, messages) is done by non-template code over these tables.

#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Decoder.hpp"
#include "tarnel_core/serde/Encoder.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::serde {

// The operations on one member type, shared by every field of that type.
struct MemberOps {
    bool (*decode)(Decoder&, void* member) = nullptr;
    void (*encode)(Encoder&, const void* member) = nullptr;
    void (*debug)(std::string&, const void* member) = nullptr;
    void (*set_none)(void* member) = nullptr;        // optional members: back to empty
    bool (*is_none)(const void* member) = nullptr;   // optional members and raw JSON
    bool (*is_empty)(const void* member) = nullptr;  // containers and strings
    void (*move_from)(void* member, void* source) = nullptr;  // move-assignable members: takes the source's value
};

struct FieldInfo {
    // `reset` makes a new owner and hands it to take_member (one per owner type, shared by its fields).
    FieldInfo(std::string name, void* (*member)(void*), const MemberOps* ops,
              void (*reset)(const FieldInfo&, void* obj) = nullptr)
        : cpp_name(std::move(name)), member_(member), ops_(ops), reset_(reset) {}

    std::string cpp_name;
    std::string wire;
    MemberConfig opt;

    bool decode(Decoder& d, void* obj) const { return ops_->decode(d, member_(obj)); }
    void encode(Encoder& e, const void* obj) const { ops_->encode(e, at(obj)); }
    void debug(std::string& out, const void* obj) const { ops_->debug(out, at(obj)); }
    // Optional members only.
    bool optional() const { return ops_->set_none != nullptr; }
    void set_none(void* obj) const { ops_->set_none(member_(obj)); }
    // Optional members and raw JSON: has_none(); containers and strings: has_empty().
    bool has_none() const { return ops_->is_none != nullptr; }
    bool is_none(const void* obj) const { return ops_->is_none(at(obj)); }
    bool has_empty() const { return ops_->is_empty != nullptr; }
    bool is_empty(const void* obj) const { return ops_->is_empty(at(obj)); }
    // Whether a member that failed to read has a sound value to fall back on:
    // its default member initializer (use_default) or none (optional members).
    bool has_fallback() const { return (opt.use_default && reset_) || optional(); }
    void fall_back(void* obj) const {
        if (opt.use_default && reset_) reset_(*this, obj);
        else set_none(obj);
    }
    // The member of `obj` takes the value of the same member of `source`, an owner of the same type.
    void take_member(void* obj, void* source) const { ops_->move_from(member_(obj), member_(source)); }

private:
    // The accessor only computes the member's address; reads go through const operations.
    const void* at(const void* obj) const { return member_(const_cast<void*>(obj)); }

    void* (*member_)(void* obj);
    const MemberOps* ops_;
    void (*reset_)(const FieldInfo&, void* obj);  // the member back to its owner's default initializer
};

struct StructInfo {
    std::string name;
    std::string expecting;      // "struct X"
    std::string expecting_len;  // "struct X with 3 elements"
    bool deny_unknown_fields = false;
    bool transparent = false;
    std::vector<FieldInfo> fields;   // every described field
    std::vector<std::size_t> active; // indices of fields that are read and written
    std::vector<std::string> wire_names;  // of the active fields, for messages
    // Positions in `active` by the hash of their wire name (open addressing;
    // -1 is free), filled by finish_struct.
    std::vector<std::int16_t> by_name;
    // The field named `wire`: the one at position `at` of the active fields
    // when it is that one (members mostly come in their declared order), else
    // looked up by name; a found field moves `at` past it.
    int find(std::string_view wire, std::size_t& at) const;
};

// Fills names and options once the thunks are in place.
void finish_struct(StructInfo& info, const TypeConfig& cfg, std::string_view type_name);
bool decode_struct(Decoder& d, const StructInfo& info, void* obj);
void encode_struct(Encoder& e, const StructInfo& info, const void* obj);
void debug_struct(std::string& out, const StructInfo& info, const void* obj);

struct EnumInfo {
    std::string name;
    std::string expecting;  // "enum X"
    std::vector<std::string> cpp_names;
    std::vector<std::string> wire;
    std::vector<std::int64_t> values;  // underlying values, as signed 64-bit
    bool as_integer = false;
    IntSpec repr{};
    int index_of(std::int64_t value) const;
};

void finish_enum(EnumInfo& info, const TypeConfig& cfg, std::string_view type_name);
bool decode_enum(Decoder& d, const EnumInfo& info, std::int64_t& value);
void encode_enum(Encoder& e, const EnumInfo& info, std::int64_t value);
void debug_enum(std::string& out, const EnumInfo& info, std::int64_t value);
// Decodes a map key naming an enumerator.
bool enum_from_key(Decoder& d, const EnumInfo& info, std::string_view key, std::int64_t& value);
std::string enum_to_key(const EnumInfo& info, std::int64_t value);

struct SumInfo {
    struct Alt {
        bool unit = false;
        bool optional_payload = false;
        bool object_payload = false;  // written as a JSON object (needed by internal tagging)
        void (*emplace)(void* sum) = nullptr;  // default payload (unit variants)
        bool (*decode)(Decoder&, void* sum) = nullptr;
        void (*encode)(Encoder&, const void* sum) = nullptr;
        void (*debug)(std::string&, const void* sum) = nullptr;
    };
    std::string name;
    std::string expecting;  // "enum X", "adjacently tagged enum X", ...
    Tagging tagging = Tagging::External;
    bool deny_unknown_fields = false;
    std::string tag, content;
    std::vector<std::string> wire;       // variant names
    std::vector<std::string> cpp_names;
    std::vector<Alt> alts;
    std::size_t (*index)(const void* sum) = nullptr;
};

void finish_sum(SumInfo& info, const TypeConfig& cfg, const EnumInfo& kind, std::string_view type_name);
bool decode_sum(Decoder& d, const SumInfo& info, void* sum);
void encode_sum(Encoder& e, const SumInfo& info, const void* sum);
void debug_sum(std::string& out, const SumInfo& info, const void* sum);

// "ns::Outer<int>::Name" -> "Name", from a compiler signature naming T.
std::string short_type_name(std::string_view signature);

}  // namespace tarnel::serde
