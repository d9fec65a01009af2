#include "tarnel_app/managers/instance/InstanceDetails.hpp"

#include "tarnel_app/domain/Rollback.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_app/managers/java/SystemJavaProfile.hpp"
#include "tarnel_app/managers/minecraft/MinecraftManager.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel::instance {
namespace {

namespace fs = std::filesystem;
using domain::GameVersionKind;
using domain::LaunchStateKind;

// Announces the details of `id` again once the manifest that `arrived`
// waits for is kept: a job of the service, which its stop ends. It holds no
// handle of the shared state while it waits.
rt::Task<void> announce_when_kept(std::weak_ptr<AppInner> weak, std::shared_ptr<DetailsAwaitingManifest> awaiting,
                                  InstanceId id, rt::RunningJobs::Ticket job, rt::Task<bool> arrived) {
    auto stopped = job.token().cancelled();
    auto racing = rt::race(std::move(arrived), std::move(stopped));
    auto outcome = co_await std::move(racing);
    awaiting->lock()->erase(id);
    const bool kept = outcome.index() == 0 && std::get<0>(outcome);
    if (auto app = weak.lock(); app && kept) app->invalidate(keys::kGetInstanceDetails, Json(id.value));
}

// The stored name of the system profile the manifest gives the release; none
// when the manifest is not at hand within the keeper's patience, lacks the
// release or names no known profile. A manifest still on its way fills the
// profile in later: the details of `id` are announced again once it is kept
// (one wait per instance).
rt::Task<std::optional<std::string>> required_java_profile(InstanceManagerRef self, InstanceId id,
                                                           std::string version) {
    const AppHandle app = self.app;
    auto asking = minecraft::get_minecraft_manifest_briefly(app->minecraft_manager(app));
    auto brief = co_await std::move(asking);
    if (!brief.manifest) {
        if (brief.arrived && self->details_awaiting_manifest->lock()->insert(id).second) {
            app->jobs().spawn("details awaiting the version manifest", [&](rt::RunningJobs::Ticket job) {
                return announce_when_kept(app, self->details_awaiting_manifest, id, std::move(job),
                                          std::move(*brief.arrived));
            });
        }
        co_return std::nullopt;
    }
    for (const auto& v : brief.manifest->versions) {
        if (v.id != version) continue;
        if (!v.javaProfile) co_return std::nullopt;
        auto profile = java::system_profile_from_component(v.javaProfile->as_str());
        if (!profile.ok()) co_return std::nullopt;
        co_return java::to_string(*profile);
    }
    co_return std::nullopt;
}

struct PackTarget {
    fs::path instance_dir;
    packinfo::PackVersionFile file;
};

// What a pack change finds in `.setup`: kept (a change refuses an unfinished
// setup before), or replaced (a reinstall begins the setup anew).
enum class EarlierSetup { Kept, Replaced };

// Writes `.setup/change-pack-version.json` and starts the preparation, which
// takes a lease of its own once `change` is released; the preparation applies
// the pack, so it is the commit point of the change.
rt::Task<Result<domain::VisualTaskId>> pack_steps(InstanceManagerRef self, InstanceId id, PackTarget target,
                                                  InstanceLeases::Lease change, EarlierSetup earlier,
                                                  domain::Rollback& rollback) {
    const fs::path setup = target.instance_dir / ".setup";
    auto making = [&rollback, setup, earlier]() -> Result<void> {
        if (earlier == EarlierSetup::Replaced) TRY(domain::set_aside(rollback, setup));
        return domain::make_folder(rollback, setup);
    };
    CO_TRY_VOID(co_await rt::spawn_blocking(std::move(making)));
    auto writing = domain::replace_file(rollback, setup / packinfo::kPackVersionFileName, serde::to_string(target.file));
    CO_TRY_VOID(co_await std::move(writing));
    change.release();
    auto preparing = prepare_after_change(self, id);
    co_return co_await std::move(preparing);
}

// The pack's change and its preparation, or nothing of it (domain/Rollback.hpp).
rt::Task<Result<domain::VisualTaskId>> write_and_prepare(InstanceManagerRef self, InstanceId id, PackTarget target,
                                                         InstanceLeases::Lease change, EarlierSetup earlier) {
    domain::Rollback rollback(self.app->runtime_path, "changing the pack version of instance " + std::to_string(id.value));
    auto stepping = pack_steps(self, id, std::move(target), std::move(change), earlier, rollback);
    auto prepared = co_await std::move(stepping);
    auto settling = rollback.settle(std::move(prepared));
    co_return co_await std::move(settling);
}

// The preparation's refusals, made before a setup marker is written: only an
// inactive instance can take a new pack version.
Result<void> check_can_prepare(const InstanceData& data) {
    switch (data.state.kind()) {
        case LaunchStateKind::Inactive: return ok();
        case LaunchStateKind::Queued:
        case LaunchStateKind::Preparing: return Error::msg("cannot prepare an instance that is already being prepared");
        case LaunchStateKind::Running: return Error::msg("cannot prepare an instance that is already running");
        case LaunchStateKind::Deleting: return Error::msg("cannot prepare an instance that is being deleted");
    }
    return ok();
}

Result<void> check_inactive(const InstanceData& data) {
    if (data.state.kind() != LaunchStateKind::Inactive)
        return Error::msg("Cannot reinstall while the instance is launching, queued, running, or being deleted");
    return ok();
}

// The change lease of a pack change, then the folder it keeps in place.
rt::Task<Result<std::pair<InstanceLeases::Lease, fs::path>>> begin_pack_change(InstanceManagerRef self, InstanceId id) {
    auto changing = change_instance(self, id, InstanceChange::Pack);
    CO_TRY(auto held, co_await std::move(changing));
    co_return std::pair(std::move(held.lease), std::move(held.folder));
}

}  // namespace

packinfo::PackVersionFile pack_version_file_of(const domain::Modpack& pack) {
    if (const auto* cf = pack.get_if<domain::ModpackKind::Curseforge>())
        return packinfo::PackVersionFile{serde::kind<packinfo::PackVersionPlatform::Curseforge>,
                                         packinfo::PackVersionCurseforge{cf->project_id, cf->file_id}};
    const auto& mr = pack.get<domain::ModpackKind::Modrinth>();
    return packinfo::PackVersionFile{serde::kind<packinfo::PackVersionPlatform::Modrinth>,
                                     packinfo::PackVersionModrinth{mr.project_id, mr.version_id}};
}

rt::Task<Result<InstanceDetails>> instance_details(InstanceManagerRef self, InstanceId id) {
    InstanceDetails out;
    {
        auto guard = co_await self->instances.read();
        CO_TRY(auto* data, find_instance_data(*guard, id));
        const auto& config = data->config;
        const auto& game = config.game_configuration;
        // The members of the configuration and of its game part by name; the version as its text.
        serde::assign_members(out, config);
        serde::assign_members(out, game, [](serde::Into<std::string>, const domain::GameVersion& v) {
            if (const auto* standard = v.get_if<GameVersionKind::Standard>()) return standard->release;
            return v.get<GameVersionKind::Custom>();
        });
        if (game.version)
            if (const auto* standard = game.version->get_if<GameVersionKind::Standard>())
                out.modloaders.assign(standard->modloaders.begin(), standard->modloaders.end());
        out.id = id;
        out.favorite = data->favorite;
        out.state = data->state;
        if (config.icon) out.icon_revision = data->icon_revision;
        out.has_pack_update = data->curseforge_update.value_or(false) || data->modrinth_update.value_or(false);
    }
    // The manifest may come from the network: never under the list's lock.
    if (out.version) {
        std::string version = *out.version;
        auto profile = required_java_profile(self, id, std::move(version));
        out.required_java_profile = co_await std::move(profile);
    }
    co_return out;
}

rt::Task<Result<domain::VisualTaskId>> change_modpack(InstanceManagerRef self, InstanceId id,
                                                      domain::Modpack target) {
    PackTarget pack;
    {
        auto guard = co_await self->instances.read();
        CO_TRY(auto* entry, find_instance(*guard, id));
        CO_TRY(auto* data, find_instance_data(*guard, id));
        if (!data->config.modpack) co_return Error::msg("Instance does not have an associated modpack");
        pack.instance_dir = instance_folder(self, *entry);
        // An unfinished setup is named first, whatever the preparation it belongs to is doing.
        std::error_code ec;
        if (fs::exists(fs::symlink_status(pack.instance_dir / ".setup", ec)))
            co_return Error::msg(
                "Instance has not completed the setup phase, attempting to change the modpack may irreparably damage it.");
        // Refused here, before `.setup` is written, rather than by the preparation after it.
        CO_TRY_VOID(check_can_prepare(*data));
    }
    pack.file = pack_version_file_of(target);
    auto beginning = begin_pack_change(self, id);
    CO_TRY(auto changing, co_await std::move(beginning));
    pack.instance_dir = std::move(changing.second);
    auto writing = write_and_prepare(self, id, std::move(pack), std::move(changing.first), EarlierSetup::Kept);
    co_return co_await std::move(writing);
}

rt::Task<Result<domain::VisualTaskId>> reinstall_modpack(InstanceManagerRef self, InstanceId id) {
    PackTarget pack;
    {
        auto guard = co_await self->instances.read();
        CO_TRY(auto* data, find_instance_data(*guard, id));
        if (!data->config.modpack) co_return Error::msg("Instance does not have an associated modpack to reinstall");
        pack.file = pack_version_file_of(data->config.modpack->modpack);
        CO_TRY_VOID(check_inactive(*data));
    }
    auto beginning = begin_pack_change(self, id);
    CO_TRY(auto changing, co_await std::move(beginning));
    pack.instance_dir = std::move(changing.second);
    auto writing = write_and_prepare(self, id, std::move(pack), std::move(changing.first), EarlierSetup::Replaced);
    co_return co_await std::move(writing);
}

rt::Task<Result<std::optional<InstanceDetails>>> instance_details(InstanceManagerRef self,
                                                                  std::optional<InstanceId> id) {
    if (!id) co_return std::optional<InstanceDetails>{};
    CO_TRY(auto details, co_await instance_details(std::move(self), *id));
    co_return std::optional<InstanceDetails>(std::move(details));
}

}  // namespace tarnel::instance
