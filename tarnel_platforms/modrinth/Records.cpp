/*
 * Holds the record code that is kept out of the headers: special members, the wire text of a
 * project type, the filter for accepted team members and the codec of Hashes. That codec is
 * written by hand because the object has two required keys and an open set of further ones: decode
 * sorts each key into its own slot or into `others`, and encode writes them back in the same
 * shape.
 */
#include "tarnel_platforms/modrinth/Project.hpp"
#include "tarnel_platforms/modrinth/User.hpp"
#include "tarnel_platforms/modrinth/Version.hpp"

#include "tarnel_core/serde/Messages.hpp"

namespace tarnel::platforms::modrinth {

TARNEL_DEFAULT_SPECIAL_MEMBERS(Project);
TARNEL_DEFAULT_SPECIAL_MEMBERS(Version);

std::string_view to_string(ProjectType type) {
    const serde::EnumInfo& info = serde::detail::enum_info<ProjectType>();
    // Modpack has the number 2 and so yields the third wire text, "modpack". There is no range
    // check, so `type` must be a named enumerator.
    return info.wire[static_cast<std::size_t>(type)];
}

TeamResponse TeamResponse::from_members(std::vector<TeamMember> members) {
    TeamResponse out;
    // The vector is the function's own copy, so accepted members can be moved out of it; the
    // others are dropped with it.
    for (auto& m : members)
        if (m.accepted) out.members.push_back(std::move(m));
    return out;
}

}  // namespace tarnel::platforms::modrinth

namespace tarnel::serde {

using platforms::modrinth::Hashes;

bool Adapter<Hashes>::decode(Decoder& d, Hashes& out) {
    // Clears a reused object, so that entries in `others` from an earlier read do not survive.
    // After a failed read `out` may be partly filled.
    out = Hashes{};
    // Presence is tracked apart from the text, so an empty digest still counts as given.
    bool seen_sha512 = false, seen_sha1 = false;
    return d.read_struct(
        "struct Hashes",
        [&](MapAccess& m) -> bool {
            std::string key;
            for (;;) {
                bool has = false;
                if (!m.next_key(has, key)) return false;
                if (!has) break;
                auto read_text = [&](std::string& slot) {
                    return m.value([&](Decoder& vd) { return serde::decode(vd, slot); });
                };
                if (key == "sha512" || key == "sha1") {
                    bool& seen = key == "sha512" ? seen_sha512 : seen_sha1;
                    if (seen) return d.fail(msg::duplicate_field(key));
                    seen = true;
                    if (!read_text(key == "sha512" ? out.sha512 : out.sha1)) return false;
                } else {
                    std::string value;
                    if (!read_text(value)) return false;
                    // A repeated extra algorithm keeps its last value, while a repeated sha512 or
                    // sha1 fails: "md5":"c" followed by "md5":"d" leaves "d".
                    out.others.insert_or_assign(std::move(key), std::move(value));
                }
            }
            if (!seen_sha512) return d.fail(msg::missing_field("sha512"));
            if (!seen_sha1) return d.fail(msg::missing_field("sha1"));
            return true;
        },
        [&](SeqAccess&) { return d.fail(msg::invalid_type(msg::seq, "struct Hashes")); });
}

void Adapter<Hashes>::encode(Encoder& e, const Hashes& v) {
    e.begin_object();
    e.key("sha512");
    e.write_string(v.sha512);
    e.key("sha1");
    e.write_string(v.sha1);
    // `others` must not hold "sha512" or "sha1". Decode never puts them there, but a value built
    // by hand could, and the object would then carry a key twice, which decode rejects.
    for (const auto& [algorithm, digest] : v.others) {
        e.key(algorithm);
        e.write_string(digest);
    }
    e.end_object();
}

void Adapter<Hashes>::debug(std::string& out, const Hashes& v) {
    out += "Hashes { sha512: ";
    serde::debug(out, v.sha512);
    out += ", sha1: ";
    serde::debug(out, v.sha1);
    out += ", others: ";
    serde::debug(out, v.others);
    out += " }";
}

}  // namespace tarnel::serde
