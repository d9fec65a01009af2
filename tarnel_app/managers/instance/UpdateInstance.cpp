#include "tarnel_app/managers/instance/InstanceOperations.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceFolder.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_repos/db/Instance.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::instance {
namespace {

namespace db = repos::db;
using domain::GameVersion;
using domain::GameVersionKind;
using domain::StandardVersion;
using domain::VisualTaskId;
namespace info = domain::info;
constexpr std::string_view kUpdateInstanceLog = "tarnel_app::managers::instance";

template <class T>
void apply(std::optional<T>& field, std::optional<std::optional<T>>& patch) {
    if (patch) field = std::move(*patch);
}

Result<void> remove_file(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return rt_path::io_error(ec, "");
    return ok();
}

}  // namespace

rt::Task<Result<std::optional<VisualTaskId>>> update_instance(InstanceManagerRef self, InstanceUpdate update) {
    CO_TRY_VOID(check_update(update));
    // A loader without a version clears the loaders rather than failing.
    if (update.modloader && *update.modloader && (*update.modloader)->version.empty()) update.modloader->reset();
    const InstanceId id = update.instance;
    auto op_lock = self->op_lock(id);
    auto op_guard = co_await op_lock->lock();

    std::string shortpath;
    info::Instance config;
    std::optional<std::uint32_t> icon_revision;
    {
        auto registry = co_await self->instances.write();
        CO_TRY(auto* entry, find_instance(*registry, id));
        CO_TRY(auto* data, find_instance_data(*registry, id));
        shortpath = entry->shortpath;
        config = data->config;
        icon_revision = data->icon_revision;
    }
    const rt_path::RuntimePath root(self.app->runtime_path);
    auto dir = root.get_instances().get_instance_path(shortpath).to_path();
    const std::string old_name = config.name;

    // Only a changed name moves the folder: a name that merely differs from
    // its folder ("My:Pack" in "My_Pack") stays where it is.
    const bool renamed = update.name && *update.name != old_name;
    const bool moves = renamed && truncate_name(sanitize_name(*update.name), root.get_instances().to_path()) != shortpath;
    const bool version_changed = update.version.has_value() || update.modloader.has_value();
    // Work that runs on the instance relies on its folder and version: either
    // change waits for brief work, or is refused while other work runs.
    InstanceLeases::Lease change;
    if (moves || version_changed) {
        auto changing = change_instance(self, id, version_changed ? InstanceChange::GameVersion : InstanceChange::Rename);
        CO_TRY(auto held, co_await std::move(changing));
        change = std::move(held.lease);
    }

    if (update.use_loaded_icon) {
        std::optional<StagedIcon> staged;
        {
            auto icon = co_await self->loaded_icon.lock();
            staged = std::exchange(*icon, std::nullopt);
        }
        if (*update.use_loaded_icon && staged) {
            auto& [file_name, bytes] = *staged;
            if (!is_plain_file_name(file_name))
                co_return Error::msg("refusing icon name outside the instance folder: " + file_name)
                    .context("saving instance icon");
            auto written = co_await rt_path::write_atomic(dir / file_name,
                                                                        std::string(bytes.begin(), bytes.end()));
            if (!written.ok()) co_return std::move(written).error().context("saving instance icon");
            if (config.icon && *config.icon != file_name && is_plain_file_name(*config.icon)) {
                auto removing = [old = dir / *config.icon] { return remove_file(old); };
                auto removed = co_await rt::spawn_blocking(std::move(removing));
                if (!removed.ok()) co_return std::move(removed).error().context("removing old instance icon");
            }
            config.icon = file_name;
            icon_revision = icon_revision ? *icon_revision + 1 : 2;
        } else {
            config.icon.reset();
            icon_revision.reset();
        }
    }

    if (update.name) config.name = *update.name;
    if (update.notes) config.notes = *update.notes;
    apply(config.pre_launch_hook, update.pre_launch_hook);
    apply(config.post_exit_hook, update.post_exit_hook);
    apply(config.wrapper_command, update.wrapper_command);
    auto& game = config.game_configuration;
    if (update.java_override) {
        TLOG_INFO(kUpdateInstanceLog, "Updating java override java_override={}", serde::debug_string(*update.java_override));
        game.java_override = *update.java_override;
    }
    if (update.version) {
        StandardVersion next{*update.version, {}};
        if (game.version)
            if (const auto* current = game.version->get_if<GameVersionKind::Standard>()) next.modloaders = current->modloaders;
        game.version = GameVersion{serde::kind<GameVersionKind::Standard>, std::move(next)};
    }
    if (update.modloader) {
        auto* standard = game.version ? game.version->get_if<GameVersionKind::Standard>() : nullptr;
        if (!standard) co_return Error::msg("custom versions are not yet supported");
        standard->modloaders.clear();
        if (*update.modloader) standard->modloaders.insert(**update.modloader);
    }
    if (update.global_java_args) game.global_java_args = *update.global_java_args;
    apply(game.extra_java_args, update.extra_java_args);
    apply(game.game_resolution, update.game_resolution);
    apply(game.memory, update.memory);
    apply(config.mod_sources, update.mod_sources);
    if (update.modpack_locked) {
        if (!*update.modpack_locked) config.modpack.reset();
        else if (config.modpack) config.modpack->locked = **update.modpack_locked;
    }

    config.updated_at = std::chrono::system_clock::now();
    CO_TRY(auto text, instance::schema::make_instance_config(config));
    CO_TRY_VOID(co_await rt_path::write_atomic(dir / "instance.json", std::move(text)));

    if (renamed) {
        auto paths = co_await self->path_lock.lock();
        std::string folder = shortpath;
        std::optional<std::filesystem::path> moved_from;
        if (moves) {
            CO_TRY(auto next, next_folder(self, *update.name));
            // The folder moves with a marker naming the instance, until the row follows.
            auto renaming = [from = dir, to = next.second, pending = PendingRename{id, *update.name}]() -> Result<void> {
                auto marked = write_rename_marker(from, pending);
                if (!marked.ok()) return std::move(marked).error().context("marking the folder for its rename");
                std::error_code ec;
                std::filesystem::rename(from, to, ec);
                if (!ec) return ok();
                (void)remove_rename_marker(from);
                return rt_path::io_error(ec, "");
            };
            CO_TRY_VOID(co_await rt::spawn_blocking(std::move(renaming)));
            moved_from = dir;
            folder = next.first;
            dir = next.second;
        }
        auto row = self.app->db_client->instance().update(db::instance::id.equals(id.value),
                                                          {db::instance::name.set(*update.name), db::instance::shortpath.set(folder)});
        auto updated_row = co_await row.exec();
        if (moved_from) {
            // Written: the marker has served. Not written: the folder goes back
            // (and keeps the marker, for the next start, if it cannot).
            auto settling = [moved = dir, back = *moved_from, undo = !updated_row.ok()]() -> Result<void> {
                if (!undo) return remove_rename_marker(moved);
                std::error_code ec;
                std::filesystem::rename(moved, back, ec);
                if (ec) return rt_path::io_error(ec, "failed to move the folder back to " + back.string());
                return remove_rename_marker(back);
            };
            auto settled = co_await rt::spawn_blocking(std::move(settling));
            if (!settled.ok())
                TLOG_WARN(kUpdateInstanceLog, "Renaming instance {} to {}: {}", id.value, folder,
                          settled.error().display_chain());
        }
        if (!updated_row.ok()) co_return std::move(updated_row).error();
        shortpath = folder;
    }

    {
        auto registry = co_await self->instances.write();
        CO_TRY(auto* entry, find_instance(*registry, id));
        entry->shortpath = shortpath;
        if (auto* data = entry->data()) {
            data->config = std::move(config);
            data->icon_revision = icon_revision;
            // An unlinked pack offers no update.
            if (!data->config.modpack) {
                data->curseforge_update.reset();
                data->modrinth_update.reset();
                data->pack_checked_at.reset();
            }
        }
    }

    if (update.name || update.use_loaded_icon || update.modpack_locked) {
        self.app->invalidate(instance::keys::kGetGroups);
        self.app->invalidate(instance::keys::kGetAllInstances);
    }
    self.app->invalidate(instance::keys::kGetInstanceDetails, Json(id.value));

    if (!version_changed) co_return std::optional<VisualTaskId>{};
    auto marking = [setup = dir / ".setup"]() -> Result<void> {
        std::error_code ec;
        std::filesystem::create_directories(setup, ec);
        if (ec) return rt_path::io_error(ec, "");
        return ok();
    };
    auto marked = co_await rt::spawn_blocking(std::move(marking));
    if (!marked.ok()) co_return std::move(marked).error().context("writing incomplete instance marker");
    // The preparation takes a lease of its own.
    change.release();
    op_guard.unlock();
    auto preparing = self->prepare(self, id);
    CO_TRY(auto task_id, co_await std::move(preparing));
    co_return std::optional<VisualTaskId>(task_id);
}

}  // namespace tarnel::instance
