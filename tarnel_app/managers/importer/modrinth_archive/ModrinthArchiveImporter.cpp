/*
 * Reads Modrinth pack files, identifies them online by digest and turns a chosen one into a plan
 * for a new instance. Each file passes through index parsing, hashing and lookup in that order,
 * and the outcome goes into the state cell that status reports and imports read. A file target is
 * stored as a single result, while files of a folder are processed concurrently and appended. The
 * metadata found during the scan decides at import time whether the instance is linked to its pack
 * and gets an icon.
 */
#include "tarnel_app/managers/importer/modrinth_archive/ModrinthArchiveImporter.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/creation/Initializers.hpp"
#include "tarnel_app/managers/importer/ImportSupport.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/Modrinth.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/VersionConversions.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_scheduler/BufferedDigest.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::importer::modrinth_archive {

using domain::Translation;
using domain::TranslationKey;
using instance::InstanceVersionSource;
using instance::InstanceVersionSourceKind;
using instance::pack_archive_initializer;
using instance::PackArchiveKind;
using instance::VersionWithModpack;

namespace fs = std::filesystem;
namespace mr = platforms::modrinth;

namespace {

// Upper limit on pack files of one folder being parsed, hashed and looked up at the same time.
constexpr std::size_t kFolderReads = 8;

// The pack's project and version on Modrinth; none when it is unknown or the lookup fails.
rt::Task<std::optional<MrMetadata>> identify(AppHandle app, std::string sha512) {
    auto client = app->modplatforms_manager(app)->modrinth_client();
    if (!client.ok()) co_return std::nullopt;
    const modplatforms::modrinth::Modrinth& modrinth = client->get();
    // The digest is copied into the query because it is needed again as the key into the answer.
    mr::VersionHashesQuery query{{sha512}, mr::HashAlgorithm::Sha512};
    auto versions = co_await modrinth.get_versions_from_hash(std::move(query));
    if (!versions.ok()) co_return std::nullopt;
    // The answer is keyed by digest. A successful reply without this key means the file is
    // unknown, which is handled like a failed lookup: the pack is still importable, only unlinked.
    auto found = versions->find(sha512);
    if (found == versions->end()) co_return std::nullopt;
    mr::ProjectID project_id{found->second.project_id};
    // The version record supplies only the project's id, so title and icon address take a second
    // request. If that fails, the version already found is dropped too.
    auto project = co_await modrinth.get_project(std::move(project_id));
    if (!project.ok()) co_return std::nullopt;
    co_return MrMetadata{project->title, project->id, found->second.id, project->icon_url};
}

}  // namespace

std::variant<mr::ModpackIndex, Translation> read_mrpack(const fs::path& path) {
    auto member = read_zip_member(path, "modrinth.index.json", kMaxManifestBytes);
    // A file that is no archive, an archive without the index and an index that cannot be read
    // each get their own reason. An index that is read but does not parse shares the last one.
    switch (member.status) {
        case MemberStatus::NotAZip: return Translation::of<TranslationKey::InstanceImportMrpackMalformed>();
        case MemberStatus::Missing: return Translation::of<TranslationKey::InstanceImportMrpackMissingManifest>();
        case MemberStatus::Unreadable: return Translation::of<TranslationKey::InstanceImportMrpackMalformedManifest>();
        case MemberStatus::Read: break;
    }
    auto index = mr::ModpackIndex::from_bytes(member.bytes);
    if (!index.ok()) return Translation::of<TranslationKey::InstanceImportMrpackMalformedManifest>();
    return std::move(*index);
}

rt::Task<Result<std::string>> file_sha512(fs::path path) {
    // A final link is followed, in line with the regular-file check in scan_archive, which also
    // looks through links.
    auto reader = co_await rt_path::open_regular_reader(std::move(path), rt_path::FinalLink::Follow);
    if (!reader.ok()) co_return std::move(reader).error();
    digest::Hasher sha512(digest::Algorithm::Sha512);
    // The hasher is captured by reference and lives in this coroutine's frame, so it outlasts the
    // awaited digest. The hex text may be taken only after the last chunk.
    auto update = [&](std::span<const std::byte> chunk) { sha512.update(chunk); };
    auto hashed = co_await rt::buffered_digest(*reader, std::move(update));
    if (!hashed.ok()) co_return std::move(hashed).error();
    co_return sha512.finish_hex();
}

std::string ModrinthArchiveImporter::debug() const {
    return "ModrinthArchiveImporter { state: " + state_.debug() + " }";
}

rt::Task<Result<std::optional<InternalImportEntry<Importable>>>> ModrinthArchiveImporter::scan_archive(AppHandle app,
                                                                                                     fs::path path) {
    using Out = std::optional<InternalImportEntry<Importable>>;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) co_return Out();
    // The path is copied into the job because hashing and the resulting entry still use it.
    auto job = [path] { return read_mrpack(path); };
    auto read = co_await rt::spawn_blocking(std::move(job));
    // Refused files return here, before the hash and the lookup, so a stray file in a folder costs
    // no request.
    if (auto* reason = std::get_if<Translation>(&read))
        co_return Out(InvalidImportEntry{file_name_text(path), *reason});
    auto sha512 = co_await file_sha512(path);
    if (!sha512.ok()) co_return std::move(sha512).error();
    auto meta = co_await identify(std::move(app), std::move(*sha512));
    co_return Out(Importable{file_name_text(path), path, std::move(std::get<mr::ModpackIndex>(read)), std::move(meta)});
}

rt::Task<Result<void>> ModrinthArchiveImporter::scan(AppHandle app, fs::path path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        fs::path file = path;
        AppHandle shared = app;
        auto entry = co_await scan_archive(std::move(shared), std::move(file));
        // A single target replaces the list form of the state. A missing entry or a hashing error
        // stores nothing, and the scan still succeeds.
        if (entry.ok() && *entry) co_await state_.set_single(std::move(**entry));
        co_return ok();
    }
    if (!fs::is_directory(path, ec)) co_return ok();
    auto listed = co_await list_folder_async(path, ListedKind::RegularFiles);
    if (!listed.ok()) co_return std::move(listed).error();
    if (!*listed) co_return ok();
    std::vector<rt::Task<void>> reads;
    for (auto& file : **listed) {
        // The lambda captures nothing and takes its inputs as parameters, which are kept in the
        // coroutine frame. Captures would live in the temporary lambda object, gone before the
        // task finishes.
        reads.push_back([](ModrinthArchiveImporter* self, AppHandle app, fs::path file) -> rt::Task<void> {
            auto entry = co_await scan_archive(std::move(app), std::move(file));
            if (entry.ok() && *entry) co_await self->state_.push_multi(std::move(**entry));
        }(this, app, std::move(file)));
    }
    // Awaiting all reads here keeps the raw self pointer valid for them. Entries are appended as
    // reads finish, so their order need not match the listing.
    co_await rt::run_at_most(kFolderReads, std::move(reads));
    co_return ok();
}

rt::Task<ImportScanStatus> ModrinthArchiveImporter::get_status() {
    auto job = [](const Importable& i) { return ImportableInstance{i.filename, i.index.name}; };
    co_return co_await state_.status(std::move(job));
}

rt::Task<Result<VisualTaskId>> ModrinthArchiveImporter::begin_import(AppHandle app, std::uint32_t index,
                                                                     std::optional<std::string> name) {
    auto picked = co_await state_.select(index);
    if (!picked) co_return invalid_index(IndexInError::Omitted, index);
    auto dependencies = picked->index.dependencies;
    // A failed conversion ends the import before anything is created.
    auto version = co_await modplatforms::modrinth::convert_mr_version_to_standard_version(app, std::move(dependencies));
    if (!version.ok()) co_return std::move(version).error();

    // The plan starts out unlinked and without an icon; both change only when the scan found
    // metadata.
    ImportPlan plan{.name = name ? std::move(*name) : picked->index.name,
                    .version = plain_version(*version),
                    .icon = std::nullopt,
                    .seconds_played = std::nullopt,
                    .last_played = std::nullopt,
                    .initializer = pack_archive_initializer(PackArchiveKind::Modrinth, picked->path)};
    if (picked->meta) {
        domain::ModpackInfo pack{domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>,
                                                 domain::ModrinthModpack{picked->meta->project_id, picked->meta->version_id}},
                                 true};
        // The converted version is moved out here, so it must not be used after this point.
        plan.version = InstanceVersionSource{
            serde::kind<InstanceVersionSourceKind::ModpackWithKnownVersion>,
            VersionWithModpack{domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>, std::move(*version)},
                               std::move(pack)}};
        if (picked->meta->image_url) {
            std::string url = *picked->meta->image_url;
            auto manager = app->instance_manager(app);
            auto icon = co_await download_icon(manager, std::move(url));
            // Unlike a failed lookup, a failed icon download ends the whole import. It happens
            // before create_and_prepare, so no instance is left behind.
            if (!icon.ok()) co_return std::move(icon).error();
            plan.icon = std::move(*icon);
        }
    }
    co_return co_await create_and_prepare(std::move(app), std::move(plan));
}

}  // namespace tarnel::importer::modrinth_archive
