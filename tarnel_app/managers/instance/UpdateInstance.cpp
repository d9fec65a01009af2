#include "tarnel_app/managers/instance/InstanceOperations.hpp"

#include "tarnel_app/domain/Rollback.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceFolder.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_repos/db/Instance.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"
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

// The instance as the update changes it: its record copied from the registry,
// then its folder.
struct Draft {
    InstanceId id;
    rt_path::FolderName shortpath;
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
    auto registry = co_await self->instances.write();
    CO_TRY(auto* entry, find_instance(*registry, id));
    CO_TRY(auto* data, find_instance_data(*registry, id));
    co_return Draft{id, entry->shortpath, instance_folder(self, *entry), data->config, data->icon_revision};
}

// The staged icon is taken by every update that names one (`named`), and
// given back when the update fails unless another was staged meanwhile.
rt::Task<std::optional<StagedIcon>> take_staged_icon(InstanceManagerRef self, bool named) {
    if (!named) co_return std::nullopt;
    auto icon = co_await self->loaded_icon.lock();
    co_return std::exchange(*icon, std::nullopt);
}
rt::Task<void> give_back_icon(InstanceManagerRef self, std::optional<StagedIcon> staged) {
    if (!staged) co_return;
    auto icon = co_await self->loaded_icon.lock();
    if (!*icon) *icon = std::move(staged);
}

// Icon: with `use` the staged icon is written into the folder (the old one
// goes with the commit) and its revision counts up; without it (or with none
// staged) the instance has no icon.
rt::Task<Result<void>> apply_icon(bool use, const std::optional<StagedIcon>& staged, Draft& draft,
                                  domain::Rollback& rollback) {
    if (!use || !staged) {
        draft.config.icon.reset();
        draft.icon_revision.reset();
        co_return ok();
    }
    const auto& [file_name, bytes] = *staged;
    if (!is_plain_file_name(file_name))
        co_return Error::msg("refusing icon name outside the instance folder: " + file_name).context("saving instance icon");
    auto writing = domain::replace_file(rollback, draft.dir / file_name, std::string(bytes.begin(), bytes.end()));
    auto written = co_await std::move(writing);
    if (!written.ok()) co_return std::move(written).error().context("saving instance icon");
    if (draft.config.icon && *draft.config.icon != file_name && is_plain_file_name(*draft.config.icon))
        rollback.on_commit("removing the old instance icon", [old = draft.dir / *draft.config.icon]() -> Result<void> {
            if (auto removed = rt_path::remove_entry(old); !removed.ok())
                return std::move(removed).error().context("removing old instance icon");
            return ok();
        });
    draft.config.icon = file_name;
    draft.icon_revision = draft.icon_revision ? *draft.icon_revision + 1 : 2;
    co_return ok();
}

// Patch: the fields the update sets, on the copied record: each member of the
// configuration and of its game part that the update names, and the version,
// the loader and the pack's lock, which change more than their namesake.
Result<void> apply_patch(InstanceUpdate& update, info::Instance& config) {
    auto& game = config.game_configuration;
    if (update.java_override)
        TLOG_INFO(kUpdateInstanceLog, "Updating java override java_override={}", serde::debug_string(*update.java_override));
    serde::apply_patch(config, update);
    serde::apply_patch(game, update, serde::keep<"version">);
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
    if (update.modpack_locked) {
        if (!*update.modpack_locked) config.modpack.reset();
        else if (config.modpack) config.modpack->locked = **update.modpack_locked;
    }
    return ok();
}

// instance.json: the changed record, stamped.
rt::Task<Result<void>> write_instance_json(Draft& draft, domain::Rollback& rollback) {
    draft.config.updated_at = std::chrono::system_clock::now();
    CO_TRY(auto text, instance::schema::make_instance_config(draft.config));
    auto writing = domain::replace_file(rollback, draft.dir / "instance.json", std::move(text));
    co_return co_await std::move(writing);
}

// Folder: moves the folder to the new name's, with a marker naming the
// instance until the row follows (kept for the next start when the folder
// cannot go back).
rt::Task<Result<void>> move_folder(InstanceManagerRef self, const std::string& name, Draft& draft,
                                   domain::Rollback& rollback) {
    CO_TRY(auto next, next_folder(self, name));
    auto renaming = [&rollback, from = draft.dir, to = next.second, pending = PendingRename{draft.id, name}]() -> Result<void> {
        // Undone (also after a crash) the marker goes; finished it stays
        // until the row follows, at the next scan when a crash came first.
        auto marked = domain::keep_previous(rollback, from / kRenameMarkerName);
        if (marked.ok()) marked = write_rename_marker(from, pending);
        if (!marked.ok()) return std::move(marked).error().context("marking the folder for its rename");
        // A folder that came to the new name meanwhile is not replaced.
        TRY(domain::move_entry(rollback, from, to));
        rollback.on_commit("removing the rename marker", [to] { return remove_rename_marker(to); });
        return ok();
    };
    CO_TRY_VOID(co_await rt::spawn_blocking(std::move(renaming)));
    draft.shortpath = std::move(next.first);
    draft.dir = std::move(next.second);
    co_return ok();
}

// The `.setup` folder that marks the game files for a preparation.
rt::Task<Result<void>> mark_incomplete(const Draft& draft, domain::Rollback& rollback) {
    auto marking = [&rollback, setup = draft.dir / ".setup"] { return domain::make_folder(rollback, setup); };
    auto marked = co_await rt::spawn_blocking(std::move(marking));
    if (!marked.ok()) co_return std::move(marked).error().context("writing incomplete instance marker");
    co_return ok();
}

// Row: the name and the folder of a rename, the commit point of the change.
rt::Task<Result<void>> write_row(InstanceManagerRef self, const std::string& name, const Draft& draft) {
    auto row = self.app->db_client->instance().update(db::instance::id.equals(draft.id.value),
                                                      {db::instance::name.set(name), db::instance::shortpath.set(draft.shortpath.str())});
    CO_TRY(auto written, co_await row.exec());
    (void)written;
    co_return ok();
}

// What the update changes besides the record.
struct Plan {
    bool renamed = false;         // a new name: the row takes it
    bool moves = false;           // the new name gives another folder
    bool version_changed = false; // the game files are to be prepared again
};

// Files, folder and row, each step's undo recorded as it is done, the row last.
rt::Task<Result<void>> change_steps(InstanceManagerRef self, const InstanceUpdate& update, const Plan& plan,
                                    const std::optional<StagedIcon>& staged, Draft& draft, domain::Rollback& rollback) {
    if (plan.moves) {
        auto moving = move_folder(self, *update.name, draft, rollback);
        CO_TRY_VOID(co_await std::move(moving));
    }
    if (update.use_loaded_icon) {
        auto icon = apply_icon(*update.use_loaded_icon, staged, draft, rollback);
        CO_TRY_VOID(co_await std::move(icon));
    }
    if (plan.version_changed) {
        auto marking = mark_incomplete(draft, rollback);
        CO_TRY_VOID(co_await std::move(marking));
    }
    auto writing = write_instance_json(draft, rollback);
    CO_TRY_VOID(co_await std::move(writing));
    auto done = rollback.steps_done();
    CO_TRY_VOID(co_await std::move(done));
    if (plan.renamed) {
        auto recording = write_row(self, *update.name, draft);
        CO_TRY_VOID(co_await std::move(recording));
    }
    co_return ok();
}

// Write: all of the change or none of it (domain/Rollback.hpp). A rename holds
// the folder names from its move until it is settled, so that a folder that
// goes back finds its old name free.
rt::Task<Result<void>> write_change(InstanceManagerRef self, const InstanceUpdate& update, Plan plan,
                                    const std::optional<StagedIcon>& staged, Draft& draft) {
    std::optional<rt::AsyncMutex::Guard> paths;
    if (plan.renamed) {
        auto locking = self->path_lock.lock();
        paths.emplace(co_await std::move(locking));
    }
    domain::Rollback rollback(self.app->runtime_path, "updating instance " + std::to_string(draft.id.value));
    auto stepping = change_steps(self, update, plan, staged, draft, rollback);
    auto changed = co_await std::move(stepping);
    auto settling = rollback.settle(std::move(changed));
    co_return co_await std::move(settling);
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

// Prepare: the change stands whatever happens here. A preparation that cannot
// start now is left to the next launch, which the `.setup` marker asks for.
rt::Task<std::optional<VisualTaskId>> prepare(InstanceManagerRef self, InstanceId id) {
    auto preparing = prepare_after_change(self, id);
    auto prepared = co_await std::move(preparing);
    if (prepared.ok()) co_return std::optional<VisualTaskId>(*prepared);
    TLOG_WARN(kUpdateInstanceLog, "The game files of instance {} are prepared at its next launch: {}", id.value,
              prepared.error().display_chain());
    co_return std::nullopt;
}

}  // namespace

rt::Task<Result<std::optional<VisualTaskId>>> update_instance(InstanceManagerRef self, InstanceUpdate update) {
    CO_TRY_VOID(check(update));
    const InstanceId id = update.instance;
    auto op_lock = self->op_lock(id);
    auto op_guard = co_await op_lock->lock();
    auto reading = read_draft(self, id);
    CO_TRY(auto draft, co_await std::move(reading));

    Plan plan;
    // Only a changed name moves the folder: a name that merely differs from
    // its folder ("My:Pack" in "My_Pack") stays where it is.
    plan.renamed = update.name && *update.name != draft.config.name;
    plan.moves = plan.renamed && truncate_name(sanitize_name(*update.name), instances_root(self)) != draft.shortpath.str();
    plan.version_changed = update.version.has_value() || update.modloader.has_value();
    // Work that runs on the instance relies on its folder and version: either
    // change waits for brief work, or is refused while other work runs.
    InstanceLeases::Lease change;
    if (plan.moves || plan.version_changed) {
        auto changing = change_instance(self, id, plan.version_changed ? InstanceChange::GameVersion : InstanceChange::Rename);
        CO_TRY(auto held, co_await std::move(changing));
        change = std::move(held.lease);
    }

    CO_TRY_VOID(apply_patch(update, draft.config));
    auto taking = take_staged_icon(self, update.use_loaded_icon.has_value());
    auto staged = co_await std::move(taking);
    auto writing = write_change(self, update, plan, staged, draft);
    if (auto written = co_await std::move(writing); !written.ok()) {
        auto giving = give_back_icon(self, std::move(staged));
        co_await std::move(giving);
        co_return std::move(written).error();
    }
    auto storing = store(self, std::move(draft));
    CO_TRY_VOID(co_await std::move(storing));
    publish(self, update);

    if (!plan.version_changed) co_return std::optional<VisualTaskId>{};
    // The preparation takes a lease of its own.
    change.release();
    op_guard.unlock();
    auto preparing = prepare(self, id);
    co_return co_await std::move(preparing);
}

}  // namespace tarnel::instance
