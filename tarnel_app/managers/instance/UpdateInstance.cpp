#include "tarnel_app/managers/instance/InstanceOperations.hpp"

#include "platform/Rename.hpp"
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

// The instance as the update changes it: its record copied from the registry,
// then its folder.
struct Draft {
    InstanceId id;
    std::string shortpath;
    std::filesystem::path dir;
    info::Instance config;
    std::optional<std::uint32_t> icon_revision;
};

// Check: refuses a patch that cannot be stored; a loader without a version
// clears the loaders rather than failing.
Result<void> check(InstanceUpdate& update) {
    if (auto checked = check_update(update); !checked.ok()) return checked;
    if (update.modloader && *update.modloader && (*update.modloader)->version.empty()) update.modloader->reset();
    return ok();
}

rt::Task<Result<Draft>> read_draft(InstanceManagerRef self, InstanceId id) {
    Draft draft{id, {}, {}, {}, {}};
    {
        auto registry = co_await self->instances.write();
        CO_TRY(auto* entry, find_instance(*registry, id));
        CO_TRY(auto* data, find_instance_data(*registry, id));
        draft.shortpath = entry->shortpath;
        draft.config = data->config;
        draft.icon_revision = data->icon_revision;
    }
    const rt_path::RuntimePath root(self.app->runtime_path);
    draft.dir = root.get_instances().get_instance_path(draft.shortpath).to_path();
    co_return draft;
}

// Icon: the staged icon is taken either way; with `use` it is written into the
// folder (the old one removed) and its revision counts up, without it (or with
// none staged) the instance has no icon.
rt::Task<Result<void>> apply_icon(InstanceManagerRef self, bool use, Draft& draft) {
    std::optional<StagedIcon> staged;
    {
        auto icon = co_await self->loaded_icon.lock();
        staged = std::exchange(*icon, std::nullopt);
    }
    if (!use || !staged) {
        draft.config.icon.reset();
        draft.icon_revision.reset();
        co_return ok();
    }
    auto& [file_name, bytes] = *staged;
    if (!is_plain_file_name(file_name))
        co_return Error::msg("refusing icon name outside the instance folder: " + file_name).context("saving instance icon");
    auto written = co_await rt_path::write_atomic(draft.dir / file_name, std::string(bytes.begin(), bytes.end()));
    if (!written.ok()) co_return std::move(written).error().context("saving instance icon");
    if (draft.config.icon && *draft.config.icon != file_name && is_plain_file_name(*draft.config.icon)) {
        auto removing = [old = draft.dir / *draft.config.icon] { return remove_file(old); };
        auto removed = co_await rt::spawn_blocking(std::move(removing));
        if (!removed.ok()) co_return std::move(removed).error().context("removing old instance icon");
    }
    draft.config.icon = file_name;
    draft.icon_revision = draft.icon_revision ? *draft.icon_revision + 1 : 2;
    co_return ok();
}

// Patch: the fields the update sets, on the copied record.
Result<void> apply_patch(InstanceUpdate& update, info::Instance& config) {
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
        if (!standard) return Error::msg("custom versions are not yet supported");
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
    return ok();
}

// instance.json: the changed record, stamped.
rt::Task<Result<void>> write_instance_json(Draft& draft) {
    draft.config.updated_at = std::chrono::system_clock::now();
    CO_TRY(auto text, instance::schema::make_instance_config(draft.config));
    co_return co_await rt_path::write_atomic(draft.dir / "instance.json", std::move(text));
}

// Folder: moves the folder to the new name's, with a marker naming the
// instance until the row follows. The folder's new name and where it was.
struct MovedFolder {
    std::string folder;
    std::filesystem::path from;
};
rt::Task<Result<MovedFolder>> move_folder(InstanceManagerRef self, const std::string& name, Draft& draft) {
    CO_TRY(auto next, next_folder(self, name));
    auto renaming = [from = draft.dir, to = next.second, pending = PendingRename{draft.id, name}]() -> Result<void> {
        auto marked = write_rename_marker(from, pending);
        if (!marked.ok()) return std::move(marked).error().context("marking the folder for its rename");
        // A folder that came to the new name meanwhile is not replaced.
        auto moved = platform::rename_no_replace(from, to);
        if (moved.ok()) return ok();
        (void)remove_rename_marker(from);
        return std::move(moved).error();
    };
    CO_TRY_VOID(co_await rt::spawn_blocking(std::move(renaming)));
    MovedFolder moved{next.first, draft.dir};
    draft.dir = next.second;
    co_return moved;
}

// After the row: written, the marker has served; not written, the folder goes
// back (and keeps the marker, for the next start, if it cannot). A failure
// here is logged only.
rt::Task<void> settle_folder(const Draft& draft, const MovedFolder& moved, bool row_written) {
    auto settling = [at = draft.dir, back = moved.from, undo = !row_written]() -> Result<void> {
        if (!undo) return remove_rename_marker(at);
        if (auto moved = platform::rename_no_replace(at, back); !moved.ok())
            return std::move(moved).error().context("failed to move the folder back to " + back.string());
        return remove_rename_marker(back);
    };
    auto settled = co_await rt::spawn_blocking(std::move(settling));
    if (!settled.ok())
        TLOG_WARN(kUpdateInstanceLog, "Renaming instance {} to {}: {}", draft.id.value, moved.folder,
                  settled.error().display_chain());
}

// Folder and row of a rename: the folder moves only when the new name gives
// another folder; the row takes the name and the folder.
rt::Task<Result<void>> rename_folder_and_row(InstanceManagerRef self, const std::string& name, bool moves,
                                             Draft& draft) {
    auto paths = co_await self->path_lock.lock();
    std::string folder = draft.shortpath;
    std::optional<MovedFolder> moved;
    if (moves) {
        auto moving = move_folder(self, name, draft);
        CO_TRY(auto done, co_await std::move(moving));
        folder = done.folder;
        moved = std::move(done);
    }
    auto row = self.app->db_client->instance().update(db::instance::id.equals(draft.id.value),
                                                      {db::instance::name.set(name), db::instance::shortpath.set(folder)});
    auto updated_row = co_await row.exec();
    if (moved) {
        auto settling = settle_folder(draft, *moved, updated_row.ok());
        co_await std::move(settling);
    }
    if (!updated_row.ok()) co_return std::move(updated_row).error();
    draft.shortpath = std::move(folder);
    co_return ok();
}

// The registry takes the changed record; an unlinked pack offers no update.
rt::Task<Result<void>> store(InstanceManagerRef self, Draft draft) {
    auto registry = co_await self->instances.write();
    CO_TRY(auto* entry, find_instance(*registry, draft.id));
    entry->shortpath = std::move(draft.shortpath);
    if (auto* data = entry->data()) {
        data->config = std::move(draft.config);
        data->icon_revision = draft.icon_revision;
        if (!data->config.modpack) {
            data->curseforge_update.reset();
            data->modrinth_update.reset();
            data->pack_checked_at.reset();
        }
    }
    co_return ok();
}

// Publish: the answers the change touched.
void publish(InstanceManagerRef self, const InstanceUpdate& update) {
    if (update.name || update.use_loaded_icon || update.modpack_locked) {
        self.app->invalidate(instance::keys::kGetGroups);
        self.app->invalidate(instance::keys::kGetAllInstances);
    }
    self.app->invalidate(instance::keys::kGetInstanceDetails, Json(update.instance.value));
}

// The `.setup` folder that marks the game files for a preparation.
rt::Task<Result<void>> mark_incomplete(std::filesystem::path dir) {
    auto marking = [setup = dir / ".setup"]() -> Result<void> {
        std::error_code ec;
        std::filesystem::create_directories(setup, ec);
        if (ec) return rt_path::io_error(ec, "");
        return ok();
    };
    auto marked = co_await rt::spawn_blocking(std::move(marking));
    if (!marked.ok()) co_return std::move(marked).error().context("writing incomplete instance marker");
    co_return ok();
}

}  // namespace

rt::Task<Result<std::optional<VisualTaskId>>> update_instance(InstanceManagerRef self, InstanceUpdate update) {
    CO_TRY_VOID(check(update));
    const InstanceId id = update.instance;
    auto op_lock = self->op_lock(id);
    auto op_guard = co_await op_lock->lock();
    auto reading = read_draft(self, id);
    CO_TRY(auto draft, co_await std::move(reading));

    // Only a changed name moves the folder: a name that merely differs from
    // its folder ("My:Pack" in "My_Pack") stays where it is.
    const bool renamed = update.name && *update.name != draft.config.name;
    const auto instances_root = rt_path::RuntimePath(self.app->runtime_path).get_instances().to_path();
    const bool moves = renamed && truncate_name(sanitize_name(*update.name), instances_root) != draft.shortpath;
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
        auto icon = apply_icon(self, *update.use_loaded_icon, draft);
        CO_TRY_VOID(co_await std::move(icon));
    }
    CO_TRY_VOID(apply_patch(update, draft.config));
    auto writing = write_instance_json(draft);
    CO_TRY_VOID(co_await std::move(writing));
    if (renamed) {
        auto renaming = rename_folder_and_row(self, *update.name, moves, draft);
        CO_TRY_VOID(co_await std::move(renaming));
    }
    const auto dir = draft.dir;
    auto storing = store(self, std::move(draft));
    CO_TRY_VOID(co_await std::move(storing));
    publish(self, update);

    if (!version_changed) co_return std::optional<VisualTaskId>{};
    auto marking = mark_incomplete(dir);
    CO_TRY_VOID(co_await std::move(marking));
    // The preparation takes a lease of its own.
    change.release();
    op_guard.unlock();
    auto preparing = prepare_after_change(self, id);
    CO_TRY(auto task_id, co_await std::move(preparing));
    co_return std::optional<VisualTaskId>(task_id);
}

}  // namespace tarnel::instance
