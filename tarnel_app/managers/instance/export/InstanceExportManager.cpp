#include "tarnel_app/managers/instance/export/InstanceExportManager.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/export/Archives.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"

namespace tarnel::instance::exports {

InstanceExportManager::InstanceExportManager()
    : refresh_cache([](AppHandle app, InstanceId id) -> rt::Task<Result<void>> {
          auto cache = app->meta_cache_manager(app);
          co_return co_await cache->override_caching_and_wait(app, metadata::CacheEntityId::instance(id.value), true,
                                                              true);
      }) {}

rt::Task<Result<VisualTaskId>> export_instance(ExportManagerRef self, InstanceId id, ExportTarget target,
                                               std::filesystem::path save_path, AddonBundling bundling,
                                               ExportEntry filter, std::string version) {
    const AppHandle app = self.app;
    switch (target) {
        case ExportTarget::Curseforge:
            co_return co_await export_curseforge(app, id, std::move(save_path), bundling, std::move(filter),
                                                 std::move(version));
        case ExportTarget::Modrinth:
            co_return co_await export_modrinth(app, id, std::move(save_path), bundling, std::move(filter),
                                               std::move(version));
        case ExportTarget::Vexlar:
            co_return co_await export_vexlar(app, id, std::move(save_path), bundling, std::move(filter), std::nullopt);
    }
    co_return Error::msg("unknown export target");
}

}  // namespace tarnel::instance::exports
