/*
 * Models each JSON document as plain value structs that own their data and compare member by
 * member. Beside a struct stands a describe macro that lists its members for the serializer and,
 * where the defaults do not suit, a config block that renames keys, leaves out empty optionals or
 * permits a missing member. Dates, OS names, Java profiles and coordinates go through the adapters
 * of the included types header. The read functions build a whole document from text, and
 * write_version_info turns a version document back into JSON. Rules are only stored here, not
 * evaluated.
 */
#pragma once
// The game version document and its parts, as the version-metadata service
// publishes them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/minecraft/Types.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace pelmora {

// A file to fetch, with the hash and length it should have. The url is required here, unlike in
// LibraryDownload.
struct Download {
    std::string sha1;
    // Holds lengths up to 4,294,967,295.
    std::uint32_t size = 0;
    std::string url;
    bool operator==(const Download&) const = default;
};
// A member missing from this list is invisible to the serializer, so a new member must be added in
// both places. The names listed are the JSON keys unless a config block renames them.
BOOST_DESCRIBE_STRUCT(Download, (), (sha1, size, url))

struct LibraryDownload {
    std::string path;
    std::string sha1;
    std::uint32_t size = 0;
    // May be absent, in which case the entry still gives path, hash and size.
    std::optional<std::string> url;
    bool operator==(const LibraryDownload&) const = default;
};
BOOST_DESCRIBE_STRUCT(LibraryDownload, (), (path, sha1, size, url))
TARNEL_SERDE_CONFIG(LibraryDownload, c) { c.field(&LibraryDownload::url).skip_if_none(); }

struct LibraryDownloads {
    std::optional<LibraryDownload> artifact;
    // By classifier name. An absent map and an empty one are different values and compare unequal.
    std::optional<std::map<std::string, LibraryDownload>> classifiers;
    bool operator==(const LibraryDownloads&) const = default;
};
BOOST_DESCRIBE_STRUCT(LibraryDownloads, (), (artifact, classifiers))
TARNEL_SERDE_CONFIG(LibraryDownloads, c) {
    // Without this setting an empty optional would be written as null rather than left out.
    c.field(&LibraryDownloads::artifact).skip_if_none();
    c.field(&LibraryDownloads::classifiers).skip_if_none();
}

// In JSON these are "allow" and "disallow", through the lower-case setting below.
enum class RuleAction { Allow, Disallow };
BOOST_DESCRIBE_ENUM(RuleAction, Allow, Disallow)
TARNEL_SERDE_CONFIG(RuleAction, c) { c.rename_all(tarnel::serde::Case::Lower); }

struct OsRule {
    // An OS name not in the table reads as Os::Unknown instead of failing the document, which is
    // not the same as an absent name.
    std::optional<Os> name;
    std::optional<std::string> version;
    std::optional<std::string> arch;
    bool operator==(const OsRule&) const = default;
};
BOOST_DESCRIBE_STRUCT(OsRule, (), (name, version, arch))
TARNEL_SERDE_CONFIG(OsRule, c) {
    c.field(&OsRule::name).skip_if_none();
    c.field(&OsRule::version).skip_if_none();
    c.field(&OsRule::arch).skip_if_none();
}

// Each flag has three states: absent means the rule does not mention the feature, while false is a
// value the document states.
struct FeatureRule {
    std::optional<bool> is_demo_user;
    std::optional<bool> has_custom_resolution;
    std::optional<bool> has_quick_plays_support;
    std::optional<bool> is_quick_play_singleplayer;
    std::optional<bool> is_quick_play_multiplayer;
    std::optional<bool> is_quick_play_realms;
    bool operator==(const FeatureRule&) const = default;
};
BOOST_DESCRIBE_STRUCT(FeatureRule, (),
                      (is_demo_user, has_custom_resolution, has_quick_plays_support, is_quick_play_singleplayer,
                       is_quick_play_multiplayer, is_quick_play_realms))
TARNEL_SERDE_CONFIG(FeatureRule, c) {
    c.field(&FeatureRule::is_demo_user).skip_if_none();
    c.field(&FeatureRule::has_custom_resolution).skip_if_none();
    c.field(&FeatureRule::has_quick_plays_support).skip_if_none();
    c.field(&FeatureRule::is_quick_play_singleplayer).skip_if_none();
    c.field(&FeatureRule::is_quick_play_multiplayer).skip_if_none();
    c.field(&FeatureRule::is_quick_play_realms).skip_if_none();
}

struct Rule {
    RuleAction action = RuleAction::Allow;
    // Both conditions are optional; a rule with neither carries only its action.
    std::optional<OsRule> os;
    std::optional<FeatureRule> features;
    bool operator==(const Rule&) const = default;
};
BOOST_DESCRIBE_STRUCT(Rule, (), (action, os, features))
TARNEL_SERDE_CONFIG(Rule, c) {
    c.field(&Rule::os).skip_if_none();
    c.field(&Rule::features).skip_if_none();
}

struct Library {
    // Parsed while decoding, so one malformed coordinate fails the read of the whole document.
    GradleSpecifier name;
    std::optional<LibraryDownloads> downloads;
    std::optional<std::string> url;
    // Keyed by Os, so names that are not recognized share the single Os::Unknown entry.
    std::optional<NativesMap> natives;
    std::optional<std::vector<Rule>> rules;
    std::optional<std::vector<std::string>> checksums;
    // Starts as true, and the default setting below lets a document omit it, so a library is on
    // the classpath unless its entry says otherwise.
    bool include_in_classpath = true;
    bool operator==(const Library&) const = default;
};
BOOST_DESCRIBE_STRUCT(Library, (), (name, downloads, url, natives, rules, checksums, include_in_classpath))
TARNEL_SERDE_CONFIG(Library, c) {
    c.field(&Library::downloads).skip_if_none();
    c.field(&Library::url).skip_if_none();
    c.field(&Library::natives).skip_if_none();
    c.field(&Library::rules).skip_if_none();
    c.field(&Library::checksums).skip_if_none();
    c.field(&Library::include_in_classpath).use_default();
}

// The keys of an Arguments map. In kebab case DefaultUserJvm is "default-user-jvm".
enum class ArgumentType { Game, Jvm, DefaultUserJvm };
BOOST_DESCRIBE_ENUM(ArgumentType, Game, Jvm, DefaultUserJvm)
TARNEL_SERDE_CONFIG(ArgumentType, c) { c.rename_all(tarnel::serde::Case::Kebab); }

// Order matters: Single goes with the first type of the Sum below, the string, and Many with the
// second, the vector.
enum class ArgumentValueKind { Single, Many };
BOOST_DESCRIBE_ENUM(ArgumentValueKind, Single, Many)
struct ArgumentValue : tarnel::serde::Sum<ArgumentValueKind, std::string, std::vector<std::string>> {
    using Sum::Sum;
};
// Untagged, so the JSON names no kind and the shape decides: "-a" is Single, ["-a", "b"] is Many.
TARNEL_SERDE_CONFIG(ArgumentValue, c) { c.untagged(); }

struct ConditionalArgument {
    std::vector<Rule> rules;
    // One set of rules governs the whole value, even when it holds several strings.
    ArgumentValue value;
    bool operator==(const ConditionalArgument&) const = default;
};
BOOST_DESCRIBE_STRUCT(ConditionalArgument, (), (rules, value))

enum class ArgumentKind { Normal, Ruled };
BOOST_DESCRIBE_ENUM(ArgumentKind, Normal, Ruled)
// A plain argument, or one that applies under rules.
struct Argument : tarnel::serde::Sum<ArgumentKind, std::string, ConditionalArgument> {
    using Sum::Sum;
    // Names the kind explicitly and moves the text into the new argument.
    static Argument normal(std::string text) { return Argument{tarnel::serde::kind<ArgumentKind::Normal>, std::move(text)}; }
};
// As with ArgumentValue the shape decides: a bare string is Normal, an object with rules and value
// is Ruled.
TARNEL_SERDE_CONFIG(Argument, c) { c.untagged(); }

using Arguments = std::map<ArgumentType, std::vector<Argument>>;

struct AssetIndex {
    std::string id;
    std::string sha1;
    std::uint32_t size = 0;
    // Wider than `size`: a total over many assets can pass the 32-bit limit that suffices for one
    // file.
    std::uint64_t totalSize = 0;
    std::string url;
    bool operator==(const AssetIndex&) const = default;
};
BOOST_DESCRIBE_STRUCT(AssetIndex, (), (id, sha1, size, totalSize, url))

struct JavaVersion {
    // A component that is not in the profile table keeps its text, so a newer runtime name still
    // reads and is written back unchanged.
    MinecraftJavaProfile component;
    std::uint32_t majorVersion = 0;
    bool operator==(const JavaVersion&) const = default;
};
BOOST_DESCRIBE_STRUCT(JavaVersion, (), (component, majorVersion))

struct LogConfigDownload {
    std::string id;
    std::string sha1;
    std::uint32_t size = 0;
    std::string url;
    bool operator==(const LogConfigDownload&) const = default;
};
BOOST_DESCRIBE_STRUCT(LogConfigDownload, (), (id, sha1, size, url))

struct LoggingConfiguration {
    std::string argument;
    LogConfigDownload file;
    std::string type;
    bool operator==(const LoggingConfiguration&) const = default;
};
BOOST_DESCRIBE_STRUCT(LoggingConfiguration, (), (argument, file, type))

// By configuration name; the game uses "client".
using LoggingMap = std::map<std::string, LoggingConfiguration>;

// One value for each side. Neither is optional, so an entry describes both.
struct SidedDataEntry {
    std::string client;
    std::string server;
    bool operator==(const SidedDataEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(SidedDataEntry, (), (client, server))

struct Processor {
    std::string jar;
    std::vector<std::string> classpath;
    std::vector<std::string> args;
    // Absent and empty stay distinct for both optionals here, so code that treats them alike must
    // check for both.
    std::optional<std::map<std::string, std::string>> outputs;
    std::optional<std::vector<std::string>> sides;
    bool operator==(const Processor&) const = default;
};
BOOST_DESCRIBE_STRUCT(Processor, (), (jar, classpath, args, outputs, sides))
TARNEL_SERDE_CONFIG(Processor, c) {
    c.field(&Processor::outputs).skip_if_none();
    c.field(&Processor::sides).skip_if_none();
}

// A required component: its uid and an optional version rule (`equals` or `suggests`).
struct Dependency {
    std::string uid;
    // Takes precedence in rule_version when both are set. With neither set, that method returns
    // the empty `suggests`, so callers must test the result; the reference lives only as long as
    // this Dependency.
    std::optional<std::string> equals;
    std::optional<std::string> suggests;
    // The version text of the rule, whichever it is.
    const std::optional<std::string>& rule_version() const { return equals ? equals : suggests; }
    bool operator==(const Dependency&) const = default;
};
BOOST_DESCRIBE_STRUCT(Dependency, (), (uid, equals, suggests))
TARNEL_SERDE_CONFIG(Dependency, c) {
    c.field(&Dependency::equals).skip_if_none();
    c.field(&Dependency::suggests).skip_if_none();
}

// Used both for a plain game version and for the result of merging a loader into one. The members
// without optional or a default setting are the ones a document is expected to carry.
struct VersionInfo {
    // Arguments split by type, each plain or under rules; `minecraftArguments` holds them as one
    // string instead.
    std::optional<Arguments> arguments;
    AssetIndex assetIndex;
    std::string assets;
    std::map<std::string, Download> downloads;  // by kind; "client" is the game jar
    std::string id;
    // The id of the game version a merged document was built on.
    std::optional<std::string> inheritsFrom;
    std::optional<JavaVersion> javaVersion;
    std::vector<Library> libraries;
    std::optional<LoggingMap> logging;
    std::string mainClass;
    std::optional<std::string> minecraftArguments;
    std::uint32_t minimumLauncherVersion = 0;
    // Read through deserialize_date, so a text in none of its forms fails the document.
    UtcDateTime releaseTime;
    UtcDateTime time;
    VersionType type = VersionType::Release;
    std::optional<std::map<std::string, SidedDataEntry>> data;
    std::optional<std::vector<Processor>> processors;
    std::optional<std::vector<Dependency>> requires_;
    bool operator==(const VersionInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(VersionInfo, (),
                      (arguments, assetIndex, assets, downloads, id, inheritsFrom, javaVersion, libraries, logging,
                       mainClass, minecraftArguments, minimumLauncherVersion, releaseTime, time, type, data,
                       processors, requires_))
TARNEL_SERDE_CONFIG(VersionInfo, c) {
    c.field(&VersionInfo::arguments).skip_if_none();
    c.field(&VersionInfo::inheritsFrom).skip_if_none();
    c.field(&VersionInfo::javaVersion).skip_if_none();
    c.field(&VersionInfo::logging).skip_if_none();
    c.field(&VersionInfo::minecraftArguments).skip_if_none();
    c.field(&VersionInfo::data).skip_if_none();
    c.field(&VersionInfo::processors).skip_if_none();
    // The trailing underscore is there because `requires` is a C++ keyword; the rename restores
    // the JSON key.
    c.field(&VersionInfo::requires_).rename("requires").skip_if_none();
}

// An LWJGL library group document.
struct LibraryGroup {
    std::string id;
    std::string version;
    std::string uid;
    UtcDateTime releaseTime;
    VersionType type = VersionType::Release;
    std::vector<Library> libraries;
    std::optional<std::vector<Dependency>> requires_;
    // Has the same form as `requires_`, but names components that cannot go together with this
    // group.
    std::optional<std::vector<Dependency>> conflicts;
    bool hasSplitNatives = false;
    bool operator==(const LibraryGroup&) const = default;
};
BOOST_DESCRIBE_STRUCT(LibraryGroup, (),
                      (id, version, uid, releaseTime, type, libraries, requires_, conflicts, hasSplitNatives))
TARNEL_SERDE_CONFIG(LibraryGroup, c) {
    c.field(&LibraryGroup::requires_).rename("requires").skip_if_none();
    c.field(&LibraryGroup::conflicts).skip_if_none();
    // A group that omits the key reads as false.
    c.field(&LibraryGroup::hasSplitNatives).use_default();
}

struct Asset {
    std::string hash;
    std::uint32_t size = 0;
    bool operator==(const Asset&) const = default;
};
BOOST_DESCRIBE_STRUCT(Asset, (), (hash, size))

// The asset index document.
struct AssetsIndex {
    // By asset path. Different paths may carry the same hash, so the entries can outnumber the
    // distinct files.
    std::map<std::string, Asset> objects;
    bool virtual_ = false;
    bool map_to_resources = false;
    bool operator==(const AssetsIndex&) const = default;
};
BOOST_DESCRIBE_STRUCT(AssetsIndex, (), (objects, virtual_, map_to_resources))
TARNEL_SERDE_CONFIG(AssetsIndex, c) {
    // `virtual` is a C++ keyword, hence the rename. Both flags read as false when the document
    // omits them.
    c.field(&AssetsIndex::virtual_).rename("virtual").use_default();
    c.field(&AssetsIndex::map_to_resources).use_default();
}

// Version ids, not whole entries; the details are found by matching the id in
// VersionManifest::versions.
struct LatestVersion {
    std::string release;
    std::string snapshot;
    bool operator==(const LatestVersion&) const = default;
};
BOOST_DESCRIBE_STRUCT(LatestVersion, (), (release, snapshot))

namespace minecraft {

// One entry of the game version manifest.
struct Version {
    std::string id;
    VersionType type = VersionType::Release;
    std::string url;
    UtcDateTime time;
    UtcDateTime releaseTime;
    std::string sha1;
    // Stays 0 when the manifest gives no value.
    std::uint32_t complianceLevel = 0;
    std::optional<std::string> originalSha1;
    std::optional<std::string> assetsIndexUrl;
    std::optional<std::string> assetsIndexSha1;
    std::optional<MinecraftJavaProfile> javaProfile;
    bool operator==(const Version&) const = default;
};
TARNEL_DESCRIBE_STRUCT(Version, (),
                       (id, type, url, time, releaseTime, sha1, complianceLevel, originalSha1, assetsIndexUrl,
                        assetsIndexSha1, javaProfile))
// The UI reads every member; an absent one is written as null.
TARNEL_SERDE_CONFIG(Version, c) { c.field(&Version::complianceLevel).use_default(); }

// The game version manifest, newest version first.
struct VersionManifest {
    LatestVersion latest;
    std::vector<Version> versions;
    bool operator==(const VersionManifest&) const = default;
};
BOOST_DESCRIBE_STRUCT(VersionManifest, (), (latest, versions))

}  // namespace minecraft

using minecraft::VersionManifest;

// Readers from a response body or cached bytes: the document, or a JSON error
// with its position (never a partial document).
tarnel::Result<VersionInfo> read_version_info(std::string_view body);
tarnel::Result<LibraryGroup> read_library_group(std::string_view body);
tarnel::Result<AssetsIndex> read_assets_index(std::string_view body);
tarnel::Result<VersionManifest> read_version_manifest(std::string_view body);

// Optional members with no value are left out, and an OS name that was not recognized comes out as
// "unknown", so the text can differ from the body that was read.
std::string write_version_info(const VersionInfo& v);

}  // namespace pelmora
