/*
 * Chooses which platform file to install: an update for a mod already there, or a fitting file of
 * a project named by id. Both ways begin with the instance's configuration, whose game version and
 * mod loaders narrow the platform queries. `find_mod_update` only looks and `update_mod` acts on
 * what it finds; the `install_latest_*` functions pick a file and hand an installer to
 * `install_resource`. The functions that install first check that the instance's modpack is not
 * locked.
 */
#include "tarnel_app/managers/installer/ModUpdates.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstalledContent.hpp"
#include "tarnel_app/managers/instance/Registry.hpp"
#include "tarnel_app/managers/installer/PlatformInstallers.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/Unified.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/CurseForge.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/Modrinth.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"

namespace tarnel::installer {

using instance::find_instance_data;
using instance::Instance;
using instance::instance_cfg_mod_sources;
using instance::InstanceId;
using instance::InstanceManagerRef;
using instance::InvalidInstanceModIdError;

namespace {

namespace cf = platforms::curseforge;
namespace mr = platforms::modrinth;
namespace db = repos::db;
namespace mfc = db::mod_file_cache;
using domain::GameVersionKind;
using domain::ModLoaderType;
using Time = std::chrono::system_clock::time_point;

constexpr std::string_view kNoUpdate = "unable to find newer mod version in availible update channels";

// A loader without a CurseForge counterpart falls back to Forge, so callers always have a value to
// filter by.
cf::ModLoaderType curseforge_loader(ModLoaderType t) {
    return modplatforms::curseforge_loader(serde::convert<modplatforms::FEUnifiedModLoaderType>(t))
        .value_or(cf::ModLoaderType::Forge);
}

// Higher is more stable. `find_mod_update` compares the rank with the number of a configured
// channel, so both must keep the same order: alpha 0, beta 1, release 2. A type that is neither
// alpha nor beta counts as release.
int channel_rank(const ModUpdate& file) {
    if (const auto* f = std::get_if<cf::File>(&file)) {
        if (f->release_type == cf::FileReleaseType::Alpha) return 0;
        if (f->release_type == cf::FileReleaseType::Beta) return 1;
        return 2;
    }
    switch (std::get<mr::Version>(file).version_type) {
        case mr::VersionType::Alpha: return 0;
        case mr::VersionType::Beta: return 1;
        case mr::VersionType::Release: return 2;
    }
    return 2;
}

Time published(const ModUpdate& file) {
    if (const auto* f = std::get_if<cf::File>(&file)) return f->file_date;
    return std::get<mr::Version>(file).date_published;
}

// The instance's configuration, copied under the list's read lock.
rt::Task<Result<domain::info::Instance>> instance_config(InstanceManagerRef self, InstanceId id) {
    auto reading = read_instance(self, id);
    CO_TRY(auto entry, co_await std::move(reading));
    // An entry can be in the list without usable data; it has no configuration to give, so that is
    // an error of its own.
    if (!entry.data()) co_return instance::InvalidInstanceDataError();
    co_return std::move(entry.data()->config);
}

// Gives nothing both for an instance without a version and for one with a custom version. Callers
// that report the two differently test the version field first.
std::optional<domain::StandardVersion> standard_version(const domain::info::Instance& config) {
    const auto& version = config.game_configuration.version;
    if (!version) return std::nullopt;
    if (const auto* standard = version->get_if<GameVersionKind::Standard>()) return *standard;
    return std::nullopt;
}

// The installed file's own platform record, for its publication date.
rt::Task<Result<Time>> installed_date(AppHandle app, const db::curse_forge_mod_cache::Data* cf_row,
                                      const db::modrinth_mod_cache::Data* mr_row) {
    auto platforms = app->modplatforms_manager(app);
    // CurseForge is asked when its row is there, even if Modrinth's is too. Otherwise `mr_row` is
    // dereferenced, so one of the two must not be null. `find_mod_update` keeps to this: it has
    // files only if at least one row exists.
    if (cf_row) {
        CO_TRY(auto client, platforms->curseforge_client());
        modplatforms::curseforge::ModFileParameters query;
        query.mod_id = cf_row->project_id;
        query.file_id = cf_row->file_id;
        CO_TRY(auto file, co_await client.get().get_mod_file(query));
        co_return file.data.file_date;
    }
    CO_TRY(auto client, platforms->modrinth_client());
    mr::VersionID key{mr_row->version_id};
    CO_TRY(auto version, co_await client.get().get_version(std::move(key)));
    co_return version.date_published;
}

}  // namespace

// Gathers the files of each platform that knows the mod, sorts them by date and lets the
// configured channels choose. An empty result means there is no update; errors are kept for a
// custom or absent version, missing rows and failed queries.
rt::Task<Result<std::optional<ModUpdate>>> find_mod_update(InstanceManagerRef self, InstanceId id, std::string mod_id) {
    const AppHandle app = self.app;
    CO_TRY(auto config, co_await instance_config(self, id));
    const auto version = standard_version(config);
    if (!version)
        co_return Error::msg(
            "Instance uses a custom game version file. Cannot resolve minecraft version for mod installation");
    CO_TRY(auto sources, co_await instance_cfg_mod_sources(app, config));

    // Only a row of this instance: an id of another instance's content is no content here.
    auto query = app->db_client->mod_file_cache().find_first({mfc::id.equals(mod_id), mfc::instance_id.equals(id.value)});
    // The metadata and both platform rows are loaded with the file row, as the checks below depend
    // on them.
    query.with(mfc::metadata.fetch({db::mod_metadata::curseforge.fetch(), db::mod_metadata::modrinth.fetch()}));
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return InvalidInstanceModIdError(id, mod_id);
    // The outer level tells whether the relation was loaded, the inner one whether a row was
    // found. For the metadata both are required.
    if (!row->metadata || !row->metadata->has_value())
        co_return Error::msg("metadata missing for ModFileCache entry " + mod_id + " on instance " +
                             domain::to_string(id) + " — cache row likely deleted concurrently");
    const auto& meta = **row->metadata;
    // Here a relation that was not loaded is an error, while a loaded but empty one is normal: the
    // mod is not known on that platform and its pointer below is null.
    if (!meta.curseforge)
        co_return Error::msg("curseforge metadata was queried but not returned for mod " + mod_id);
    if (!meta.modrinth) co_return Error::msg("modrinth metadata was queried but not returned for mod " + mod_id);
    // Both pointers lead into `row`, which stays in the coroutine's frame to the end, so they
    // remain valid across the awaits.
    const db::curse_forge_mod_cache::Data* cf_row = meta.curseforge->has_value() ? &**meta.curseforge : nullptr;
    const db::modrinth_mod_cache::Data* mr_row = meta.modrinth->has_value() ? &**meta.modrinth : nullptr;

    std::vector<ModUpdate> files;
    auto platforms = app->modplatforms_manager(app);
    if (cf_row) {
        CO_TRY(auto client, platforms->curseforge_client());
        modplatforms::curseforge::ModFilesParameters params;
        params.mod_id = cf_row->project_id;
        params.query.game_version = version->release;
        // This query takes a single loader, so the first of the set is used; without one, no
        // loader filter is set. The Modrinth query below gets the whole set.
        if (!version->modloaders.empty())
            params.query.mod_loader_type = curseforge_loader(version->modloaders.begin()->type_);
        CO_TRY(auto answer, co_await client.get().get_mod_files(std::move(params)));
        for (auto& f : answer.data) files.emplace_back(std::move(f));
    }
    if (mr_row) {
        CO_TRY(auto client, platforms->modrinth_client());
        mr::ProjectVersionsFilters filters;
        filters.project_id = mr_row->project_id;
        filters.game_versions = std::vector<std::string>{version->release};
        std::vector<std::string> loaders;
        for (const auto& l : version->modloaders) loaders.emplace_back(domain::to_string(l.type_));
        filters.loaders = std::move(loaders);
        CO_TRY(auto answer, co_await client.get().get_project_versions(std::move(filters)));
        for (auto& v : answer) files.emplace_back(std::move(v));
    }
    // Without a file from either platform there is nothing to compare, and `installed_date` must
    // not run with two null rows.
    if (files.empty()) co_return std::optional<ModUpdate>{};
    // Newest first, so the first match in a later search is also the newest. The sort is stable:
    // for equal dates CurseForge files stay ahead of Modrinth's, as they were added first.
    std::stable_sort(files.begin(), files.end(),
                     [](const ModUpdate& a, const ModUpdate& b) { return published(a) > published(b); });

    const auto is_installed = [&](const ModUpdate& f) {
        if (const auto* c = std::get_if<cf::File>(&f)) return cf_row && c->id == cf_row->file_id;
        return mr_row && std::get<mr::Version>(f).id == mr_row->version_id;
    };
    // The installed file's date: from the answers, else asked of its platform.
    std::optional<Time> installed;
    // The installed file can appear once per platform with different dates, and the later one
    // counts. Published on day 1 at CurseForge and day 3 at Modrinth, it is dated day 3, so the
    // second copy does not pass for an update.
    for (const auto& f : files)
        if (is_installed(f)) installed = installed ? std::max(*installed, published(f)) : published(f);
    // The answers are filtered by game version and loader, so the installed file may be absent
    // from them.
    if (!installed) {
        CO_TRY(auto date, co_await installed_date(app, cf_row, mr_row));
        installed = date;
    }

    // Channels are tried in their configured order. With files ranked 0, 1, 2 from newest to
    // oldest and a wanted value of 1, the second file is chosen: the alpha is too unstable, and
    // the release is older.
    for (const auto& channel : sources.channels) {
        if (!channel.allow_updates) continue;
        const int wanted = static_cast<int>(channel.channel);
        const auto chosen =
            std::find_if(files.begin(), files.end(), [&](const ModUpdate& f) { return channel_rank(f) >= wanted; });
        // A channel without a fitting file passes the choice on to the next. Once a file is found
        // the search ends either way: a file that is not newer stops it with no update, and later
        // channels are not tried.
        if (chosen == files.end()) continue;
        // The installed file, or one not newer than it, is no update.
        if (is_installed(*chosen) || published(*chosen) <= *installed) break;
        co_return std::optional<ModUpdate>(*chosen);
    }
    co_return std::optional<ModUpdate>{};
}

rt::Task<Result<domain::VisualTaskId>> update_mod(InstanceManagerRef self, InstanceId id, std::string mod_id) {
    CO_TRY_VOID(co_await ensure_modpack_not_locked(self, id));
    CO_TRY(auto found, co_await find_mod_update(self, id, mod_id));
    // What is a normal outcome for `find_mod_update` is an error here, because the caller asked
    // for an update to be made.
    if (!found) co_return Error::msg(std::string(kNoUpdate));
    if (auto* f = std::get_if<cf::File>(&*found)) {
        // Installs exactly the file that was found, without its dependencies, and names `mod_id`
        // as the mod it replaces.
        auto installing = install_curseforge_mod(self, id, f->mod_id, f->id, false, std::optional<std::string>(mod_id));
        co_return co_await std::move(installing);
    }
    auto& v = std::get<mr::Version>(*found);
    auto installing = install_modrinth_mod(self, id, v.project_id, v.id, false, std::optional<std::string>(mod_id));
    co_return co_await std::move(installing);
}

rt::Task<Result<domain::VisualTaskId>> install_latest_curseforge_mod(InstanceManagerRef self, InstanceId id,
                                                                     std::uint32_t project_id) {
    CO_TRY_VOID(co_await ensure_modpack_not_locked(self, id));
    CO_TRY(auto config, co_await instance_config(self, id));
    if (!config.game_configuration.version) co_return Error::msg("Can't find valid version");
    // Checked before the cast, which would otherwise turn a large id into a negative one.
    if (project_id > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        co_return Error::msg("out of range integral type conversion attempted");
    const auto project = static_cast<std::int32_t>(project_id);
    auto platforms = self.app->modplatforms_manager(self.app);
    CO_TRY(auto client, platforms->curseforge_client());
    modplatforms::curseforge::ModParameters project_query;
    project_query.mod_id = project;
    // The project is fetched for its class, which decides below whether the loader matters.
    CO_TRY(auto mod, co_await client.get().get_mod(project_query));
    const auto version = standard_version(config);
    // The absent version was ruled out above, so what is left here is a custom one. It is refused
    // after the project was fetched, so an error from that request is reported first.
    if (!version) co_return Error::msg("custom versions are not supported for content installation");

    modplatforms::curseforge::ModFilesParameters params;
    params.mod_id = project;
    params.query.game_version = version->release;
    params.query.page_size = 200;
    // A project without a class is treated as a mod. For other classes the loader is left out of
    // the query, since it would narrow the files by something that applies to mods.
    const bool is_mod = !mod.data.class_id || *mod.data.class_id == cf::ClassId::Mods;
    if (is_mod && !version->modloaders.empty())
        params.query.mod_loader_type = curseforge_loader(version->modloaders.begin()->type_);
    CO_TRY(auto files, co_await client.get().get_mod_files(std::move(params)));
    // The answer is checked again for the exact game version. The first match in the answer's own
    // order is taken; nothing is sorted here.
    const auto fits = std::find_if(files.data.begin(), files.data.end(), [&](const cf::File& f) {
        return std::find(f.game_versions.begin(), f.game_versions.end(), version->release) != f.game_versions.end();
    });
    if (fits == files.data.end()) co_return Error::msg("Can't find a valid version for this instance");
    // File ids are signed in the platform's record, so a negative one is refused before an
    // installer is created.
    if (fits->id < 0) co_return Error::msg("out of range integral type conversion attempted");
    CO_TRY(auto installer, co_await CurseforgeModInstaller::create(self.app, project, fits->id));
    co_return co_await install_resource(self, id, std::move(installer), true, std::nullopt);
}

// Follows the same steps as the CurseForge variant, with ids as strings and therefore no range
// checks. It relies on the platform's version filter and does not check the answer again.
rt::Task<Result<domain::VisualTaskId>> install_latest_modrinth_mod(InstanceManagerRef self, InstanceId id,
                                                                   std::string project_id) {
    CO_TRY_VOID(co_await ensure_modpack_not_locked(self, id));
    CO_TRY(auto config, co_await instance_config(self, id));
    if (!config.game_configuration.version) co_return Error::msg("Can't find valid version");
    auto platforms = self.app->modplatforms_manager(self.app);
    CO_TRY(auto client, platforms->modrinth_client());
    // Made from a copy, as `project_id` is needed again for the filter and the installer.
    mr::ProjectID key{project_id};
    CO_TRY(auto project, co_await client.get().get_project(std::move(key)));
    const auto version = standard_version(config);
    if (!version) co_return Error::msg("custom versions are not supported for content installation");

    mr::ProjectVersionsFilters filters;
    filters.project_id = project_id;
    filters.game_versions = std::vector<std::string>{version->release};
    // The loader filter is set for mods alone, and with the first loader of the set, unlike in
    // `find_mod_update`, which passes them all to Modrinth.
    if (project.project_type == mr::ProjectType::Mod && !version->modloaders.empty())
        filters.loaders = std::vector<std::string>{std::string(domain::to_string(version->modloaders.begin()->type_))};
    CO_TRY(auto versions, co_await client.get().get_project_versions(std::move(filters)));
    if (versions.empty()) co_return Error::msg("Can't find a valid version for this instance");
    // The list is not empty at this point, so `front()` is valid. It is the first version in the
    // platform's order.
    CO_TRY(auto installer, co_await ModrinthModInstaller::create(self.app, project_id, versions.front().id));
    co_return co_await install_resource(self, id, std::move(installer), true, std::nullopt);
}

// Resolves the sources through the same call as `find_mod_update`, so what it returns is what an
// update search would use.
rt::Task<Result<domain::ModSources>> get_instance_mod_sources(InstanceManagerRef self, InstanceId id) {
    CO_TRY(auto config, co_await instance_config(self, id));
    co_return co_await instance_cfg_mod_sources(self.app, config);
}

}  // namespace tarnel::installer
