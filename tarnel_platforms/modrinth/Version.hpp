/*
 * Plain data types that one Modrinth version answer is read into, plus the traits that steer the
 * serde codec over them. The describe lists name the members, the config lines choose how
 * enumerators are spelled in JSON, and the Adapter specialisations replace that default handling
 * for some types. A Version owns its files and dependencies by value, and each file owns its
 * digests, so decoding one Version covers the whole tree. The specialisations stand before the
 * extern lines because C++ needs them declared before a use that would instantiate the general
 * template.
 */
#pragma once
// One version of a Modrinth project (API v2) with its files, digests and
// dependencies. A `version_type` outside alpha, beta, release fails the read;
// the other enumerations read an unlisted text as Unknown.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/serde/Extern.hpp"
#include "tarnel_platforms/lib/LenientEnum.hpp"
#include "tarnel_core/OutOfLine.hpp"

namespace tarnel::platforms::modrinth {

// Transparent in its config, so it stands in JSON as the bare string and not as an object with a
// `value` key. Version::id is a plain string and does not use this type.
struct VersionID {
    std::string value;
    bool operator==(const VersionID&) const = default;
};
BOOST_DESCRIBE_STRUCT(VersionID, (), (value))
TARNEL_SERDE_CONFIG(VersionID, c) { c.transparent(); }

// Strict because it has no Unknown member and gets no LenientEnumAdapter below. A new enumerator
// must also go into the describe list, or the codec cannot match its text.
enum class VersionType { Alpha, Beta, Release };
BOOST_DESCRIBE_ENUM(VersionType, Alpha, Beta, Release)
TARNEL_SERDE_CONFIG(VersionType, c) { c.rename_all(serde::Case::Lower); }

// Unknown does not keep the text that was read, so an unlisted status cannot be written back as it
// came.
enum class Status { Listed, Archived, Draft, Unlisted, Scheduled, Unknown };
BOOST_DESCRIBE_ENUM(Status, Listed, Archived, Draft, Unlisted, Scheduled, Unknown)
TARNEL_SERDE_CONFIG(Status, c) { c.rename_all(serde::Case::Lower); }

// Has no Scheduled, unlike Status, so the text "scheduled" reads as Unknown here.
enum class RequestedVersionStatus { Listed, Archived, Draft, Unlisted, Unknown };
BOOST_DESCRIBE_ENUM(RequestedVersionStatus, Listed, Archived, Draft, Unlisted, Unknown)
TARNEL_SERDE_CONFIG(RequestedVersionStatus, c) { c.rename_all(serde::Case::Lower); }

enum class DependencyType { Required, Optional, Incompatible, Embedded, Unknown };
BOOST_DESCRIBE_ENUM(DependencyType, Required, Optional, Incompatible, Embedded, Unknown)
TARNEL_SERDE_CONFIG(DependencyType, c) { c.rename_all(serde::Case::Lower); }

// Kebab case because these names have several words: RequiredResourcePack is
// "required-resource-pack", where lower case alone would run the words together.
enum class AdditionalFileType { RequiredResourcePack, OptionalResourcePack, SourcesJar, DevJar, JavadocJar, Signature, Unknown };
BOOST_DESCRIBE_ENUM(AdditionalFileType, RequiredResourcePack, OptionalResourcePack, SourcesJar, DevJar, JavadocJar,
                    Signature, Unknown)
TARNEL_SERDE_CONFIG(AdditionalFileType, c) { c.rename_all(serde::Case::Kebab); }

// The digests of a file: SHA-512 and SHA-1, and any further algorithm by name.
// Written (in pack indexes) as sha512, sha1, then the others in map order.
struct Hashes {
    std::string sha512;
    std::string sha1;
    // The map sorts by algorithm name, so the written order does not depend on the order of
    // reading.
    std::map<std::string, std::string> others;
    bool operator==(const Hashes&) const = default;
};

struct VersionFile {
    Hashes hashes;
    std::string url;
    std::string filename;
    bool primary = false;
    std::uint32_t size = 0;
    // None means that no type was given, while Unknown means that a type was given but is not
    // listed.
    std::optional<AdditionalFileType> file_type;
};
// The codec sees only the members named in such a list, so a new field has to be added both to the
// struct and here.
BOOST_DESCRIBE_STRUCT(VersionFile, (), (hashes, url, filename, primary, size, file_type))

struct Dependency {
    // The three references are optional independently of each other and nothing here ties them
    // together, so test the one you need before using it.
    std::optional<std::string> version_id;
    std::optional<std::string> project_id;
    std::optional<std::string> file_name;
    DependencyType dependency_type = DependencyType::Required;
};
BOOST_DESCRIBE_STRUCT(Dependency, (), (version_id, project_id, file_name, dependency_type))

struct Version {
    TARNEL_OUT_OF_LINE_SPECIAL_MEMBERS(Version);

    std::string name;
    std::string version_number;
    std::optional<std::string> changelog;
    std::vector<Dependency> dependencies;
    std::vector<std::string> game_versions;
    VersionType version_type = VersionType::Release;
    std::vector<std::string> loaders;
    bool featured = false;
    std::optional<Status> status;
    std::optional<RequestedVersionStatus> requested_status;
    std::string id;
    std::string project_id;
    std::string author_id;
    std::chrono::system_clock::time_point date_published;
    std::uint32_t downloads = 0;
    std::vector<VersionFile> files;
};
BOOST_DESCRIBE_STRUCT(Version, (),
                      (name, version_number, changelog, dependencies, game_versions, version_type, loaders, featured,
                       status, requested_status, id, project_id, author_id, date_published, downloads, files))

}  // namespace tarnel::platforms::modrinth

namespace tarnel::serde {
// Written by hand in place of a describe list, because the entries of `others` have no fixed
// member names that a list could hold.
template <>
struct Adapter<platforms::modrinth::Hashes> {
    static bool decode(Decoder& d, platforms::modrinth::Hashes& out);
    static void encode(Encoder& e, const platforms::modrinth::Hashes& v);
    static void debug(std::string& out, const platforms::modrinth::Hashes& v);
};
template <>
struct Adapter<platforms::modrinth::Status> : platforms::LenientEnumAdapter<platforms::modrinth::Status> {};
template <>
struct Adapter<platforms::modrinth::RequestedVersionStatus>
    : platforms::LenientEnumAdapter<platforms::modrinth::RequestedVersionStatus> {};
template <>
struct Adapter<platforms::modrinth::DependencyType>
    : platforms::LenientEnumAdapter<platforms::modrinth::DependencyType> {};
template <>
struct Adapter<platforms::modrinth::AdditionalFileType>
    : platforms::LenientEnumAdapter<platforms::modrinth::AdditionalFileType> {};
}  // namespace tarnel::serde

// Compiled once, in the module's codec file.
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::VersionID)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::VersionType)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::Status)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::RequestedVersionStatus)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::DependencyType)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::AdditionalFileType)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::VersionFile)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::Dependency)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::Version)
