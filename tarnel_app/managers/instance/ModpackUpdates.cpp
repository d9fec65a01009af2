#include "tarnel_app/managers/instance/InstanceOperations.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"

namespace tarnel::instance {

using domain::CurseforgeModpack;
using domain::ModpackKind;
using domain::ModrinthModpack;

rt::Task<Result<void>> check_curseforge_modpack_updates(InstanceManagerRef self, InstanceId id) {
    CurseforgeModpack pack;
    {
        auto registry = co_await self->instances.read();
        CO_TRY(auto* data, find_instance_data(*registry, id));
        const auto* cf = data->config.modpack ? data->config.modpack->modpack.get_if<ModpackKind::Curseforge>() : nullptr;
        if (!cf) co_return Error::msg("Instance is not a curseforge modpack");
        pack = *cf;
    }
    auto platforms = self.app->modplatforms_manager(self.app);
    CO_TRY(auto files, co_await platforms->curseforge_file_ids(self.app, pack.project_id));
    // An empty list offers nothing to update to.
    const bool update = !files.empty() && files.front() != pack.file_id;
    auto registry = co_await self->instances.write();
    CO_TRY(auto* data, find_instance_data(*registry, id));
    data->curseforge_update = update;
    co_return ok();
}

rt::Task<Result<void>> check_modrinth_modpack_updates(InstanceManagerRef self, InstanceId id) {
    ModrinthModpack pack;
    {
        auto registry = co_await self->instances.read();
        CO_TRY(auto* data, find_instance_data(*registry, id));
        const auto* mr = data->config.modpack ? data->config.modpack->modpack.get_if<ModpackKind::Modrinth>() : nullptr;
        if (!mr) co_return Error::msg("Instance is not a modrinth modpack");
        pack = *mr;
    }
    auto platforms = self.app->modplatforms_manager(self.app);
    CO_TRY(auto versions, co_await platforms->modrinth_version_ids(self.app, pack.project_id));
    const bool update = !versions.empty() && versions.front() != pack.version_id;
    auto registry = co_await self->instances.write();
    CO_TRY(auto* data, find_instance_data(*registry, id));
    data->modrinth_update = update;
    co_return ok();
}

}  // namespace tarnel::instance
