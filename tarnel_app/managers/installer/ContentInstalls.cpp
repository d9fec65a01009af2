/*
 * Routes an install request to the CurseForge or Modrinth code by the kind of source it holds.
 * Both functions hand the chosen installer's result straight back, errors included.
 */
#include "tarnel_app/managers/installer/ContentInstalls.hpp"

#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/installer/ModUpdates.hpp"
#include "tarnel_app/managers/installer/PlatformInstallers.hpp"

namespace tarnel::installer {

using instance::InstanceManager;

rt::Task<Result<domain::VisualTaskId>> install_mod(ManagerRef<InstanceManager> self, domain::InstanceId id,
                                                   ModSource source, bool install_deps,
                                                   std::optional<std::string> replaces_mod) {
    if (const auto* cf = source.get_if<ModSourceKind::Curseforge>()) {
        // The installer takes signed 32-bit ids. 2147483647 passes; 2147483648 would turn negative
        // in the cast below, so it is refused here.
        if (cf->project_id > 0x7fffffffu || cf->file_id > 0x7fffffffu)
            co_return Error::msg("out of range integral type conversion attempted");
        auto installing = install_curseforge_mod(std::move(self), id, static_cast<std::int32_t>(cf->project_id),
                                                 static_cast<std::int32_t>(cf->file_id), install_deps,
                                                 std::move(replaces_mod));
        co_return co_await std::move(installing);
    }
    // Reached when the source is not CurseForge, which leaves Modrinth. The strings can be moved
    // out because `source` is this call's own copy.
    auto& mr = source.get<ModSourceKind::Modrinth>();
    auto installing = install_modrinth_mod(std::move(self), id, std::move(mr.project_id), std::move(mr.version_id),
                                           install_deps, std::move(replaces_mod));
    co_return co_await std::move(installing);
}

rt::Task<Result<domain::VisualTaskId>> install_latest_mod(ManagerRef<InstanceManager> self, domain::InstanceId id,
                                                          LatestModSource source) {
    if (const auto* project = source.get_if<ModSourceKind::Curseforge>()) {
        // The id goes on unsigned and unchecked, as `install_latest_curseforge_mod` does the range
        // check itself.
        auto installing = install_latest_curseforge_mod(std::move(self), id, *project);
        co_return co_await std::move(installing);
    }
    auto installing = install_latest_modrinth_mod(std::move(self), id, std::move(source.get<ModSourceKind::Modrinth>()));
    co_return co_await std::move(installing);
}

}  // namespace tarnel::installer
