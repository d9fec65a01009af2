/*
 * Turns the text of Fabric and Quilt metadata files into typed records and holds the codecs for
 * the parts whose keys are not fixed. The two contact types share one template pair,
 * decode_contact and encode_contact, and differ only in the table of declared keys handed to it.
 * Contributors are kept as a list in file order instead of a sorted map. The read functions at
 * either end pass on the decoder's error when a text does not fit.
 */
#include "tarnel_app/managers/metadata/mods/FabricModJson.hpp"

#include <algorithm>
#include <unordered_map>

#include "tarnel_app/managers/metadata/mods/QuiltModJson.hpp"
#include "tarnel_core/serde/Messages.hpp"
#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::metadata::mods {

// The file is one entry or a list of entries. Each shape is read from the text
// itself rather than through the untagged form, so a key given twice is seen.
Result<FabricModJson> read_fabric_mod_json(std::string_view text) {
    // Skips the four whitespace characters JSON allows, so the first real character decides the
    // shape. Empty or blank text falls through to the single entry, whose decoder then reports the
    // error.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && text[first] == '[') {
        auto list = serde::from_str<std::vector<FabricModJsonEntry>>(text);
        if (!list.ok()) return std::move(list).error();
        return FabricModJson(serde::kind<FabricModJsonKind::List>, std::move(*list));
    }
    auto entry = serde::from_str<FabricModJsonEntry>(text);
    if (!entry.ok()) return std::move(entry).error();
    // GCC 12 takes the inactive member of the variant for uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    return FabricModJson(serde::kind<FabricModJsonKind::Entry>, std::move(*entry));
#pragma GCC diagnostic pop
}

// Gives the name, followed by one contact in angle brackets if there is one. For a contact object
// the email wins over the homepage; with neither, other keys such as irc are not used and the name
// stands alone.
std::string fabric_author_text(const FabricAuthor& author) {
    switch (author.kind()) {
        case FabricAuthorKind::Text: return author.get<FabricAuthorKind::Text>();
        case FabricAuthorKind::NameContact: {
            const auto& a = author.get<FabricAuthorKind::NameContact>();
            return a.contact ? a.name + " <" + *a.contact + ">" : a.name;
        }
        case FabricAuthorKind::NameContactObject: {
            const auto& a = author.get<FabricAuthorKind::NameContactObject>();
            if (a.contact && a.contact->email) return a.name + " <" + *a.contact->email + ">";
            if (a.contact && a.contact->homepage) return a.name + " <" + *a.contact->homepage + ">";
            return a.name;
        }
    }
    return {};
}

}  // namespace tarnel::metadata::mods

namespace tarnel::serde {
namespace {

// A contact object: the declared keys are optional texts (null reads as none);
// any other key must hold a text and is kept.
template <class Contact>
bool decode_contact(Decoder& d, Contact& out, std::string_view name,
                    std::initializer_list<std::pair<std::string_view, std::optional<std::string> Contact::*>> declared) {
    out = Contact{};
    auto on_map = [&](MapAccess& m) -> bool {
        // Holds views of the names in `declared`, not of `key`, whose text changes with each
        // round.
        std::vector<std::string_view> seen;
        std::string key;
        for (;;) {
            bool has = false;
            if (!m.next_key(has, key)) return false;
            if (!has) return true;
            std::optional<std::string> Contact::*slot = nullptr;
            for (const auto& [k, member] : declared)
                if (k == key) {
                    slot = member;
                    // Only declared keys are refused when repeated. An undeclared key given twice
                    // keeps its last value, because it is assigned into `others`.
                    if (std::find(seen.begin(), seen.end(), k) != seen.end()) return d.fail(msg::duplicate_field(key));
                    seen.push_back(k);
                }
            if (slot) {
                if (!m.value([&](Decoder& vd) { return serde::decode(vd, out.*slot); })) return false;
            } else {
                // A plain string, not an optional, so null is accepted for declared keys but fails
                // here.
                std::string value;
                if (!m.value([&](Decoder& vd) { return serde::decode(vd, value); })) return false;
                out.others[key] = std::move(value);
            }
        }
    };
    return d.read_map(name, on_map);
}

// Writes the declared keys in table order and then the others. Unset ones are left out, so a key
// read as null does not come back when written.
template <class Contact>
void encode_contact(Encoder& e, const Contact& v,
                    std::initializer_list<std::pair<std::string_view, std::optional<std::string> Contact::*>> declared) {
    e.begin_object();
    for (const auto& [k, member] : declared)
        if (v.*member) {
            e.key(k);
            e.write_string(*(v.*member));
        }
    for (const auto& [k, value] : v.others) {
        e.key(k);
        e.write_string(value);
    }
    e.end_object();
}

using metadata::mods::FabricContact;
using metadata::mods::QuiltContactInfo;

// The order of this table is the order of the written keys. A key absent from it is treated as
// undeclared.
const std::initializer_list<std::pair<std::string_view, std::optional<std::string> FabricContact::*>> kFabricContact = {
    {"email", &FabricContact::email},     {"irc", &FabricContact::irc},         {"homepage", &FabricContact::homepage},
    {"issues", &FabricContact::issues},   {"sources", &FabricContact::sources}, {"discord", &FabricContact::discord},
    {"slack", &FabricContact::slack},     {"twitter", &FabricContact::twitter}};
// Has no irc, unlike the table above, so in a Quilt contact that key lands in `others` and must
// hold a text.
const std::initializer_list<std::pair<std::string_view, std::optional<std::string> QuiltContactInfo::*>> kQuiltContact = {
    {"email", &QuiltContactInfo::email},     {"homepage", &QuiltContactInfo::homepage},
    {"issues", &QuiltContactInfo::issues},   {"sources", &QuiltContactInfo::sources},
    {"discord", &QuiltContactInfo::discord}, {"slack", &QuiltContactInfo::slack},
    {"twitter", &QuiltContactInfo::twitter}};

}  // namespace

bool Adapter<FabricContact>::decode(Decoder& d, FabricContact& out) {
    return decode_contact(d, out, "struct FabricContact", kFabricContact);
}
void Adapter<FabricContact>::encode(Encoder& e, const FabricContact& v) { encode_contact(e, v, kFabricContact); }

bool Adapter<QuiltContactInfo>::decode(Decoder& d, QuiltContactInfo& out) {
    return decode_contact(d, out, "struct QuiltContactInfo", kQuiltContact);
}
void Adapter<QuiltContactInfo>::encode(Encoder& e, const QuiltContactInfo& v) { encode_contact(e, v, kQuiltContact); }

using metadata::mods::QuiltContributorRole;
using metadata::mods::QuiltContributors;

// A repeated name keeps its first place but takes the last role: the names a, b, a give two
// entries, a with its second role and then b.
bool Adapter<QuiltContributors>::decode(Decoder& d, QuiltContributors& out) {
    out = QuiltContributors{};
    // Where each name sits in the entries: a repeated name is found at once, however many there are.
    std::unordered_map<std::string, std::size_t> place;
    auto on_map = [&](MapAccess& m) -> bool {
        std::string key;
        for (;;) {
            bool has = false;
            if (!m.next_key(has, key)) return false;
            if (!has) return true;
            QuiltContributorRole role;
            if (!m.value([&](Decoder& vd) { return serde::decode(vd, role); })) return false;
            // The size before the append is the index the new entry will get. Indexes stay valid
            // when the vector grows, where pointers to entries would not.
            auto [at, fresh] = place.try_emplace(key, out.entries.size());
            if (fresh) out.entries.emplace_back(key, std::move(role));
            else out.entries[at->second].second = std::move(role);
        }
    };
    return d.read_map("a map", on_map);
}

// Writes the entries in their stored order, so the order of names survives reading and writing.
void Adapter<QuiltContributors>::encode(Encoder& e, const QuiltContributors& v) {
    e.begin_object();
    for (const auto& [name, role] : v.entries) {
        e.key(name);
        serde::encode(e, role);
    }
    e.end_object();
}

}  // namespace tarnel::serde

namespace tarnel::metadata::mods {
// Only the single-object form is read here, so no look at the first character is needed.
Result<QuiltModJson> read_quilt_mod_json(std::string_view text) { return serde::from_str<QuiltModJson>(text); }
}  // namespace tarnel::metadata::mods
