/*
 * Turns the JSON shapes of a Fabric mod description into C++ types, so that decoding doubles as
 * validation. Where a key may be written in several shapes, a serde::Sum type pairs an enumerator
 * with each alternative, and callers test kind() before they call get. These sums are untagged:
 * nothing in the JSON names the alternative, so the shape of the value has to tell them apart. The
 * records build up to FabricModJsonEntry, and FabricModJson wraps one such entry or a list of
 * them. The Adapter specialisations at the end cover the two types that a plain list of fields
 * cannot describe.
 */
#pragma once
// The record model of fabric.mod.json. Reading is all or nothing: every field
// that is present must have one of its shapes, whether it is used or not.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/metadata/mods/Entrypoints.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::metadata::mods {

// Any JSON value, checked for well-formedness and passed over.
struct AnyValue {};

enum class FabricEnvironmentEntry { Any, Client, Server };
BOOST_DESCRIBE_ENUM(FabricEnvironmentEntry, Any, Client, Server)
TARNEL_SERDE_CONFIG(FabricEnvironmentEntry, c) {
    // An enumerator cannot be spelled "*", so the JSON text has to be given by hand; the other two
    // names are lowered the same way.
    c.variant(FabricEnvironmentEntry::Any).rename("*");
    c.variant(FabricEnvironmentEntry::Client).rename("client");
    c.variant(FabricEnvironmentEntry::Server).rename("server");
}

// The enumerators pair by position with the alternatives of the sums below: One goes with the
// single value, Many with the vector. Reordering either side alone would swap their meaning.
enum class OneOrMany { One, Many };
BOOST_DESCRIBE_ENUM(OneOrMany, One, Many)

struct FabricEnvironment : serde::Sum<OneOrMany, FabricEnvironmentEntry, std::vector<FabricEnvironmentEntry>> {
    using Sum::Sum;
};
// Accepts "client" as One and ["client", "server"] as Many.
TARNEL_SERDE_CONFIG(FabricEnvironment, c) { c.untagged(); }

struct FabricMixinObject {
    std::string config;
    std::optional<FabricEnvironmentEntry> environment;
};
BOOST_DESCRIBE_STRUCT(FabricMixinObject, (), (config, environment))

enum class TextOrObject { Text, Object };
// Text pairs with the first alternative of a sum and Object with the second; the Quilt model uses
// the same enum.
BOOST_DESCRIBE_ENUM(TextOrObject, Text, Object)

struct FabricMixin : serde::Sum<TextOrObject, std::string, FabricMixinObject> {
    using Sum::Sum;
};
// "a.mixins.json" is read as Text, while {"config": "a.mixins.json", "environment": "client"} is
// read as Object.
TARNEL_SERDE_CONFIG(FabricMixin, c) { c.untagged(); }

struct FabricVersionRange : serde::Sum<OneOrMany, std::string, std::vector<std::string>> {
    using Sum::Sum;
};
// The version range is a type of its own, not an alias, because this configuration is attached to
// a type. FabricLicense has the same alternatives and still needs its own line.
TARNEL_SERDE_CONFIG(FabricVersionRange, c) { c.untagged(); }

struct FabricLicense : serde::Sum<OneOrMany, std::string, std::vector<std::string>> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(FabricLicense, c) { c.untagged(); }

// The declared contact keys, and every other key with a text value.
struct FabricContact {
    std::optional<std::string> email, irc, homepage, issues, sources, discord, slack, twitter;
    // Holds keys that have no member above, so that an unknown contact key with a text value is
    // kept. Collecting them is why this struct has a hand-written Adapter in place of a
    // description.
    std::map<std::string, std::string> others;
};

struct FabricNameContact {
    std::string name;
    std::optional<std::string> contact;
};
// Differs from FabricNameContactObject only in the type of `contact`: {"name": "A", "contact":
// "x"} fits here, {"name": "A", "contact": {"homepage": "x"}} fits the other.
BOOST_DESCRIBE_STRUCT(FabricNameContact, (), (name, contact))

struct FabricNameContactObject {
    std::string name;
    std::optional<FabricContact> contact;
};
BOOST_DESCRIBE_STRUCT(FabricNameContactObject, (), (name, contact))

enum class FabricAuthorKind { Text, NameContact, NameContactObject };
BOOST_DESCRIBE_ENUM(FabricAuthorKind, Text, NameContact, NameContactObject)

struct FabricAuthor : serde::Sum<FabricAuthorKind, std::string, FabricNameContact, FabricNameContactObject> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(FabricAuthor, c) { c.untagged(); }

enum class IconKind { Path, Sizes };
BOOST_DESCRIBE_ENUM(IconKind, Path, Sizes)

struct FabricIcon : serde::Sum<IconKind, std::string, std::map<std::string, std::string>> {
    using Sum::Sum;
};
// Path is one entry path for the icon; Sizes maps a size key such as "64" to a path. The keys stay
// text here and are parsed in pick_best_icon.
TARNEL_SERDE_CONFIG(FabricIcon, c) { c.untagged(); }

struct FabricNestedJar {
    std::string file;
};
BOOST_DESCRIBE_STRUCT(FabricNestedJar, (), (file))

struct FabricModJsonEntry {
    // `id` and `version` are neither optional nor defaulted, so an entry without one of them is
    // rejected, and the whole text with it.
    std::string id;
    std::string version;
    std::uint32_t schemaVersion = 0;
    std::optional<std::vector<std::string>> provides;
    std::optional<FabricEnvironment> environment;
    std::optional<FabricEntrypoints> entrypoints;
    std::optional<std::vector<FabricNestedJar>> jars;
    std::optional<std::map<std::string, std::string>> languageAdapters;
    std::optional<std::vector<FabricMixin>> mixins;
    // In these five maps the key is a mod id and the value one range or a list of ranges.
    std::optional<std::map<std::string, FabricVersionRange>> depends, recommends, suggests, breaks, conflicts;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<FabricContact> contact;
    std::optional<std::vector<FabricAuthor>> authors;
    std::optional<std::vector<FabricAuthor>> contributors;
    std::optional<FabricLicense> license;
    std::optional<FabricIcon> icon;
    std::optional<std::string> accessWidener;
    // The content is dropped, but the key must still be declared as present or absent like the
    // others.
    std::optional<AnyValue> custom;
};
// Boost.Describe reflects just the names listed here, so a new member must be added to this list
// as well or serde will not see it.
BOOST_DESCRIBE_STRUCT(FabricModJsonEntry, (),
                      (id, version, schemaVersion, provides, environment, entrypoints, jars, languageAdapters, mixins,
                       depends, recommends, suggests, breaks, conflicts, name, description, contact, authors,
                       contributors, license, icon, accessWidener, custom))
TARNEL_SERDE_CONFIG(FabricModJsonEntry, c) { c.field(&FabricModJsonEntry::schemaVersion).use_default(); }

enum class FabricModJsonKind { Entry, List };
BOOST_DESCRIBE_ENUM(FabricModJsonKind, Entry, List)

struct FabricModJson : serde::Sum<FabricModJsonKind, FabricModJsonEntry, std::vector<FabricModJsonEntry>> {
    using Sum::Sum;
};
// A top-level object becomes Entry and a top-level array becomes List. The list may be empty, so
// check that before taking its first element.
TARNEL_SERDE_CONFIG(FabricModJson, c) { c.untagged(); }

// The whole file text, strictly.
Result<FabricModJson> read_fabric_mod_json(std::string_view text);

// One author as one text: "name <contact>" where a contact is known.
std::string fabric_author_text(const FabricAuthor& author);

}  // namespace tarnel::metadata::mods

namespace tarnel::serde {
// A specialisation must be declared before anything instantiates the Adapter for its type, which
// is why both stand in this header and not beside the function bodies.
template <>
struct Adapter<metadata::mods::AnyValue> {
    static bool decode(Decoder& d, metadata::mods::AnyValue&) { return d.skip(); }
    // Nothing of the decoded value was stored, so null is written in its place; a decode followed
    // by an encode does not restore `custom`.
    static void encode(Encoder& e, const metadata::mods::AnyValue&) { e.write_null(); }
};
template <>
struct Adapter<metadata::mods::FabricContact> {
    static bool decode(Decoder& d, metadata::mods::FabricContact& out);
    static void encode(Encoder& e, const metadata::mods::FabricContact& v);
};
}  // namespace tarnel::serde
