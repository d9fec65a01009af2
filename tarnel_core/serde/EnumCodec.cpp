#include "tarnel_core/serde/Messages.hpp"
#include "tarnel_core/serde/Spelled.hpp"
#include "tarnel_core/serde/TypeInfo.hpp"

namespace tarnel::serde {
namespace {

int find_name(const std::vector<std::string>& names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

// serde_repr's text: "invalid value: 7, expected one of: 0, 1, 2".
std::string invalid_discriminant(const EnumInfo& info, std::int64_t v) {
    auto text = [&](std::int64_t x) {
        return info.repr.is_signed ? std::to_string(x) : std::to_string(static_cast<std::uint64_t>(x));
    };
    std::string out = "invalid value: " + text(v) + ", expected ";
    const auto& vals = info.values;
    if (vals.size() == 1) return out + text(vals[0]);
    if (vals.size() == 2) return out + text(vals[0]) + " or " + text(vals[1]);
    out += "one of: ";
    for (std::size_t i = 0; i < vals.size(); ++i) out += (i ? ", " : "") + text(vals[i]);
    return out;
}

class UnitEnumVisitor final : public EnumVisitor {
public:
    explicit UnitEnumVisitor(const EnumInfo& info) : info_(info) {}
    bool variant(Decoder& d, std::string_view name, std::size_t& index) override {
        const int i = find_name(info_.wire, name);
        if (i < 0) return d.fail(msg::unknown_variant(name, info_.wire));
        index = static_cast<std::size_t>(i);
        return true;
    }
    bool unit_form(Decoder&, std::size_t index) override {
        chosen = index;
        return true;
    }
    bool payload(Decoder& d, std::size_t index) override {
        chosen = index;
        return d.read_unit("unit");
    }
    std::size_t chosen = 0;

private:
    const EnumInfo& info_;
};

}  // namespace

int EnumInfo::index_of(std::int64_t value) const {
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == value) return static_cast<int>(i);
    return -1;
}

void finish_enum(EnumInfo& info, const TypeConfig& cfg, std::string_view type_name) {
    info.name = cfg.name ? *cfg.name : std::string(type_name);
    info.expecting = "enum " + info.name;
    info.as_integer = cfg.as_integer;
    for (std::size_t i = 0; i < info.cpp_names.size(); ++i) {
        const MemberConfig& m = cfg.members[i];
        info.wire.push_back(m.rename ? *m.rename : apply_case_to_variant(cfg.rename_all, info.cpp_names[i]));
    }
}

EnumInfo detail::respelled_enum(const EnumInfo& declared, Case c, std::string_view name) {
    EnumInfo out = declared;
    out.name = std::string(name);
    out.expecting = "enum " + out.name;
    for (std::size_t i = 0; i < out.cpp_names.size(); ++i) out.wire[i] = apply_case_to_variant(c, out.cpp_names[i]);
    return out;
}

bool decode_enum(Decoder& d, const EnumInfo& info, std::int64_t& value) {
    if (info.as_integer) {
        std::int64_t v = 0;
        if (info.repr.is_signed) {
            if (!d.read_i64(info.repr, v)) return false;
        } else {
            std::uint64_t u = 0;
            if (!d.read_u64(info.repr, u)) return false;
            v = static_cast<std::int64_t>(u);
        }
        if (info.index_of(v) < 0) return d.fail(invalid_discriminant(info, v));
        value = v;
        return true;
    }
    UnitEnumVisitor visitor(info);
    if (!d.read_enum(info.expecting, visitor)) return false;
    value = info.values[visitor.chosen];
    return true;
}

void encode_enum(Encoder& e, const EnumInfo& info, std::int64_t value) {
    const int i = info.index_of(value);
    if (info.as_integer) {
        if (info.repr.is_signed) e.write_i64(value);
        else e.write_u64(static_cast<std::uint64_t>(value));
        return;
    }
    // A value outside the declared enumerators has no name; it is written as its number.
    if (i < 0) e.write_i64(value);
    else e.write_string(info.wire[static_cast<std::size_t>(i)]);
}

void debug_enum(std::string& out, const EnumInfo& info, std::int64_t value) {
    const int i = info.index_of(value);
    if (i < 0) out += info.name + "(" + std::to_string(value) + ")";
    else out += info.cpp_names[static_cast<std::size_t>(i)];
}

bool enum_from_key(Decoder& d, const EnumInfo& info, std::string_view key, std::int64_t& value) {
    const int i = find_name(info.wire, key);
    if (i < 0) return d.fail(msg::unknown_variant(key, info.wire));
    value = info.values[static_cast<std::size_t>(i)];
    return true;
}

std::string enum_to_key(const EnumInfo& info, std::int64_t value) {
    const int i = info.index_of(value);
    return i < 0 ? std::to_string(value) : info.wire[static_cast<std::size_t>(i)];
}

}  // namespace tarnel::serde
