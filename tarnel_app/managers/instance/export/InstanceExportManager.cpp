#include "tarnel_app/managers/instance/export/InstanceExportManager.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/export/Archives.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"

namespace tarnel::instance::exports {

InstanceExportManager::InstanceExportManager()
    : refresh_cache([](AppHandle app, InstanceId id) -> rt::Task<Result<void>> {
          auto cache = app->meta_cache_manager(app);
          auto waiting =
              cache->override_caching_and_wait(app, metadata::CacheEntityId::instance(id.value), true, true);
          co_return co_await std::move(waiting);
      }) {}

rt::Task<Result<VisualTaskId>> export_instance(ExportManagerRef self, InstanceId id, ExportTarget target,
                                               std::filesystem::path save_path, AddonBundling bundling,
                                               ExportEntry filter, std::string version) {
    const AppHandle app = self.app;
    std::optional<rt::Task<Result<VisualTaskId>>> starting;
    switch (target) {
        case ExportTarget::Curseforge:
            starting.emplace(export_curseforge(app, id, std::move(save_path), bundling, std::move(filter),
                                               std::move(version)));
            break;
        case ExportTarget::Modrinth:
            starting.emplace(
                export_modrinth(app, id, std::move(save_path), bundling, std::move(filter), std::move(version)));
            break;
        case ExportTarget::Vexlar:
            starting.emplace(export_vexlar(app, id, std::move(save_path), bundling, std::move(filter), std::nullopt));
            break;
    }
    if (!starting) co_return Error::msg("unknown export target");
    co_return co_await std::move(*starting);
}

}  // namespace tarnel::instance::exports
