/*
 * Finds out whether an instance's modpack has an update and keeps the answer as one flag per
 * platform in the registry's InstanceData. Each check claims its turn and copies the pack under
 * the registry's write lock, asks the platform with the lock released, then stores the flag
 * through store_flag, which takes the lock again. pack_checked_at, shared by both platforms,
 * spaces the checks out. modpack_changed clears all three when the pack changes and starts a fresh
 * check in the background.
 */
#include "tarnel_app/managers/instance/InstanceOperations.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"

namespace tarnel::instance {
namespace {

using domain::CurseforgeModpack;
using domain::ModpackKind;
using domain::ModrinthModpack;

// A flag that was never set counts as no update, so going from unset to false does not change the
// badge.
bool shows_update(const InstanceData& data) {
    return data.curseforge_update.value_or(false) || data.modrinth_update.value_or(false);
}

// A check counts from its start, so that a pass asking for one unless another
// is recent sends no second request while the first is still out. False when
// one began or ended less than `unless_within` ago.
bool claim_check(InstanceData& data, std::optional<std::chrono::steady_clock::duration> unless_within) {
    const auto now = std::chrono::steady_clock::now();
    // With a window of ten minutes and a check stamped four minutes ago the claim fails; without a
    // window it succeeds whatever the stamp says. The steady clock keeps changes of the system
    // time out of this.
    if (unless_within && data.pack_checked_at && now - *data.pack_checked_at < *unless_within) return false;
    // Test and stamp must happen under one hold of the registry's write lock, or two callers could
    // both claim.
    data.pack_checked_at = now;
    return true;
}

// Stores a check's flag; the details are announced when their badge changed.
rt::Task<Result<void>> store_flag(InstanceManagerRef self, InstanceId id, std::optional<bool> InstanceData::*flag,
                                  bool value) {
    bool changed = false;
    {
        auto registry = co_await self->instances.write();
        // Looked up afresh, because the lock was free during the request and the instance may have
        // been deleted; the caller then gets the lookup's error.
        CO_TRY(auto* data, find_instance_data(*registry, id));
        const bool before = shows_update(*data);
        data->*flag = value;
        data->pack_checked_at = std::chrono::steady_clock::now();
        // The badge joins both flags, so setting one while the other is already true announces
        // nothing.
        changed = shows_update(*data) != before;
    }
    if (changed) self.app->invalidate(keys::kGetInstanceDetails, Json(id.value));
    co_return ok();
}

}  // namespace

rt::Task<Result<void>> check_curseforge_modpack_updates(InstanceManagerRef self, InstanceId id,
                                                  std::optional<std::chrono::steady_clock::duration> unless_within) {
    CurseforgeModpack pack;
    {
        // A write lock although the pack is only read, because claim_check stamps the entry.
        auto registry = co_await self->instances.write();
        CO_TRY(auto* data, find_instance_data(*registry, id));
        const auto* cf = data->config.modpack ? data->config.modpack->modpack.get_if<ModpackKind::Curseforge>() : nullptr;
        if (!cf) co_return Error::msg("Instance is not a curseforge modpack");
        // A recent check is a success, and the stored flag stays as it is.
        if (!claim_check(*data, unless_within)) co_return ok();
        pack = *cf;
    }
    auto platforms = self.app->modplatforms_manager(self.app);
    // A failed request returns here with the flag untouched, but the stamp from claim_check stays,
    // so a failure also holds off checks that give a window.
    CO_TRY(auto files, co_await platforms->curseforge_file_ids(self.app, pack.project_id));
    // An empty list offers nothing to update to.
    const bool update = !files.empty() && files.front() != pack.file_id;
    co_return co_await store_flag(self, id, &InstanceData::curseforge_update, update);
}

rt::Task<Result<void>> check_modrinth_modpack_updates(InstanceManagerRef self, InstanceId id,
                                                  std::optional<std::chrono::steady_clock::duration> unless_within) {
    ModrinthModpack pack;
    {
        auto registry = co_await self->instances.write();
        CO_TRY(auto* data, find_instance_data(*registry, id));
        const auto* mr = data->config.modpack ? data->config.modpack->modpack.get_if<ModpackKind::Modrinth>() : nullptr;
        if (!mr) co_return Error::msg("Instance is not a modrinth modpack");
        if (!claim_check(*data, unless_within)) co_return ok();
        pack = *mr;
    }
    auto platforms = self.app->modplatforms_manager(self.app);
    CO_TRY(auto versions, co_await platforms->modrinth_version_ids(self.app, pack.project_id));
    // The same rule as for Curseforge: an empty list means no update, and otherwise any first id
    // other than the installed one is an update.
    const bool update = !versions.empty() && versions.front() != pack.version_id;
    co_return co_await store_flag(self, id, &InstanceData::modrinth_update, update);
}

rt::Task<void> recheck_modpack_update(InstanceManagerRef self, InstanceId id, ModpackKind platform,
                                      std::optional<std::chrono::steady_clock::duration> unless_within) {
    // An instance whose pack is not on `platform` makes the chosen check fail before it sends a
    // request, and that error is dropped like the others.
    auto checking = platform == ModpackKind::Curseforge ? check_curseforge_modpack_updates(self, id, unless_within)
                                                        : check_modrinth_modpack_updates(self, id, unless_within);
    (void)co_await std::move(checking);
}

rt::Task<void> modpack_changed(InstanceManagerRef self, InstanceId id) {
    std::optional<ModpackKind> platform;
    bool was_shown = false;
    {
        auto registry = co_await self->instances.write();
        auto found = find_instance_data(*registry, id);
        if (!found.ok()) co_return;
        InstanceData& data = **found;
        // Read before the flags are cleared, since afterwards the badge can no longer be told.
        was_shown = shows_update(data);
        data.curseforge_update.reset();
        data.modrinth_update.reset();
        // Without its stamp the new pack is not held back by a check made for the old one.
        data.pack_checked_at.reset();
        if (data.config.modpack) platform = data.config.modpack->modpack.kind();
    }
    if (was_shown) self.app->invalidate(keys::kGetInstanceDetails, Json(id.value));
    // Detached: one platform request, bounded by the web client's limits; it
    // finds the instance gone when it was deleted meanwhile.
    if (platform) rt::spawn(recheck_modpack_update(self, id, *platform), "modpack update check");
}

}  // namespace tarnel::instance
