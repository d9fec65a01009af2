/*
 * Builds the description that accompanies a shared pack: game version, mod loader and a list of
 * mods with their platform ids. The versions come from the manifest inside the written pack, the
 * mods from the local database, so the two halves can fail separately. enrich_share_metadata first
 * replaces the mod list with the one from build_shared_mods_from_cache and then refines it from
 * the cached project records. Database failures only make the description poorer and are not
 * returned as errors.
 */
#include "tarnel_app/managers/exports/ShareMetadata.hpp"

#include <map>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/exports/ExportJob.hpp"
#include "tarnel_app/managers/modpack/PackArchive.hpp"
#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_platforms/vexlar/PackManifest.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/CurseForgeModCache.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_repos/db/ModrinthModCache.hpp"

namespace tarnel::exports {

namespace {
namespace v1 = platforms::vexlar::manifest::v1;
namespace mf = repos::db::mod_file_cache;
namespace mm = repos::db::mod_metadata;
namespace cfc = repos::db::curse_forge_mod_cache;
namespace mrc = repos::db::modrinth_mod_cache;
using account::clients::ShareMetadata;
using account::clients::SharedMod;

// Goes through the app's own loader type, so the text is the app's name for the loader and not the
// manifest's.
std::string loader_text(v1::ModloaderType t) {
    return std::string(domain::to_string(serde::convert<domain::ModLoaderType>(t)));
}
}  // namespace

Result<ShareMetadata> extract_vxlpack_metadata(const std::filesystem::path& pack) {
    // Only this one entry is read, and at most kMaxManifestBytes of it. Failing to read or parse
    // it is returned to the caller.
    auto text = TRY(compression::ArchiveReader::read_named_entry(pack, "vxlpack.json", modpack::kMaxManifestBytes));
    auto manifest = TRY(v1::Manifest::from_bytes(text));
    ShareMetadata out;
    out.minecraft_version = manifest.dependencies.minecraft;
    const auto& loaders = manifest.dependencies.modloaders;
    // The first loader marked primary wins, otherwise the first in the list; with no loaders both
    // loader fields stay as they were initialised. The pointer refers into `manifest`, which must
    // therefore outlive it.
    const v1::ModloaderDependency* picked = nullptr;
    for (const auto& l : loaders)
        if (l.primary) {
            picked = &l;
            break;
        }
    if (!picked && !loaders.empty()) picked = &loaders.front();
    if (picked) {
        out.modloader_type = loader_text(picked->type_);
        out.modloader_version = picked->version;
    }
    return out;
}

rt::Task<std::vector<SharedMod>> build_shared_mods_from_cache(AppHandle app, domain::InstanceId id) {
    // The nested fetch brings both platform records along with each row. The loop below depends on
    // them, since a row without either is skipped.
    auto query = app->db_client->mod_file_cache()
                     .find_many({mf::instance_id.equals(id.value), mf::addon_type.equals(std::string("mods"))})
                     .with(mf::metadata.fetch({mm::curseforge.fetch(), mm::modrinth.fetch()}));
    auto rows = co_await query.exec();
    std::vector<SharedMod> mods;
    // A failed query is logged and yields an empty list, so the share can continue without mods.
    if (!rows.ok()) {
        TLOG_WARN(kExportLog, "Failed to query ModFileCache for instance {}", domain::to_string(id));
        co_return mods;
    }
    for (const auto& row : *rows) {
        if (!row.metadata || !*row.metadata) continue;
        const auto& meta = **row.metadata;
        const bool cf = meta.curseforge && *meta.curseforge;
        const bool mr = meta.modrinth && *meta.modrinth;
        // A mod known to neither platform has no id to offer and is left out of the list, though
        // its file may still be in the pack.
        if (!cf && !mr) continue;
        SharedMod mod;
        if (cf) {
            const auto& c = **meta.curseforge;
            mod.name = c.name;
            mod.curseforge_project_id = c.project_id;
            mod.curseforge_file_id = c.file_id;
            mod.curseforge_slug = c.urlslug;
        }
        if (mr) {
            const auto& m = **meta.modrinth;
            mod.modrinth_project_id = m.project_id;
            mod.modrinth_version_id = m.version_id;
            mod.modrinth_slug = m.urlslug;
            // When both platforms know the mod, the CurseForge name set above is kept.
            if (!cf) mod.name = m.title;
        }
        mods.push_back(std::move(mod));
    }
    co_return mods;
}

// The CurseForge pass must run first: it can add Modrinth ids to a mod, and the second pass then
// handles just the mods without a CurseForge id. Any mods already in `metadata` are discarded.
rt::Task<ShareMetadata> enrich_share_metadata(AppHandle app, domain::InstanceId id, ShareMetadata metadata) {
    auto building = build_shared_mods_from_cache(app, id);
    metadata.mods = co_await std::move(building);

    std::vector<std::int32_t> cf_ids;
    for (const auto& m : metadata.mods)
        if (m.curseforge_project_id) cf_ids.push_back(*m.curseforge_project_id);
    if (!cf_ids.empty()) {
        auto query = app->db_client->curse_forge_mod_cache()
                         .find_many({cfc::project_id.in(cf_ids)})
                         .with(cfc::metadata.fetch({mm::modrinth.fetch()}));
        // If the query fails, the mods keep the names and slugs taken from the file records.
        if (auto rows = co_await query.exec(); rows.ok()) {
            std::map<std::int32_t, repos::db::curse_forge_mod_cache::Data> by_project;
            // Indexing by project lets several files of one project find the same row; if a
            // project has several rows, the last one wins.
            for (auto& row : *rows) by_project.insert_or_assign(row.project_id, std::move(row));
            for (auto& mod : metadata.mods) {
                if (!mod.curseforge_project_id) continue;
                auto found = by_project.find(*mod.curseforge_project_id);
                if (found == by_project.end()) continue;
                const auto& row = found->second;
                mod.name = row.name;
                mod.curseforge_slug = row.urlslug;
                // Project id, version id and slug are replaced together, so they describe one
                // Modrinth record. Without such a record the earlier values stay.
                if (row.metadata && *row.metadata && (*row.metadata)->modrinth && *(*row.metadata)->modrinth) {
                    const auto& m = **(*row.metadata)->modrinth;
                    mod.modrinth_project_id = m.project_id;
                    mod.modrinth_version_id = m.version_id;
                    mod.modrinth_slug = m.urlslug;
                }
            }
        }
    }

    std::vector<std::string> mr_ids;
    // A mod with both ids is excluded, otherwise the Modrinth title would overwrite its CurseForge
    // name.
    for (const auto& m : metadata.mods)
        if (m.modrinth_project_id && !m.curseforge_project_id) mr_ids.push_back(*m.modrinth_project_id);
    if (!mr_ids.empty()) {
        auto query = app->db_client->modrinth_mod_cache().find_many({mrc::project_id.in(mr_ids)});
        if (auto rows = co_await query.exec(); rows.ok()) {
            std::map<std::string, repos::db::modrinth_mod_cache::Data> by_project;
            for (auto& row : *rows) by_project.insert_or_assign(row.project_id, std::move(row));
            for (auto& mod : metadata.mods) {
                if (!mod.modrinth_project_id || mod.curseforge_project_id) continue;
                auto found = by_project.find(*mod.modrinth_project_id);
                if (found == by_project.end()) continue;
                // Only title and slug are refreshed here; the version id still names the file the
                // instance actually has.
                mod.name = found->second.title;
                mod.modrinth_slug = found->second.urlslug;
            }
        }
    }
    co_return metadata;
}

}  // namespace tarnel::exports
