/*
 * Gives the procedures and event streams their request, reply and event shapes as structs, enums
 * and tagged sums, with almost no logic. A describe line lists the members serialization sees, and
 * a config line after it may change key case, defaults or omission, so a new member has to join
 * its describe list too. Records of the importer and the explore manager are aliased, not copied,
 * and get their description names at the end. DownloadLimitChange alone has an adapter of its own,
 * and its three states also convert to a nested optional.
 */
#pragma once
// Wire types of the instance module's import, export and share procedures and
// of the share and import-by-code event streams.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "tarnel_app/api/instance/library_types.hpp"
#include "tarnel_app/domain/Translation.hpp"
#include "tarnel_app/managers/instance/Explore.hpp"
#include "tarnel_app/managers/importer/ImportTypes.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::serde {
class Decoder;
class Encoder;
}  // namespace tarnel::serde

namespace tarnel::api::instance {

using WireTime = std::chrono::system_clock::time_point;

// ---- import ----

// Wire order; the importers' own order differs.
enum class ImportEntity {
    LegacyVexlar,
    MRPack,
    Modrinth,
    CurseForgeZip,
    CurseForge,
    ATLauncher,
    Technic,
    FTB,
    MultiMC,
    PrismLauncher,
    VXLPack,
};
// The enumerators are listed by hand, so a new kind goes both in the enum and here. No case rule
// is set for these names, unlike the selection type below, so respelling an enumerator changes the
// wire text.
TARNEL_DESCRIBE_ENUM(ImportEntity, LegacyVexlar, MRPack, Modrinth, CurseForgeZip, CurseForge, ATLauncher, Technic,
                     FTB, MultiMC, PrismLauncher, VXLPack)

enum class ImportEntitySelectionType { File, Directory };
TARNEL_DESCRIBE_ENUM(ImportEntitySelectionType, File, Directory)
TARNEL_SERDE_CONFIG(ImportEntitySelectionType, c) { c.rename_all(serde::Case::Lower); }

struct ImportEntityStatus {
    ImportEntity entity = ImportEntity::LegacyVexlar;
    bool supported = false;
    ImportEntitySelectionType selection_type = ImportEntitySelectionType::Directory;
};
TARNEL_DESCRIBE_STRUCT(ImportEntityStatus, (), (entity, supported, selection_type))

// The importer's records, written as they are (named below for the descriptions).
using ImportableInstance = ::tarnel::importer::ImportableInstance;
using InvalidImportEntry = ::tarnel::importer::InvalidImportEntry;

// Pairs by position with the alternatives of ImportEntry: Valid carries ImportableInstance,
// Invalid carries InvalidImportEntry. Reordering one list without the other gives a kind the wrong
// payload.
enum class ImportEntryKind { Valid, Invalid };
TARNEL_DESCRIBE_ENUM(ImportEntryKind, Valid, Invalid)
struct ImportEntry : serde::Sum<ImportEntryKind, ImportableInstance, InvalidImportEntry> {
    using Sum::Sum;
};

// Matched by position as well: NoResults has no payload, SingleResult holds one entry, MultiResult
// a list. The single entry may itself be Valid or Invalid, so one result does not mean an
// importable one.
enum class ImportScanStatusKind { NoResults, SingleResult, MultiResult };
TARNEL_DESCRIBE_ENUM(ImportScanStatusKind, NoResults, SingleResult, MultiResult)
struct ImportScanStatus : serde::Sum<ImportScanStatusKind, serde::Unit, ImportEntry, std::vector<ImportEntry>> {
    using Sum::Sum;
};

struct FullImportScanStatus {
    bool scanning = false;
    ImportScanStatus status;
};
TARNEL_DESCRIBE_STRUCT(FullImportScanStatus, (), (scanning, status))

struct ImportRequest {
    std::uint32_t index = 0;
    std::optional<std::string> name;
};
TARNEL_DESCRIBE_STRUCT(ImportRequest, (), (index, name))

// ---- export and explore ----

enum class ExportTarget { Curseforge, Modrinth, Vexlar };
TARNEL_DESCRIBE_ENUM(ExportTarget, Curseforge, Modrinth, Vexlar)

// One level of an export selection: null takes the child whole.
struct ExportEntry {
    // The pointer lets the type contain itself, since ExportEntry is incomplete inside its own
    // definition. With entries {"config": null, "mods": {"entries": {"a.jar": null}}}, config is
    // taken whole, while the selection for mods goes one level down and names a.jar. An engaged
    // optional holding a null pointer is a further state in C++, distinct from nullopt, so code
    // that builds a selection has to use nullopt for a whole child.
    std::map<std::string, std::optional<std::unique_ptr<ExportEntry>>> entries;
};
TARNEL_DESCRIBE_STRUCT(ExportEntry, (), (entries))

struct ExportArgs {
    FEInstanceId instance_id;
    ExportTarget target = ExportTarget::Vexlar;
    std::string save_path;
    bool self_contained_addons_bundling = false;
    // Holds unique_ptr values, so ExportArgs has to be handed on with std::move; a copy does not
    // compile.
    ExportEntry filter;
    std::string version;
};
TARNEL_DESCRIBE_STRUCT(ExportArgs, (),
                       (instance_id, target, save_path, self_contained_addons_bundling, filter, version))

struct ExploreQuery {
    FEInstanceId instance_id;
    std::vector<std::string> path;
};
TARNEL_DESCRIBE_STRUCT(ExploreQuery, (), (instance_id, path))

// The manager's listing, written as it is (named below for the descriptions).
using ExploreFile = ::tarnel::instance::ExploreFile;
using ExploreEntryTypeKind = ::tarnel::instance::ExploreEntryTypeKind;
using ExploreEntryType = ::tarnel::instance::ExploreEntryType;
using ExploreEntry = ::tarnel::instance::ExploreEntry;

// ---- shares ----

struct FEWaitForShareInstanceArgs {
    std::string file_key;
    // Its wire key is instanceId because of the camel-case rule below. The optional-field list for
    // the descriptions spells that key as text, so a rename here has to be repeated there.
    std::optional<std::int32_t> instance_id;
};
TARNEL_DESCRIBE_STRUCT(FEWaitForShareInstanceArgs, (), (file_key, instance_id))
TARNEL_SERDE_CONFIG(FEWaitForShareInstanceArgs, c) { c.rename_all(serde::Case::Camel); }

struct FEWaitForInstanceShareResponse {
    std::string share_code;
    // A default time_point is the clock's epoch, not an empty value, so a forgotten assignment
    // reads as a real time long past.
    WireTime expires_at;
};
TARNEL_DESCRIBE_STRUCT(FEWaitForInstanceShareResponse, (), (share_code, expires_at))

struct FESharedMod {
    std::string name;
    // CurseForge ids are numbers, Modrinth ids are text. Every reference is optional by itself, so
    // a mod may carry those of one platform, both or neither.
    std::optional<std::int32_t> curseforge_project_id;
    std::optional<std::int32_t> curseforge_file_id;
    std::optional<std::string> curseforge_slug;
    std::optional<std::string> modrinth_project_id;
    std::optional<std::string> modrinth_version_id;
    std::optional<std::string> modrinth_slug;
};
TARNEL_DESCRIBE_STRUCT(FESharedMod, (),
                       (name, curseforge_project_id, curseforge_file_id, curseforge_slug, modrinth_project_id,
                       modrinth_version_id, modrinth_slug))
TARNEL_SERDE_CONFIG(FESharedMod, c) { c.rename_all(serde::Case::Camel); }

struct FESharePreview {
    std::string share_code;
    std::optional<std::string> title;
    std::optional<std::string> minecraft_version;
    std::optional<std::string> modloader_type;
    std::optional<std::string> modloader_version;
    std::vector<FESharedMod> mods;
    std::int32_t size_kilobytes = 0;
    std::optional<std::string> background_url;
    WireTime expires_at;
    std::int32_t download_count = 0;
    // nullopt means no limit and differs from 0, so test that it holds a value before comparing
    // download_count with it.
    std::optional<std::int32_t> max_downloads;
    std::string sharer_display_name;
    std::string sharer_friend_code;
};
TARNEL_DESCRIBE_STRUCT(FESharePreview, (),
                       (share_code, title, minecraft_version, modloader_type, modloader_version, mods, size_kilobytes,
                       background_url, expires_at, download_count, max_downloads, sharer_display_name,
                       sharer_friend_code))
TARNEL_SERDE_CONFIG(FESharePreview, c) { c.rename_all(serde::Case::Camel); }

struct FEGetUserSharesArgs {
    std::optional<std::int32_t> limit;
    std::optional<std::int32_t> offset;
};
TARNEL_DESCRIBE_STRUCT(FEGetUserSharesArgs, (), (limit, offset))

struct FEShareInfo {
    std::string share_code;
    std::optional<std::string> title;
    std::int32_t download_count = 0;
    std::optional<std::int32_t> max_downloads;
    WireTime expires_at;
    std::int32_t size_kilobytes = 0;
    WireTime created_at;
    bool is_expired = false;
};
TARNEL_DESCRIBE_STRUCT(FEShareInfo, (),
                       (share_code, title, download_count, max_downloads, expires_at, size_kilobytes, created_at,
                       is_expired))
TARNEL_SERDE_CONFIG(FEShareInfo, c) { c.rename_all(serde::Case::Camel); }

// The service's counts and page bounds, at their full width.
struct FEPaginatedShares {
    std::vector<FEShareInfo> items;
    std::int64_t total_count = 0;
    std::int64_t limit = 0;
    std::int64_t offset = 0;
};
TARNEL_DESCRIBE_STRUCT(FEPaginatedShares, (), (items, total_count, limit, offset))
TARNEL_SERDE_CONFIG(FEPaginatedShares, c) { c.rename_all(serde::Case::Camel); }

// Kilobytes at the full width the service sends, never cut to 32 bits.
struct FEQuotaInfo {
    // 32 bits end at 2,147,483,647, so a quota of 3,000,000,000 kilobytes fits here but would not
    // fit the std::int32_t used for one share's size.
    std::int64_t used_kilobytes = 0;
    std::int64_t total_kilobytes = 0;
};
TARNEL_DESCRIBE_STRUCT(FEQuotaInfo, (), (used_kilobytes, total_kilobytes))
TARNEL_SERDE_CONFIG(FEQuotaInfo, c) { c.rename_all(serde::Case::Camel); }

// A download limit change: the key left out keeps the limit, null removes it,
// a number sets it.
struct DownloadLimitChange {
    // While false, limit carries no meaning. {false, nullopt} keeps the limit, {true, nullopt}
    // removes it and {true, 5} sets it to 5.
    bool given = false;
    std::optional<std::int32_t> limit;
};

struct FEUpdateShareArgs {
    std::string share_code;
    std::optional<std::string> title;
    DownloadLimitChange max_downloads;
};
TARNEL_DESCRIBE_STRUCT(FEUpdateShareArgs, (), (share_code, title, max_downloads))
TARNEL_SERDE_CONFIG(FEUpdateShareArgs, c) {
    c.rename_all(serde::Case::Camel);
    // Lets the key be absent: the member then has its default value with given false, the state
    // that keeps the limit.
    c.field(&FEUpdateShareArgs::max_downloads).use_default();
}

struct FEReportShareArgs {
    std::string share_code;
    std::string report_type;
    std::optional<std::string> reason;
};
TARNEL_DESCRIBE_STRUCT(FEReportShareArgs, (), (share_code, report_type, reason))
TARNEL_SERDE_CONFIG(FEReportShareArgs, c) { c.rename_all(serde::Case::Camel); }

struct FERegenerateShareCodeResponse {
    std::string new_share_code;
};
TARNEL_DESCRIBE_STRUCT(FERegenerateShareCodeResponse, (), (new_share_code))
TARNEL_SERDE_CONFIG(FERegenerateShareCodeResponse, c) { c.rename_all(serde::Case::Camel); }

// ---- event streams ----

struct FEShareFolderSize {
    std::string name;
    double bytes = 0;
};
BOOST_DESCRIBE_STRUCT(FEShareFolderSize, (), (name, bytes))

struct FEShareSizeDetails {
    double total_bytes = 0;
    double limit_bytes = 0;
    std::vector<FEShareFolderSize> largest_folders;
};
BOOST_DESCRIBE_STRUCT(FEShareSizeDetails, (), (total_bytes, limit_bytes, largest_folders))
TARNEL_SERDE_CONFIG(FEShareSizeDetails, c) { c.rename_all(serde::Case::Camel); }

struct FEShareError {
    std::string code;
    std::string message;
    std::optional<FEShareSizeDetails> details;
};
// The config below drops the details key when there are none instead of writing null, so a reader
// tests for its presence.
BOOST_DESCRIBE_STRUCT(FEShareError, (), (code, message, details))
TARNEL_SERDE_CONFIG(FEShareError, c) { c.field(&FEShareError::details).skip_if_none(); }

// Shared by both event sums below, whose payloads follow this order: Progress an integer, Finished
// a text, Error a record. The sums differ in the error type alone, and the lower-case rule makes
// the tags "progress", "finished" and "error".
enum class StreamEventKind { Progress, Finished, Error };
BOOST_DESCRIBE_ENUM(StreamEventKind, Progress, Finished, Error)
TARNEL_SERDE_CONFIG(StreamEventKind, c) { c.rename_all(serde::Case::Lower); }

struct FEShareInstanceProgress : serde::Sum<StreamEventKind, std::int32_t, std::string, FEShareError> {
    using Sum::Sum;
};

struct FEImportShareCodeError {
    std::string code;
    std::string message;
};
BOOST_DESCRIBE_STRUCT(FEImportShareCodeError, (), (code, message))

struct FEImportShareCodeProgress : serde::Sum<StreamEventKind, std::int32_t, std::string, FEImportShareCodeError> {
    using Sum::Sum;
};

}  // namespace tarnel::api::instance

// An alias is the same type as its target and has no identity of its own, so the name used in
// descriptions is attached here.
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::instance::ImportableInstance, "ImportableInstance")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::instance::InvalidImportEntry, "InvalidImportEntry")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::instance::ExploreFile, "ExploreFile")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::instance::ExploreEntryType, "ExploreEntryType")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::instance::ExploreEntry, "ExploreEntry")

template <>
struct tarnel::serde::Adapter<tarnel::api::instance::DownloadLimitChange> {
    static bool decode(Decoder& d, tarnel::api::instance::DownloadLimitChange& out);
    static void encode(Encoder& e, const tarnel::api::instance::DownloadLimitChange& v);
    static void debug(std::string& out, const tarnel::api::instance::DownloadLimitChange& v);
};

namespace tarnel::serde {
template <class To, class From>
struct ConvertAdapter;
// A limit left out changes nothing; null removes the limit.
template <>
struct ConvertAdapter<std::optional<std::optional<std::int32_t>>, api::instance::DownloadLimitChange> {
    // The outer optional says whether there is a change, the inner one holds the new limit: given
    // false yields an empty outer value, {true, 5} yields 5 inside both layers.
    static std::optional<std::optional<std::int32_t>> convert(const api::instance::DownloadLimitChange& change) {
        if (!change.given) return std::nullopt;
        // Wraps limit even when it is empty: the result is then an engaged outer optional around
        // nullopt, which means remove. Returning std::nullopt here would turn a removal into no
        // change.
        return change.limit;
    }
};
}  // namespace tarnel::serde
