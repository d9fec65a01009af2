/*
 * Converts instance.json between its text and the domain's instance record, by way of the v1
 * records that fix the file's form. Writing goes through to_v1 to a JSON tree, adds the kept
 * unknown root members and dumps the tree. Reading decodes the v1 form, goes back through from_v1
 * and collects the unknown root members in a second parse of the same text.
 * parse_and_update_instance_config joins both and writes the file only when the two texts differ.
 */
#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"

#include <algorithm>

#include "tarnel_app/managers/instance/schema/v1.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_core/serde/Messages.hpp"
#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::instance::schema {

namespace {

using domain::CurseforgeModpack;
using domain::GameResolution;
using domain::GameResolutionKind;
using domain::Modpack;
using domain::ModpackInfo;
using domain::ModpackKind;
using domain::ModrinthModpack;
using domain::Resolution;
namespace info = domain::info;

// Rust's u16 parser: an optional '+', then digits only.
Result<std::uint16_t> parse_u16(std::string_view s) {
    if (s.empty()) return Error::msg("cannot parse integer from empty string");
    std::size_t i = 0;
    // A lone '+' has to be refused here: the loop below would find no digit to object to and the
    // result would be 0.
    if (s[0] == '+') {
        if (s.size() == 1) return Error::msg("invalid digit found in string");
        i = 1;
    }
    std::uint32_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return Error::msg("invalid digit found in string");
        v = v * 10 + static_cast<std::uint32_t>(s[i] - '0');
        // Checked after each digit, so `v` is at most 65535 before the next step and 65535 * 10 +
        // 9 = 655359 stays within 32 bits. "70000" passes as 7000 and fails on its last digit.
        if (v > 0xFFFF) return Error::msg("number too large to fit in target type");
    }
    return static_cast<std::uint16_t>(v);
}

// Empty parts are kept, so there is at least one part: "x1080" gives "" and "1080". The parts are
// views into `s` and must not outlive its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// The file's records and the domain's differ only where the file keeps a
// form of its own; every other member converts by name.

// The pack reference carries its lock flag in the file.
v1::ModpackInfo pack_of(const ModpackInfo& m) {
    // Whatever is not Curseforge is read as Modrinth, so a further kind needs a branch of its own
    // here and in the overload below.
    if (const auto* cf = m.modpack.get_if<ModpackKind::Curseforge>())
        return v1::ModpackInfo{serde::kind<v1::ModpackKind::Curseforge>,
                               v1::CurseforgeModpack{cf->project_id, cf->file_id, m.locked}};
    const auto& mr = m.modpack.get<ModpackKind::Modrinth>();
    return v1::ModpackInfo{serde::kind<v1::ModpackKind::Modrinth>,
                           v1::ModrinthModpack{mr.project_id, mr.version_id, m.locked}};
}
ModpackInfo pack_of(const v1::ModpackInfo& m) {
    if (const auto* cf = m.get_if<v1::ModpackKind::Curseforge>())
        return {Modpack{serde::kind<ModpackKind::Curseforge>, CurseforgeModpack{cf->project_id, cf->file_id}},
                cf->locked};
    const auto& mr = m.get<v1::ModpackKind::Modrinth>();
    return {Modpack{serde::kind<ModpackKind::Modrinth>, ModrinthModpack{mr.project_id, mr.version_id}}, mr.locked};
}

v1::Instance to_v1(info::Instance i) {
    // The rename pairs the v1 record's `type` with `type_`; from_v1 gives the same pair in
    // reverse.
    return serde::convert<v1::Instance>(
        std::move(i), serde::rename<"type", "type_">,
        [](serde::Into<v1::InstanceIcon>, std::optional<std::string> path) {
            // A missing path becomes the Default kind, which the untagged icon writes as null.
            return path ? v1::InstanceIcon{serde::kind<v1::InstanceIconKind::Path>, std::move(*path)}
                        : v1::InstanceIcon{serde::kind<v1::InstanceIconKind::Default>};
        },
        [](const ModpackInfo& m) { return pack_of(m); },
        [](const GameResolution& r) { return v1::GameResolution{r}; });
}

info::Instance from_v1(v1::Instance i) {
    return serde::convert<info::Instance>(
        std::move(i), serde::rename<"type_", "type">,
        [](v1::InstanceIcon icon) -> std::optional<std::string> {
            if (auto* path = icon.get_if<v1::InstanceIconKind::Path>()) return std::move(*path);
            return std::nullopt;
        },
        [](const v1::ModpackInfo& m) { return pack_of(m); },
        [](const v1::GameResolution& r) { return r.value; });
}

// The root members of instance.json: `_version` and those of the instance record.
bool known_root_key(std::string_view key) {
    // The tag belongs to the enclosing sum and is no described member of the record, so it is
    // tested apart.
    if (key == "_version") return true;
    // Taken from the record's description: a member added there counts as known here without a
    // change.
    const auto& names = serde::detail::struct_info<v1::Instance>().wire_names;
    return std::find(names.begin(), names.end(), key) != names.end();
}

// The root object with its `_version` checked and the members left unread.
struct RootOnly : serde::Sum<ConfigVersion, Json> {
    using Sum::Sum;
};
// Tagged like InstanceConfig, but the payload is plain Json that takes any members, so decoding it
// tests the root and its tag alone.
TARNEL_SERDE_CONFIG(RootOnly, c) { c.internal("_version").name("InstanceConfig"); }

}  // namespace

// The checks run in the order shape, width, height, kind, and the first to fail decides the error:
// "wide:x1080" reports the empty width, not the unknown kind.
Result<GameResolution> deserialize_resolution(std::string_view text) {
    auto parts = split(text, ':');
    if (parts.size() != 2) return Error::msg("invalid format");
    auto size = split(parts[1], 'x');
    if (size.size() != 2) return Error::msg("invalid size format");
    auto width = parse_u16(size[0]);
    if (!width.ok()) return std::move(width).error();
    auto height = parse_u16(size[1]);
    if (!height.ok()) return std::move(height).error();
    const Resolution r{*width, *height};
    if (parts[0] == "standard") return GameResolution{serde::kind<GameResolutionKind::Standard>, r};
    if (parts[0] == "custom") return GameResolution{serde::kind<GameResolutionKind::Custom>, r};
    return Error::msg("unknown game_resolution type");
}

std::string serialize_resolution(const GameResolution& r) {
    const bool standard = r.kind() == GameResolutionKind::Standard;
    const Resolution& size = standard ? r.get<GameResolutionKind::Standard>() : r.get<GameResolutionKind::Custom>();
    return std::string(standard ? "standard:" : "custom:") + std::to_string(size.width) + "x" +
           std::to_string(size.height);
}

Result<std::string> make_instance_config(info::Instance instance) {
    // Must be taken out before the next line moves `instance` away.
    Json unknown = std::move(instance.unknown_fields);
    InstanceConfig config{serde::kind<ConfigVersion::V1>, to_v1(std::move(instance))};
    Json root = serde::to_json(config);
    // A key the record has written keeps the record's value; a kept member of the same name is
    // dropped.
    if (unknown.is_object())
        for (auto& [key, value] : unknown.items())
            if (!root.contains(key)) root[key] = value;
    std::string text = serde::dump(root, serde::Pretty::Yes);
    if (text.size() > kMaxInstanceConfigBytes)
        return Error::msg("instance.json would be larger than " + std::to_string(kMaxInstanceConfigBytes) + " bytes");
    return text;
}

namespace {

// `out` with the root members of `text` (valid JSON) that this build does not know.
info::Instance with_unknown_members(info::Instance out, std::string_view text) {
    // A second parse is needed because decoding into the records drops keys they have no member
    // for. Just the root is looked at, so an unknown key inside `game_configuration` is not kept.
    if (auto raw = serde::parse_json(text); raw.ok() && raw->is_object()) {
        for (auto& [key, value] : raw->items()) {
            if (!known_root_key(key)) out.unknown_fields[key] = value;
        }
    }
    return out;
}

}  // namespace

Result<info::Instance> parse_instance_config(std::string_view text) {
    auto config = serde::from_str<InstanceConfig>(text);
    if (!config.ok()) {
        // An error inside the members carries no position: only the root
        // object, its `_version` and what follows it are positioned.
        const auto* e = config.error().find<serde::JsonError>();
        if (e && e->line != 0 && serde::from_str<RootOnly>(text).ok())
            return serde::JsonError(e->category, e->message, 0, 0);
        return std::move(config).error();
    }
    return with_unknown_members(from_v1(std::move(config->get<ConfigVersion::V1>())), text);
}

Result<serde::Salvaged<info::Instance>> parse_instance_config_salvaging(std::string_view text) {
    auto strict = parse_instance_config(text);
    if (strict.ok()) return serde::Salvaged<info::Instance>{std::move(strict).value(), {}};
    const auto* e = strict.error().find<serde::JsonError>();
    // Only data errors are worth a second attempt; broken syntax and cut-off text leave no sound
    // tree to repair.
    if (!e || e->category != serde::ErrorCategory::Data) return std::move(strict).error();
    auto salvaged = serde::from_str_salvaging<InstanceConfig>(text);
    // The strict error is returned, so both ways of reading report the same failure for the same
    // text.
    if (!salvaged.ok()) return std::move(strict).error();
    return serde::Salvaged<info::Instance>{
        with_unknown_members(from_v1(std::move(salvaged->value.get<ConfigVersion::V1>())), text),
        std::move(salvaged->damaged)};
}

rt::Task<Result<serde::Salvaged<info::Instance>>> parse_and_update_instance_config(std::filesystem::path path,
                                                                                 std::string text) {
    auto parsed = parse_instance_config_salvaging(text);
    if (!parsed.ok()) co_return std::move(parsed).error();
    // Works on a copy, as `parsed` is still handed to the caller at the end.
    auto normalized = make_instance_config(parsed->value);
    if (!normalized.ok()) co_return std::move(normalized).error();
    // A canonical file is left untouched. A missing `created_at` also makes the texts differ: the
    // moment of reading is written, and later reads find it there.
    if (*normalized != text) {
        auto written = co_await rt_path::write_atomic(std::move(path), std::move(*normalized));
        // A failed write fails the whole call, although the configuration itself was read.
        if (!written.ok()) co_return std::move(written).error();
    }
    co_return std::move(parsed).value();
}

}  // namespace tarnel::instance::schema

namespace tarnel::serde {

using OptResolution = std::optional<instance::schema::v1::GameResolution>;

// A string that is no resolution fails with the message of deserialize_resolution; a value of
// another type, null included, fails with the expected form named here.
bool Adapter<OptResolution>::decode(Decoder& d, OptResolution& out) {
    return d.read_string("a game_resolution string in the format `type:widthxheight`", [&](std::string& s) {
        auto r = instance::schema::deserialize_resolution(s);
        if (!r.ok()) return d.fail(r.error().display());
        out = instance::schema::v1::GameResolution{std::move(r).value()};
        return true;
    });
}

void Adapter<OptResolution>::encode(Encoder& e, const OptResolution& v) {
    // Not reached from GameConfig, whose skip_if_none leaves the key out; that matters because
    // decode refuses null.
    if (!v) {
        e.write_null();
        return;
    }
    e.write_string(instance::schema::serialize_resolution(v->value));
}

}  // namespace tarnel::serde
