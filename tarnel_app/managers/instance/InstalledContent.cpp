/*
 * Lists the content files installed in an instance, and enables, disables or deletes one of them
 * while keeping the file and its database row in step. A listing copies the configuration out of
 * the registry, then builds each entry from its row, the metadata and the platform records, and
 * works out whether an update is on offer. A change first holds the instance's folder and checks
 * the modpack lock, then finds the row and its paths. It alters the file under a `Rollback` before
 * touching the database, whose result settles the file change.
 */
#include "tarnel_app/managers/instance/InstalledContent.hpp"

#include <map>

#include "tarnel_app/domain/Rollback.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"

namespace tarnel::instance {

namespace fs = std::filesystem;
namespace db = repos::db;
namespace mfc = db::mod_file_cache;

namespace {

constexpr std::string_view kContentLog = "tarnel_app::managers::instance::content";

// The cast to `unsigned char` is required, since `std::tolower` is undefined for negative values.
std::string lowercase(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Empty pieces are dropped: "a;;b;" gives "a" and "b", and an empty text gives nothing. The views
// point into `text`, which must outlive them.
std::vector<std::string_view> split_pieces(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find(sep, start);
        auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) out.push_back(piece);
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// A related record that was fetched and exists.
template <class T>
bool loaded(const std::optional<repos::Box<T>>& relation) {
    return relation && relation->has_value();
}

// An instance without a modpack counts as unlocked.
Result<void> check_unlocked(const InstanceData& data) {
    if (data.config.modpack && data.config.modpack->locked) return Error::msg("Modpack is locked");
    return ok();
}

// The row of this instance with the id; a row of another instance is no row here.
rt::Task<Result<mfc::Data>> find_row(const repos::DbClient& client, InstanceId id, const std::string& mod_id) {
    auto query = client.mod_file_cache().find_first({mfc::id.equals(mod_id), mfc::instance_id.equals(id.value)});
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return InvalidInstanceModIdError(id, mod_id);
    co_return std::move(*row);
}

// The two names that a row's file can have on disk.
struct RowPaths {
    fs::path enabled;
    fs::path disabled;
};

Result<RowPaths> row_paths(const fs::path& instance_dir, const mfc::Data& row) {
    // The file name comes from the database: only ever a name inside the content folder.
    if (!is_plain_file_name(row.filename)) return Error::msg("invalid file name of installed content: " + row.filename);
    // An unknown type falls back to `Mods`, as it does in `list_mods`, so the entry is looked for
    // in the folder that matches its listed type.
    const auto type = domain::addon_type_from_db_string(row.addon_type).value_or(domain::AddonType::Mods);
    const rt_path::InstancePath path(instance_dir);
    const fs::path folder = domain::get_folder_path(type, path);
    // The row keeps the enabled name in both states: "a.jar" stands for "a.jar" when enabled and
    // "a.jar.disabled" when disabled.
    return RowPaths{folder / row.filename, folder / (row.filename + ".disabled")};
}

// Tells whether one platform offers an update for a file. A missing release type means no. A value
// outside 0 to 2 is logged and also means no, so one bad record does not fail the whole listing.
// The release type only opens the way: the channels compared later come from `update_paths`.
bool platform_part(const std::optional<std::int32_t>& release_type, std::string_view update_paths,
                   const std::string& metadata_id, std::string_view platform, bool blacklisted,
                   const std::vector<std::pair<std::string, std::string>>& pairs,
                   const std::vector<domain::ModChannelWithUsage>& channels) {
    if (!release_type) return false;
    if (*release_type < 0 || *release_type > 2) {
        TLOG_ERROR(kContentLog, "Invalid ModChannel in database for {} entry {}: {}", platform, metadata_id,
                   *release_type);
        return false;
    }
    if (blacklisted) return false;
    return update_paths_offer_update(update_paths, pairs, channels);
}

}  // namespace

std::string InvalidInstanceModIdError::display() const {
    return "invalid mod id '" + mod_id + "' given for instance '" + domain::to_string(instance) + "'";
}

std::string InvalidInstanceModIdError::debug() const {
    return "InvalidInstanceModIdError(" + domain::to_string(instance) + ", " + text::debug_quote(mod_id) + ")";
}

// Reads `update_paths` as pieces of the form release,loader,channel separated by semicolons. For
// "1.20.1,fabric,c;1.21,forge,d" and the pair ("1.20.1", "fabric"), only the first piece matches,
// and the answer is yes if `channels` has c with updates allowed. A piece with fewer than two
// commas or an unknown channel is skipped, and the rest still count.
bool update_paths_offer_update(std::string_view update_paths,
                               const std::vector<std::pair<std::string, std::string>>& version_pairs,
                               const std::vector<domain::ModChannelWithUsage>& channels) {
    for (auto piece : split_pieces(update_paths, ';')) {
        const auto first = piece.find(',');
        if (first == std::string_view::npos) continue;
        const auto second = piece.find(',', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string release(piece.substr(0, first));
        const std::string loader(piece.substr(first + 1, second - first - 1));
        auto channel = platforms::mod_channel_from_str(piece.substr(second + 1));
        if (!channel.ok()) continue;
        // Release and loader must both match the same pair exactly, including case. `list_mods`
        // passes the release in lowercase.
        if (std::find(version_pairs.begin(), version_pairs.end(), std::pair{release, loader}) == version_pairs.end())
            continue;
        // A channel that is not in the list counts as not allowed.
        for (const auto& c : channels)
            if (c.channel == *channel && c.allow_updates) return true;
    }
    return false;
}

// The instance's own sources replace those of the settings as a whole; the two are not merged.
rt::Task<Result<domain::ModSources>> instance_cfg_mod_sources(AppHandle app, const domain::info::Instance& config) {
    if (config.mod_sources) co_return *config.mod_sources;
    CO_TRY(auto settings, co_await settings::read_settings(app->settings_manager(app)));
    co_return std::move(settings.mod_sources);
}

// The answer holds only for the moment of the check, because the registry lock is released on
// return. Code that changes files needs the check while the folder is held, as in `hold_unlocked`.
rt::Task<Result<void>> ensure_modpack_not_locked(ManagerRef<InstanceManager> self, InstanceId id) {
    auto guard = co_await self->instances.read();
    CO_TRY(auto* data, find_instance_data(*guard, id));
    co_return check_unlocked(*data);
}

rt::Task<Result<std::vector<Mod>>> list_mods(ManagerRef<InstanceManager> self, InstanceId id,
                                             std::optional<domain::AddonType> addon_type) {
    const AppHandle app = self.app;
    // A copy, so that the registry is not locked during the settings and database reads below.
    domain::info::Instance config;
    {
        auto guard = co_await self->instances.read();
        CO_TRY(auto* entry, find_instance(*guard, id));
        if (!entry->data()) co_return Error::msg("instance " + domain::to_string(id) + " is not valid");
        config = entry->data()->config;
    }
    // One pair per loader: release 1.20.1 with two loaders gives two pairs. A custom version or
    // one without loaders gives none, so none of its files is offered an update.
    std::vector<std::pair<std::string, std::string>> pairs;
    if (config.game_configuration.version)
        if (const auto* standard = config.game_configuration.version->get_if<domain::GameVersionKind::Standard>())
            for (const auto& loader : standard->modloaders)
                pairs.emplace_back(lowercase(standard->release), std::string(domain::to_string(loader.type_)));
    CO_TRY(auto sources, co_await instance_cfg_mod_sources(app, config));
    const auto blacklisted = [&](domain::ModPlatform p) {
        return std::find(sources.platform_blacklist.begin(), sources.platform_blacklist.end(), p) !=
               sources.platform_blacklist.end();
    };

    std::vector<mfc::WhereParam> where{mfc::instance_id.equals(id.value)};
    if (addon_type) where.push_back(mfc::addon_type.equals(std::string(domain::to_db_string(*addon_type))));
    auto query = app->db_client->mod_file_cache().find_many(std::move(where));
    // Each relation used below has to be fetched here. One left out would not fail: `loaded` would
    // turn false, and its platform details or image flag would be missing without notice.
    query.with(mfc::metadata.fetch({db::mod_metadata::logo_image.fetch(),
                                    db::mod_metadata::curseforge.fetch({db::curse_forge_mod_cache::logo_image.fetch()}),
                                    db::mod_metadata::modrinth.fetch({db::modrinth_mod_cache::logo_image.fetch()})}));
    CO_TRY(auto rows, co_await query.exec());

    // Counts enabled files per mod id, within the rows selected above. With two enabled files and
    // one disabled file of the same id the count is 2: the enabled two are marked as duplicates,
    // the disabled one is not.
    std::map<std::string, int> modid_count;
    for (const auto& row : rows)
        if (row.enabled && loaded(row.metadata) && (*row.metadata)->modid) ++modid_count[*(*row.metadata)->modid];

    std::vector<Mod> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        Mod mod;
        mod.id = row.id;
        mod.filename = row.filename;
        mod.enabled = row.enabled;
        mod.addon_type = domain::addon_type_from_db_string(row.addon_type).value_or(domain::AddonType::Mods);
        mod.file_size = row.filesize;
        // A row without metadata is still listed, with the fields of the row alone and no update
        // or duplicate check.
        if (loaded(row.metadata)) {
            const auto& m = **row.metadata;
            ModFileMetadata meta;
            meta.id = m.id;
            meta.modid = m.modid;
            meta.name = m.name;
            meta.version = m.version;
            meta.description = m.description;
            meta.authors = m.authors;
            // Loader names that cannot be parsed are left out, and the entry keeps the others.
            for (auto piece : split_pieces(m.modloaders, ','))
                if (auto t = domain::modloader_type_try_from(piece); t.ok()) meta.modloaders.push_back(*t);
            meta.sha_1 = m.sha1;
            meta.sha_512 = m.sha512;
            meta.murmur_2 = m.murmur2;
            // Here the logo record is enough. The platform logos below must also hold data,
            // because their record can exist without it.
            meta.has_image = loaded(m.logo_image);
            mod.metadata = std::move(meta);
            // One platform with an update is enough; `|=` keeps an earlier yes when the second
            // platform says no.
            bool update = false;
            if (loaded(m.curseforge)) {
                const auto& cf = **m.curseforge;
                mod.curseforge = CurseForgeModMetadata{static_cast<std::uint32_t>(cf.project_id),
                                                       static_cast<std::uint32_t>(cf.file_id), cf.name, cf.version, cf.urlslug,
                                                       cf.summary, cf.authors,
                                                       loaded(cf.logo_image) && (*cf.logo_image)->data.has_value()};
                update |= platform_part(cf.release_type, cf.update_paths, m.id, "curseforge",
                                        blacklisted(domain::ModPlatform::Curseforge), pairs, sources.channels);
            }
            if (loaded(m.modrinth)) {
                const auto& mr = **m.modrinth;
                mod.modrinth = ModrinthModMetadata{mr.project_id, mr.version_id, mr.title, mr.version, mr.urlslug,
                                                   mr.description, mr.authors,
                                                   loaded(mr.logo_image) && (*mr.logo_image)->data.has_value()};
                update |= platform_part(mr.release_type, mr.update_paths, m.id, "modrinth",
                                        blacklisted(domain::ModPlatform::Modrinth), pairs, sources.channels);
            }
            mod.has_update = update;
            // An enabled row with a mod id was counted above, so its count is at least 1, and more
            // than 1 means that another enabled file shares the id.
            mod.is_duplicate = row.enabled && m.modid && modid_count[*m.modid] > 1;
        }
        out.push_back(std::move(mod));
    }
    co_return out;
}

namespace {

// The folder of an unlocked instance, held for one content file's change.
rt::Task<Result<HeldInstance>> hold_unlocked(ManagerRef<InstanceManager> self, InstanceId id) {
    // The folder is held before the lock is checked. The other way round, the modpack could become
    // locked between the check and the hold. The caller keeps the returned hold in a local
    // variable until its change is finished.
    auto holding = hold_instance(self, id, InstanceWork::Brief);
    CO_TRY(auto held, co_await std::move(holding));
    auto guard = co_await self->instances.read();
    CO_TRY(auto* data, find_instance_data(*guard, id));
    CO_TRY_VOID(check_unlocked(*data));
    co_return std::move(held);
}

}  // namespace

// The files on disk decide whether the change is possible, not the row's `enabled` value. To
// enable "a.jar", that name must be free and "a.jar.disabled" must exist; disabling is the
// reverse. If both names exist, either request is refused, so the rename never replaces the other
// file.
rt::Task<Result<void>> enable_mod(ManagerRef<InstanceManager> self, InstanceId id, std::string mod_id, bool enabled) {
    const AppHandle app = self.app;
    auto holding = hold_unlocked(self, id);
    CO_TRY(auto held, co_await std::move(holding));
    CO_TRY(auto row, co_await find_row(*app->db_client, id, mod_id));
    CO_TRY(auto paths, row_paths(held.folder, row));
    std::error_code ec;
    // `symlink_status` looks at the entry itself, so a link with a missing target still counts as
    // present. If the status cannot be read, the entry counts as absent.
    const bool has_enabled = fs::exists(fs::symlink_status(paths.enabled, ec));
    const bool has_disabled = fs::exists(fs::symlink_status(paths.disabled, ec));
    if (enabled) {
        if (has_enabled) co_return Error::msg("mod is already enabled");
        if (!has_disabled) co_return Error::msg("mod does not exist on disk");
    } else {
        if (has_disabled) co_return Error::msg("mod is already disabled");
        if (!has_enabled) co_return Error::msg("mod does not exist on disk");
    }
    // The file's name and its row, or neither (domain/Rollback.hpp).
    domain::Rollback rollback(app->runtime_path, std::string(enabled ? "enabling" : "disabling") + " " + row.filename);
    // The closure refers to `rollback`, which works because the job is awaited here, while the
    // object is still alive.
    auto renaming = [&rollback, from = enabled ? paths.disabled : paths.enabled,
                     to = enabled ? paths.enabled : paths.disabled] { return domain::move_entry(rollback, from, to); };
    CO_TRY_VOID(co_await rt::spawn_blocking(std::move(renaming)));
    auto update = app->db_client->mod_file_cache().update(mfc::id.equals(row.id), {mfc::enabled.set(enabled)});
    auto updated = co_await update.exec();
    // The database result goes into `settle`, so a failed row update takes the rename back and its
    // error ends the call before the listing is invalidated.
    auto settling = rollback.settle(std::move(updated));
    CO_TRY_VOID(co_await std::move(settling));
    app->invalidate(keys::kGetInstanceMods, Json(id.value));
    co_return ok();
}

rt::Task<Result<void>> delete_mod(ManagerRef<InstanceManager> self, InstanceId id, std::string mod_id) {
    const AppHandle app = self.app;
    auto holding = hold_unlocked(self, id);
    CO_TRY(auto held, co_await std::move(holding));
    CO_TRY(auto row, co_await find_row(*app->db_client, id, mod_id));
    CO_TRY(auto paths, row_paths(held.folder, row));
    // A world is a folder; every other entry is a file, and a folder in its place counts as missing.
    const bool world = row.addon_type == domain::to_db_string(domain::AddonType::Worlds);
    // The file and its row, or neither: the file is set aside until the row is gone.
    domain::Rollback rollback(app->runtime_path, "deleting " + row.filename);
    // Takes the first of the two names that fits, trying the enabled one first. Finding neither is
    // a success: the file is already gone, and the row is still removed below.
    auto removing = [&rollback, paths, world]() -> Result<void> {
        for (const auto& path : {paths.enabled, paths.disabled}) {
            std::error_code ec;
            const auto status = fs::symlink_status(path, ec);
            if (fs::is_regular_file(status) || (world && fs::is_directory(status))) return domain::set_aside(rollback, path);
        }
        return ok();
    };
    CO_TRY_VOID(co_await rt::spawn_blocking(std::move(removing)));
    // A content scan that saw the file go may have removed its row first.
    auto remove = app->db_client->mod_file_cache().delete_many({mfc::id.equals(row.id)});
    auto removed = co_await remove.exec();
    auto settling = rollback.settle(std::move(removed));
    CO_TRY_VOID(co_await std::move(settling));
    // Comes after the row is gone, since a row still standing would keep its metadata in use.
    co_await app->meta_cache_manager(app)->gc_mod_metadata(app);
    app->invalidate(keys::kGetInstanceMods, Json(id.value));
    co_return ok();
}

}  // namespace tarnel::instance
