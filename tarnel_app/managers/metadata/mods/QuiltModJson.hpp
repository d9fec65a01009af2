/*
 * Mirrors the nested structure of a Quilt mod description, reusing OneOrMany, TextOrObject and
 * IconKind from the Fabric model. QuiltModJson holds the QuiltLoader section, which carries
 * identity and dependencies, while display data sits one level deeper in QuiltLoaderMetadata.
 * Version and dependency types refer back to themselves, so each cycle is broken by a forward
 * declaration and a unique_ptr. Contributors and contact data have their own Adapters because
 * their JSON keys are data and not a fixed set of names.
 */
#pragma once
// The record model of quilt.mod.json. Reading is all or nothing; the model is
// recursive (dependency `unless`, version `any`/`all`), and its depth is
// bounded by the JSON reader's nesting limit.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnel_app/managers/metadata/mods/FabricModJson.hpp"

namespace tarnel::metadata::mods {

struct QuiltProvidesObject {
    std::string id;
    std::optional<std::string> version;
};
BOOST_DESCRIBE_STRUCT(QuiltProvidesObject, (), (id, version))

struct QuiltProvides : serde::Sum<TextOrObject, std::string, QuiltProvidesObject> {
    using Sum::Sum;
};
// "a" is read as Text, {"id": "a", "version": "1"} as Object; in the object form just the version
// may be left out.
TARNEL_SERDE_CONFIG(QuiltProvides, c) { c.untagged(); }

// Declared ahead because a listing can hold such an object, and the object in turn holds lists of
// listings.
struct QuiltVersionsObject;

// The pointer is needed because QuiltVersionsObject is still incomplete here and a type cannot
// contain itself by value.
struct QuiltVersionsListing : serde::Sum<TextOrObject, std::string, std::unique_ptr<QuiltVersionsObject>> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(QuiltVersionsListing, c) { c.untagged(); }

struct QuiltVersionsAny {
    std::vector<QuiltVersionsListing> any;
};
// The member name is also the JSON key, and it is what separates {"any": [...]} from {"all":
// [...]}, as both hold the same kind of list.
BOOST_DESCRIBE_STRUCT(QuiltVersionsAny, (), (any))
struct QuiltVersionsAll {
    std::vector<QuiltVersionsListing> all;
};
BOOST_DESCRIBE_STRUCT(QuiltVersionsAll, (), (all))

enum class QuiltVersionsObjectKind { Any, All };
BOOST_DESCRIBE_ENUM(QuiltVersionsObjectKind, Any, All)

struct QuiltVersionsObject : serde::Sum<QuiltVersionsObjectKind, QuiltVersionsAny, QuiltVersionsAll> {
    using Sum::Sum;
};
// Nesting example: {"any": ["1.0", {"all": [">=2.0", "<3.0"]}]} is of kind Any with two listings,
// a Text and an Object whose own kind is All.
TARNEL_SERDE_CONFIG(QuiltVersionsObject, c) { c.untagged(); }

struct QuiltVersions : serde::Sum<OneOrMany, QuiltVersionsListing, std::vector<QuiltVersionsListing>> {
    using Sum::Sum;
};
// A lone string passes through two sums: "1.0" is One at this level and Text in the listing below.
// An array gives Many, with a listing for each element.
TARNEL_SERDE_CONFIG(QuiltVersions, c) { c.untagged(); }

// Starts the second cycle: a dependency holds listings, a listing may hold an object, and the
// object's `unless` holds a dependency again.
struct QuiltDependency;

struct QuiltDependencyObject {
    std::string id;
    // The default is spelled out in both layers, One and then Text, and equals what reading the
    // string "*" would give.
    QuiltVersions versions{serde::kind<OneOrMany::One>,
                           QuiltVersionsListing{serde::kind<TextOrObject::Text>, std::string("*")}};
    std::optional<std::string> reason;
    bool optional = false;
    // The optional tells whether the key was given, and the pointer breaks the cycle. As a
    // unique_ptr cannot be copied, this struct can be moved but not copied, so pass it by
    // reference.
    std::optional<std::unique_ptr<QuiltDependency>> unless;
};
BOOST_DESCRIBE_STRUCT(QuiltDependencyObject, (), (id, versions, reason, optional, unless))
TARNEL_SERDE_CONFIG(QuiltDependencyObject, c) {
    // The initialisers of `versions` and `optional` stand in when the keys are left out, so {"id":
    // "a"} is a complete dependency: version "*" and not optional.
    c.field(&QuiltDependencyObject::versions).use_default();
    c.field(&QuiltDependencyObject::optional).use_default();
}

struct QuiltDependencyListing : serde::Sum<TextOrObject, std::string, QuiltDependencyObject> {
    using Sum::Sum;
};
// The short form "a" is Text and carries nothing but that string; the defaults of
// QuiltDependencyObject are not filled in for it.
TARNEL_SERDE_CONFIG(QuiltDependencyListing, c) { c.untagged(); }

struct QuiltDependency : serde::Sum<OneOrMany, QuiltDependencyListing, std::vector<QuiltDependencyListing>> {
    using Sum::Sum;
};
// Used for `unless`, where one listing or an array may stand. `depends` and `breaks` in
// QuiltLoader are plain vectors of listings and take an array only.
TARNEL_SERDE_CONFIG(QuiltDependency, c) { c.untagged(); }

enum class QuiltLoadType { Always, IfPossible, IfRequired };
// Snake case turns IfPossible into "if_possible" and IfRequired into "if_required".
BOOST_DESCRIBE_ENUM(QuiltLoadType, Always, IfPossible, IfRequired)
TARNEL_SERDE_CONFIG(QuiltLoadType, c) { c.rename_all(serde::Case::Snake); }

enum class QuiltMinecraftEnvironment { Any, Client, DedicatedServer };
BOOST_DESCRIBE_ENUM(QuiltMinecraftEnvironment, Any, Client, DedicatedServer)
TARNEL_SERDE_CONFIG(QuiltMinecraftEnvironment, c) {
    c.variant(QuiltMinecraftEnvironment::Any).rename("*");
    c.variant(QuiltMinecraftEnvironment::Client).rename("client");
    // The server side is written "dedicated_server" here but "server" in the Fabric model, so the
    // two environment enums cannot be merged.
    c.variant(QuiltMinecraftEnvironment::DedicatedServer).rename("dedicated_server");
}

struct QuiltMinecraftSection {
    std::optional<QuiltMinecraftEnvironment> environment;
};
BOOST_DESCRIBE_STRUCT(QuiltMinecraftSection, (), (environment))

struct QuiltContributorRole : serde::Sum<OneOrMany, std::string, std::vector<std::string>> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(QuiltContributorRole, c) { c.untagged(); }

// Contributor names in the order of the file; a repeated name keeps its first
// place and its last role.
struct QuiltContributors {
    // A vector of pairs and not a map, since a map would sort the names. With keys B, A, B the
    // entries are B with its second role, then A, and from_quilt shows "B, A".
    std::vector<std::pair<std::string, QuiltContributorRole>> entries;
};

struct QuiltLicenseObject {
    // All three texts are required in the object form; a licence known just by its name has to use
    // the Text form.
    std::string name, id, url;
    std::optional<std::string> description;
};
BOOST_DESCRIBE_STRUCT(QuiltLicenseObject, (), (name, id, url, description))

struct QuiltLicense : serde::Sum<TextOrObject, std::string, QuiltLicenseObject> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(QuiltLicense, c) { c.untagged(); }

// The declared contact keys, and every other key (`irc` among them) with a text value.
struct QuiltContactInfo {
    std::optional<std::string> email, homepage, issues, sources, discord, slack, twitter;
    // Since `irc` has no member here, it lands in this map, whereas FabricContact has a member for
    // it.
    std::map<std::string, std::string> others;
};

struct QuiltIcon : serde::Sum<IconKind, std::string, std::map<std::string, std::string>> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(QuiltIcon, c) { c.untagged(); }

struct QuiltPathListing : serde::Sum<OneOrMany, std::string, std::vector<std::string>> {
    using Sum::Sum;
};
// Shared by `mixin` and `access_widener` in QuiltModJson, which both take one path or a list of
// paths.
TARNEL_SERDE_CONFIG(QuiltPathListing, c) { c.untagged(); }

struct QuiltLoaderMetadata {
    // The display name is found here and not beside the id, so a file without a metadata section
    // yields a mod without a name.
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<QuiltContributors> contributors;
    std::optional<QuiltContactInfo> contact;
    std::optional<QuiltLicense> license;
    std::optional<QuiltIcon> icon;
};
BOOST_DESCRIBE_STRUCT(QuiltLoaderMetadata, (), (name, description, contributors, contact, license, icon))

struct QuiltLoader {
    // `group`, `id` and `version` have no default and are not optional, so a loader section
    // without one of them fails the whole read.
    std::string group;
    std::string id;
    std::optional<QuiltProvides> provides;
    std::string version;
    std::optional<std::map<std::string, QuiltEntrypoint>> entrypoints;
    std::optional<std::vector<QuiltPlugin>> plugins;
    std::optional<std::vector<std::string>> jars;
    std::optional<std::map<std::string, std::string>> language_adapters;
    std::optional<std::vector<QuiltDependencyListing>> depends;
    std::optional<std::vector<QuiltDependencyListing>> breaks;
    std::optional<QuiltLoadType> load_type;
    std::optional<std::vector<std::string>> repositories;
    // A left-out key keeps this text, through the use_default setting below; it is a plain string,
    // so users need no check for absence.
    std::string intermediate_mappings = "org.quiltmc:hashed";
    std::optional<QuiltLoaderMetadata> metadata;
};
BOOST_DESCRIBE_STRUCT(QuiltLoader, (),
                      (group, id, provides, version, entrypoints, plugins, jars, language_adapters, depends, breaks,
                       load_type, repositories, intermediate_mappings, metadata))
TARNEL_SERDE_CONFIG(QuiltLoader, c) { c.field(&QuiltLoader::intermediate_mappings).use_default(); }

struct QuiltModJson {
    // Has an initialiser but no use_default, unlike schemaVersion in the Fabric model, so the key
    // is required here.
    std::uint32_t schema_version = 0;
    QuiltLoader quilt_loader;
    std::optional<QuiltPathListing> mixin;
    std::optional<QuiltPathListing> access_widener;
    std::optional<QuiltMinecraftSection> minecraft;
};
// Members reach serde through this list alone, and their names are the JSON keys, so renaming a
// member changes the format that is read.
BOOST_DESCRIBE_STRUCT(QuiltModJson, (), (schema_version, quilt_loader, mixin, access_widener, minecraft))

// The whole file text, strictly.
Result<QuiltModJson> read_quilt_mod_json(std::string_view text);

}  // namespace tarnel::metadata::mods

namespace tarnel::serde {
// Needed because the keys are contributor names: the Adapter has to walk the object itself and
// apply the rule for repeated names.
template <>
struct Adapter<metadata::mods::QuiltContributors> {
    static bool decode(Decoder& d, metadata::mods::QuiltContributors& out);
    static void encode(Encoder& e, const metadata::mods::QuiltContributors& v);
};
// Sorts keys into the declared members or `others`. Like the one above, it must be visible
// wherever a QuiltModJson is decoded or encoded.
template <>
struct Adapter<metadata::mods::QuiltContactInfo> {
    static bool decode(Decoder& d, metadata::mods::QuiltContactInfo& out);
    static void encode(Encoder& e, const metadata::mods::QuiltContactInfo& v);
};
}  // namespace tarnel::serde
