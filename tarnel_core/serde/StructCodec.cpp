/*
 * Reads, writes and prints any described struct from a table, StructInfo, instead of code made for
 * each type. finish_struct must run first: it settles the wire names, the list of active fields
 * and the hash table by_name. decode_struct then matches keys through find, or takes elements by
 * position, while encode_struct and debug_struct walk the same table. Objects are passed as void
 * pointers, so obj must be of the type the table describes.
 */
#include "tarnel_core/serde/Format.hpp"
#include "tarnel_core/serde/Messages.hpp"
#include "tarnel_core/serde/TypeInfo.hpp"

namespace tarnel::serde {

// Cuts the bare type name out of a compiler's function signature: "[with T = a::B<c::D>; ...]"
// gives "B". A signature without "T = " is returned whole.
std::string short_type_name(std::string_view sig) {
    // g++: "... [with T = ns::Name; ...]"
    auto start = sig.find("T = ");
    if (start == std::string_view::npos) return std::string(sig);
    start += 4;
    std::size_t end = start;
    // Counts open angle brackets, so a ';' or ']' inside template arguments does not end the name.
    int depth = 0;
    for (; end < sig.size(); ++end) {
        const char c = sig[end];
        if (c == '<') ++depth;
        else if (c == '>') --depth;
        else if ((c == ';' || c == ']') && depth == 0) break;
    }
    std::string_view full = sig.substr(start, end - start);
    // Drop template arguments, then qualifiers.
    if (auto lt = full.find('<'); lt != std::string_view::npos) full = full.substr(0, lt);
    // This must follow the removal of the arguments, or the last "::" of "a::B<c::D>" would be the
    // one inside the brackets.
    if (auto colon = full.rfind("::"); colon != std::string_view::npos) full = full.substr(colon + 2);
    return std::string(full);
}

namespace {

// The length and three bytes of a name, mixed: the names of one struct's
// fields rarely share all four.
std::size_t name_hash(std::string_view s) {
    // front() and back() below need at least one character.
    if (s.empty()) return 0;
    std::uint64_t h = s.size() * 0x9E3779B97F4A7C15ULL;
    h ^= static_cast<unsigned char>(s.front()) | static_cast<unsigned>(static_cast<unsigned char>(s[s.size() / 2])) << 8 |
         static_cast<unsigned>(static_cast<unsigned char>(s.back())) << 16;
    h *= 0xFF51AFD7ED558CCDULL;
    // The table index is taken from the low bits, so the high bits are folded into them.
    return static_cast<std::size_t>(h ^ (h >> 29));
}

}  // namespace

// Returns an index into fields, or -1 for an unknown name. `at` is the caller's cursor into
// active, starting at 0; each hit leaves it just past the field found.
int StructInfo::find(std::string_view wire, std::size_t& at) const {
    // Members in declared order match here with one comparison. With fields a, b, c and input
    // starting at b, the table finds b and sets the cursor to 2, so a following c matches at once.
    if (at < active.size() && fields[active[at]].wire == wire) return static_cast<int>(active[at++]);
    if (by_name.empty()) return -1;
    // The table size is a power of two, so the mask replaces a remainder. At least half the slots
    // are empty, which ends the probing for an unknown name.
    const std::size_t mask = by_name.size() - 1;
    // Probing meets the positions in the order they were entered, so of two
    // fields with one name the first is found, as in a scan.
    for (std::size_t h = name_hash(wire) & mask;; h = (h + 1) & mask) {
        const int pos = by_name[h];
        if (pos < 0) return -1;
        const std::size_t i = active[static_cast<std::size_t>(pos)];
        if (fields[i].wire != wire) continue;
        at = static_cast<std::size_t>(pos) + 1;
        return static_cast<int>(i);
    }
}

// Expects a fresh info, since the lists are appended to, and one entry in cfg.members for each
// field, in the same order.
void finish_struct(StructInfo& info, const TypeConfig& cfg, std::string_view type_name) {
    info.name = cfg.name ? *cfg.name : std::string(type_name);
    info.deny_unknown_fields = cfg.deny_unknown_fields;
    info.transparent = cfg.transparent;
    for (std::size_t i = 0; i < info.fields.size(); ++i) {
        FieldInfo& f = info.fields[i];
        f.opt = cfg.members[i];
        if (cfg.default_all) f.opt.use_default = true;
        f.wire = f.opt.rename ? *f.opt.rename : apply_case_to_field(cfg.rename_all, f.cpp_name);
        if (f.opt.skip_if_none && !f.has_none())
            config_misuse(info.name + "::" + f.cpp_name + ": skip_if_none() needs an optional member");
        if (f.opt.skip_if_empty && !f.has_empty())
            config_misuse(info.name + "::" + f.cpp_name + ": skip_if_empty() needs a container or string");
        // A skipped field stays in fields, so debug_struct still prints it, but its key counts as
        // unknown when read and it is not written.
        if (f.opt.skip) continue;
        info.active.push_back(i);
        info.wire_names.push_back(f.wire);
    }
    // The other functions use active[0] of a transparent struct without a check, relying on this
    // rule.
    if (info.transparent && info.active.size() != 1)
        config_misuse(info.name + ": transparent() needs exactly one field");
    const std::size_t n = info.active.size();
    if (n > 0) {
        // Three active fields give 8 slots, because 4 is less than 6; one or two give 4.
        std::size_t size = 4;
        while (size < 2 * n) size *= 2;
        info.by_name.assign(size, -1);
        for (std::size_t pos = 0; pos < n; ++pos) {
            std::size_t h = name_hash(info.fields[info.active[pos]].wire) & (size - 1);
            while (info.by_name[h] >= 0) h = (h + 1) & (size - 1);
            info.by_name[h] = static_cast<std::int16_t>(pos);
        }
    }
    info.expecting = "struct " + info.name;
    info.expecting_len = info.expecting + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// Fills obj in place, so a failed read may leave it partly changed.
bool decode_struct(Decoder& d, const StructInfo& info, void* obj) {
    if (info.transparent) return info.fields[info.active[0]].decode(d, obj);
    // Which fields were read: in place for the common sizes.
    char seen_here[64] = {};
    std::vector<char> seen_more;
    char* seen = seen_here;
    if (info.fields.size() > sizeof seen_here) {
        seen_more.assign(info.fields.size(), 0);
        seen = seen_more.data();
    }
    auto on_map = [&](MapAccess& m) -> bool {
        std::string key;
        std::size_t at = 0;
        for (;;) {
            bool has = false;
            if (!m.next_key(has, key)) return false;
            if (!has) break;
            const int idx = info.find(key, at);
            if (idx < 0) {
                if (info.deny_unknown_fields) {
                    // A member of no meaning here is passed over when salvaging.
                    if (!d.fail(msg::unknown_field(key, info.wire_names)) && !d.salvage_failed(key)) return false;
                }
                // An unknown key's value must still be consumed, or the reader would not stand at
                // the next key.
                if (!m.value([](Decoder& vd) { return vd.skip(); })) return false;
                continue;
            }
            const FieldInfo& f = info.fields[static_cast<std::size_t>(idx)];
            if (seen[static_cast<std::size_t>(idx)]) return d.fail(msg::duplicate_field(f.wire));
            // Marked before the value is read, so a member that fails and falls back is not
            // treated as missing further down.
            seen[static_cast<std::size_t>(idx)] = 1;
            if (!d.salvaging()) {
                if (!m.value([&](Decoder& vd) { return f.decode(vd, obj); })) return false;
                continue;
            }
            // The member is on the path only while its value is read, so damage inside it is named
            // beneath it. It is left before salvage_failed, which appends the name itself.
            d.enter(f.wire);
            const bool read = m.value([&](Decoder& vd) { return f.decode(vd, obj); });
            d.leave();
            if (read) continue;
            // A member without a fallback fails the whole struct, leaving it to an enclosing
            // member or element to salvage. Otherwise the fallback replaces whatever the failed
            // read left behind.
            if (!f.has_fallback() || !d.salvage_failed(f.wire)) return false;
            f.fall_back(obj);
        }
        for (std::size_t i : info.active) {
            if (seen[i]) continue;
            const FieldInfo& f = info.fields[i];
            // Tested before optional(), so an absent optional member with use_default keeps the
            // value obj already holds and is not set to none.
            if (f.opt.use_default) continue;
            if (f.optional()) {
                f.set_none(obj);
                continue;
            }
            return d.fail(msg::missing_field(f.wire));
        }
        return true;
    };
    // Reads the struct from an array, matching elements to active fields by position. Once the
    // input has ended, next is not called again.
    auto on_seq = [&](SeqAccess& s) -> bool {
        bool ended = false;
        for (std::size_t pos = 0; pos < info.active.size(); ++pos) {
            const FieldInfo& f = info.fields[info.active[pos]];
            bool has = false;
            if (!ended) {
                if (!s.next(has)) return false;
                ended = !has;
            }
            if (ended) {
                // Only use_default lets an element be left out; an optional member does not. For
                // two required fields, [1] fails with "invalid length 1" and expects 2 elements.
                if (f.opt.use_default) continue;
                return d.fail(msg::invalid_length(pos, info.expecting_len));
            }
            if (!f.decode(s.element(), obj)) return false;
        }
        return true;
    };
    return d.read_struct(info.expecting, on_map, on_seq);
}

// Writes members in declared order under their wire names; a transparent struct writes its one
// field's value with no object around it.
void encode_struct(Encoder& e, const StructInfo& info, const void* obj) {
    if (info.transparent) {
        info.fields[info.active[0]].encode(e, obj);
        return;
    }
    e.begin_object();
    for (std::size_t i : info.active) {
        const FieldInfo& f = info.fields[i];
        if (f.opt.skip_if_none && f.is_none(obj)) continue;
        if (f.opt.skip_if_empty && f.is_empty(obj)) continue;
        e.key(f.wire);
        f.encode(e, obj);
    }
    e.end_object();
}

void debug_struct(std::string& out, const StructInfo& info, const void* obj) {
    if (info.transparent) {
        out += info.name + "(";
        info.fields[info.active[0]].debug(out, obj);
        out += ")";
        return;
    }
    out += info.name;
    bool first = true;
    // Walks every field under its C++ name, skipped ones included, unlike encode_struct.
    for (const FieldInfo& f : info.fields) {
        out += first ? " { " : ", ";
        first = false;
        out += f.cpp_name + ": ";
        if (f.opt.sensitive) out += "<redacted>";
        else f.debug(out, obj);
    }
    // A struct without fields prints as its bare name, as no brace was opened.
    if (!first) out += " }";
}

}  // namespace tarnel::serde
