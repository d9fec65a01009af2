/*
 * Duplicates instances, opens their folders and reads the icons cached for their modpack and
 * content. A duplication takes a lease on the source, stages the copy in a temporary folder, moves
 * it into the instances folder, writes its row and at last enters it in the registry. File work
 * that blocks is handed to `rt::spawn_blocking`. The icon readers change nothing: they look the
 * instance up in the registry, then read the database, and keep "no image" (an empty optional)
 * apart from an error.
 */
#include "tarnel_app/managers/instance/RecordOperations.hpp"

#include <fstream>

#include "platform/Browser.hpp"
#include "tarnel_app/domain/PendingFolder.hpp"
#include "tarnel_app/domain/Rollback.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceFolder.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/LibraryOrder.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/settings/RuntimeWork.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_repos/db/CurseForgeModCache.hpp"
#include "tarnel_repos/db/CurseForgeModImageCache.hpp"
#include "tarnel_repos/db/CurseForgeModpackImageCache.hpp"
#include "tarnel_repos/db/Instance.hpp"
#include "tarnel_repos/db/LocalModImageCache.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_repos/db/ModrinthModCache.hpp"
#include "tarnel_repos/db/ModrinthModImageCache.hpp"
#include "tarnel_repos/db/ModrinthModpackImageCache.hpp"
#include "tarnel_rt_path/CopyDirFilter.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::instance {
namespace {

namespace fs = std::filesystem;
namespace db = repos::db;

// Copies `source` to `target` (not existing yet): folders and files with their
// permission bits; a symbolic link becomes the same link, never what it points
// to, so nothing outside the instance is copied and a loop ends. A named pipe,
// a socket or a device is left out with a log line.
Result<void> copy_instance_tree(const fs::path& source, const fs::path& target, const std::string& config) {
    if (auto copied = rt_path::copy_tree_blocking(source, target, rt_path::LinkCopy::Keep); !copied.ok())
        return std::move(copied).error().context("failed to copy " + source.string() + " to " + target.string());
    // The copied instance.json may itself be a link: the new file replaces it.
    const auto json = target / "instance.json";
    // Opening the stream on a link would truncate and fill the file it points to, so the entry
    // goes first.
    if (auto removed = rt_path::remove_entry(json); !removed.ok())
        return std::move(removed).error().context("failed to replace " + json.string());
    std::ofstream out(json, std::ios::binary | std::ios::trunc);
    out << config;
    // Flushed before the test below, so that a write error still waiting in the buffer shows in
    // the stream's state.
    out.flush();
    if (!out) return rt_path::last_os_error();
    return ok();
}

// For messages only: bytes that are not UTF-8 may be replaced, so the result must not be used to
// reach a file.
std::string lossy_path_text(const fs::path& p) { return text::utf8_lossy(p.string()); }

}  // namespace

// Holds the registry itself only in two short scopes, one before `path_lock` is taken and one
// after it is given up. The scan takes `path_lock` first and the registry second; waiting for
// `path_lock` here with the registry still held could block both for good.
rt::Task<Result<InstanceId>> duplicate_instance(InstanceManagerRef self, InstanceId id, std::string new_name) {
    CO_TRY_VOID(check_instance_name(new_name, "new_name"));
    // The source stays where it is, and nothing writes into it, until it is copied.
    auto holding = hold_instance(self, id, InstanceWork::Duplication);
    CO_TRY(auto source_hold, co_await std::move(holding));
    auto checking = check_no_earlier_game(source_hold.folder);
    CO_TRY_VOID(co_await std::move(checking));
    const rt_path::FolderName shortpath = source_hold.shortpath;
    domain::info::Instance config;
    {
        auto registry = co_await self->instances.read();
        CO_TRY(auto* data, find_instance_data(*registry, id));
        config = data->config;
    }
    const auto& client = *self.app->db_client;
    // The registry entry does not supply the group: the copy's `group_id` comes from this row, so
    // a missing row ends the duplication before any file is made.
    auto row_query = client.instance().find_unique(db::instance::id.equals(id.value));
    CO_TRY(auto row, co_await row_query.exec());
    if (!row) co_return Error::msg("instance was not listed in db while being present in internal list");

    // Taken before the free name is chosen: another holder of the lock could otherwise settle on
    // the same name between the choice and the move.
    auto folders = co_await self->path_lock.lock();
    auto choosing = [root = instances_root(self), shortpath] { return next_folder(root, shortpath.str()); };
    CO_TRY(auto chosen, co_await rt::spawn_blocking(std::move(choosing)));
    auto [folder_name, folder_path] = std::move(chosen);
    // The name is the one field changed. The rest of the configuration goes along, so a source
    // with 3600 `seconds_played` gives a copy that starts at 3600 too.
    config.name = new_name;
    // Made before the temporary folder, so a configuration that cannot be written out fails with
    // nothing to undo.
    CO_TRY(std::string text, instance::schema::make_instance_config(config));

    const fs::path source = source_hold.folder;
    // Copied through `temp`: no cache cleanup empties it meanwhile.
    auto beginning = settings::begin_temp_work(self.app, "an instance duplication", rt_path::TempKind::Dir);
    CO_TRY(auto temp, co_await std::move(beginning));
    const fs::path staged = temp.path() / shortpath.str();
    // Placed marked, as a creation is (domain/PendingFolder.hpp); `folders`
    // is held until its row is written.
    auto copying = [source, staged, text = std::move(text), dest = folder_path]() -> Result<void> {
        TRY(copy_instance_tree(source, staged, text));
        // Marked while still staged, so the folder does not appear among the instances without its
        // mark. If the service stops before the row is written, the next scan finds the mark with
        // no row and settles the folder instead of registering it as a new instance.
        TRY(domain::mark_row_pending(staged));
        return rt_path::move_entry(staged, dest);
    };
    CO_TRY_VOID(co_await rt::spawn_blocking(std::move(copying)));
    // The source has been read in full; what follows concerns the new folder alone, so the source
    // is free for other work.
    source_hold.lease.release();

    // The copy and its row, or neither (domain/Rollback.hpp).
    domain::Rollback rollback;
    // Arranged before the row is attempted, so that a failing `add_instance` finds the placed
    // folder already covered by the rollback.
    domain::settle_placed_folder(rollback, folder_path);
    auto adding = add_instance(self, new_name, folder_name, GroupId{row->group_id});
    auto added = co_await std::move(adding);
    auto settling = rollback.settle(std::move(added));
    CO_TRY(const InstanceId created, co_await std::move(settling));
    folders.unlock();
    {
        auto registry = co_await self->instances.write();
        // Starts from defaults and takes over the configuration alone: the source's launch state
        // and favorite mark are not copied.
        InstanceData data;
        data.config = std::move(config);
        // The same start value as `scan_instance` gives, so a copy with an icon looks alike before
        // and after a restart.
        if (data.config.icon) data.icon_revision = 1;
        // Replaces an entry already present under this id, where a plain insert would leave the
        // old one.
        registry->insert_or_assign(created, Instance{folder_name, std::move(data)});
        self.app->invalidate(instance::keys::kGetGroups);
        self.app->invalidate(instance::keys::kGetAllInstances);
        co_await self.app->meta_cache_manager(self.app)->queue_caching(self.app, created);
    }
    co_return created;
}

// Computes the path and nothing more: the folder may be missing, and `open_instance_folder` makes
// it when needed.
fs::path instance_folder_path(const fs::path& instance_dir, InstanceFolder folder) {
    const rt_path::InstancePath p(instance_dir);
    switch (folder) {
        case InstanceFolder::Root: return p.to_path();
        case InstanceFolder::Data: return p.get_data_path();
        case InstanceFolder::Mods: return p.get_mods_path();
        case InstanceFolder::Configs: return p.get_config_path();
        case InstanceFolder::Screenshots: return p.get_screenshots_path();
        case InstanceFolder::Saves: return p.get_saves_path();
        case InstanceFolder::Logs: return p.get_logs_path();
        case InstanceFolder::CrashReports: return p.get_crash_reports_path();
        case InstanceFolder::ResourcePacks: return p.get_resourcepacks_path();
        case InstanceFolder::TexturePacks: return p.get_texturepacks_path();
        case InstanceFolder::ShaderPacks: return p.get_shaderpacks_path();
    }
    // Every enumerator returns above; this answers the instance's root for a value cast from
    // outside the enum.
    return p.to_path();
}

rt::Task<Result<void>> open_instance_folder(InstanceManagerRef self, InstanceId id, InstanceFolder folder) {
    // Held while the folder is made: a missing one is never made where the instance no longer is.
    auto holding = hold_instance(self, id, InstanceWork::Brief);
    CO_TRY(auto held, co_await std::move(holding));
    const fs::path target = instance_folder_path(held.folder, folder);
    auto preparing = [target]() -> Result<void> {
        std::error_code ec;
        // `status` follows symbolic links, so a link to a folder counts as a folder. With `ec`
        // passed, a missing path is reported in the result instead of thrown.
        const auto st = fs::status(target, ec);
        if (fs::is_directory(st)) return ok();
        if (fs::exists(st)) return Error::msg("Path is a file, not a directory");
        // Makes missing parents as well, and sets `ec` anew, so the test below judges this call
        // and not the `status` before it.
        fs::create_directories(target, ec);
        if (ec) return Error(rt_path::IoError(ec)).context("Creating instance folder at `" + lossy_path_text(target) + "`");
        return ok();
    };
    CO_TRY_VOID(co_await rt::spawn_blocking(std::move(preparing)));
    held.lease.release();
    auto opening = platform::open_path(rt::executor(), target);
    co_return co_await std::move(opening);
}

// Three outcomes: empty when the instance has no modpack, an error when it has one but no image is
// cached, otherwise the image's bytes. Callers can thus tell "nothing to show" from "not there
// yet".
rt::Task<Result<std::optional<std::vector<std::uint8_t>>>> get_modpack_icon(InstanceManagerRef self, InstanceId id) {
    using Icon = std::optional<std::vector<std::uint8_t>>;
    std::optional<domain::Modpack> pack;
    {
        // The pack is copied out so that the registry is unlocked before the waits for
        // `modpack_info_lock` and the database.
        auto registry = co_await self->instances.read();
        CO_TRY(auto* data, find_instance_data(*registry, id));
        if (data->config.modpack) pack = data->config.modpack->modpack;
    }
    if (!pack) co_return Icon{};
    // Kept until the function returns, so the query does not overlap with the work of another
    // holder of this lock.
    auto metadata = co_await self->modpack_info_lock.lock();
    const auto& client = *self.app->db_client;
    std::optional<std::vector<std::uint8_t>> data;
    if (const auto* cf = pack->get_if<domain::ModpackKind::Curseforge>()) {
        // The key is a pair of signed 32-bit numbers, hence the casts. Both ids must match:
        // another file of the same project is another row.
        auto query = client.curse_forge_modpack_image_cache().find_unique(
            db::curse_forge_modpack_image_cache::project_id_file_id.equals(static_cast<std::int32_t>(cf->project_id),
                                                                           static_cast<std::int32_t>(cf->file_id)));
        CO_TRY(auto row, co_await query.exec());
        if (row) data = row->data;
    } else {
        // Taken without a test, since what is not Curseforge is Modrinth here; a further kind of
        // pack would need a branch of its own before this one.
        const auto& mr = pack->get<domain::ModpackKind::Modrinth>();
        auto query = client.modrinth_modpack_image_cache().find_unique(
            db::modrinth_modpack_image_cache::project_id_version_id.equals(mr.project_id, mr.version_id));
        CO_TRY(auto row, co_await query.exec());
        if (row) data = row->data;
    }
    if (!data) co_return Error::msg("No icon found for modpack");
    co_return Icon(std::move(*data));
}

// Compares exactly, case included: "modrinth" is accepted, "Modrinth" is refused.
Result<ModIconSource> mod_icon_source(std::string_view platform) {
    if (platform == "metadata") return ModIconSource::Metadata;
    if (platform == "curseforge") return ModIconSource::Curseforge;
    if (platform == "modrinth") return ModIconSource::Modrinth;
    return Error::msg("unsupported platform");
}

// One query loads the content file's row with the images of all three sources, and `source` then
// picks one. A relation has two layers of optional: an empty outer one is answered as "broken db
// state", an empty inner one means that no such record exists and gives an empty icon.
rt::Task<Result<std::optional<std::vector<std::uint8_t>>>> get_mod_icon(InstanceManagerRef self, InstanceId instance,
                                                                        std::string mod_id, ModIconSource source) {
    using Icon = std::optional<std::vector<std::uint8_t>>;
    namespace mf = db::mod_file_cache;
    namespace mm = db::mod_metadata;
    auto registry = co_await self->instances.read();
    // Looked up for its error alone: an unknown instance ends here, before the database is asked.
    CO_TRY(auto* entry, find_instance(*registry, instance));
    (void)entry;
    auto query = self.app->db_client->mod_file_cache().find_unique(mf::id.equals(mod_id));
    // The switch below relies on each relation named here; a new source needs its relation in this
    // list as well as its case.
    query.with(mf::metadata.fetch({mm::logo_image.fetch(),
                                   mm::curseforge.fetch({db::curse_forge_mod_cache::logo_image.fetch()}),
                                   mm::modrinth.fetch({db::modrinth_mod_cache::logo_image.fetch()})}));
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return Error::msg(mod_id);
    // Metadata is required, so here both layers count as broken, unlike the images below, where an
    // empty inner layer is a normal answer.
    if (!row->metadata || !*row->metadata) co_return Error::msg("broken db state");
    const auto& meta = **row->metadata;
    auto broken = [] { return Error::msg("broken db state"); };
    switch (source) {
        case ModIconSource::Metadata:
            if (!meta.logo_image) co_return broken();
            if (!*meta.logo_image) co_return Icon{};
            co_return Icon((*meta.logo_image)->data);
        case ModIconSource::Curseforge: {
            if (!meta.curseforge) co_return broken();
            if (!*meta.curseforge) co_return Icon{};
            const auto& match = **meta.curseforge;
            if (!match.logo_image) co_return broken();
            // The image's record can exist without its bytes; that also gives an empty icon, not
            // an error.
            if (!*match.logo_image || !(*match.logo_image)->data) co_return Icon{};
            co_return Icon(*(*match.logo_image)->data);
        }
        case ModIconSource::Modrinth: {
            if (!meta.modrinth) co_return broken();
            if (!*meta.modrinth) co_return Icon{};
            // From here the layers are those of the Curseforge case: match, image record, bytes. A
            // change to one case usually belongs in the other.
            const auto& match = **meta.modrinth;
            if (!match.logo_image) co_return broken();
            if (!*match.logo_image || !(*match.logo_image)->data) co_return Icon{};
            co_return Icon(*(*match.logo_image)->data);
        }
    }
    // Reached only by a value outside the enumerators, as each case returns.
    co_return Icon{};
}

}  // namespace tarnel::instance
