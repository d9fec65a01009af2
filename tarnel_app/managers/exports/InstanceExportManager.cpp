#include "tarnel_app/managers/exports/InstanceExportManager.hpp"

#include <algorithm>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/exports/Archives.hpp"
#include "tarnel_app/managers/exports/ExportJob.hpp"
#include "tarnel_app/managers/exports/InstallManager.hpp"
#include "tarnel_app/managers/exports/ShareInstance.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::exports {

namespace fs = std::filesystem;

InstanceExportManager::InstanceExportManager()
    : refresh_cache([](AppHandle app, InstanceId id) -> rt::Task<Result<void>> {
          auto cache = app->meta_cache_manager(app);
          auto waiting =
              cache->override_caching_and_wait(app, metadata::CacheEntityId::instance(id.value), true, true);
          co_return co_await std::move(waiting);
      }),
      share_completions(std::make_unique<ShareCompletions>()) {}

InstanceExportManager::~InstanceExportManager() = default;

Result<void> check_save_path(const fs::path& runtime_root, const fs::path& save_path) {
    TRY(rt_path::absolute_path_from_ui(save_path.native(), "save_path"));
    const fs::path name = save_path.filename();
    if (name.empty() || name == "." || name == "..")
        return Error::msg("the export destination has no file name: " + save_path.string());
    // Both sides with their links resolved, so that no spelling of the path reaches into the runtime folder.
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(runtime_root, ec);
    if (ec) return rt_path::io_error(ec, "failed to resolve " + runtime_root.string());
    const fs::path target = fs::weakly_canonical(save_path.parent_path(), ec) / name;
    if (ec) return rt_path::io_error(ec, "failed to resolve " + save_path.string());
    const auto [mismatch, _] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    if (mismatch == root.end())
        return Error::msg("an export cannot be saved inside the launcher's runtime folder: " + save_path.string());
    return check_destination(save_path);
}

rt::Task<Result<VisualTaskId>> export_instance(ExportManagerRef self, InstanceId id, ExportTarget target,
                                               std::filesystem::path save_path, AddonBundling bundling,
                                               ExportEntry filter, std::string version) {
    const AppHandle app = self.app;
    auto checking = [root = app->runtime_path, save_path] { return check_save_path(root, save_path); };
    CO_TRY_VOID(co_await rt::spawn_blocking(std::move(checking)));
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

void install_manager(const AppHandle& app) { app->install(std::make_shared<InstanceExportManager>()); }

rt::Task<Result<VisualTaskId>> export_requested(ExportManagerRef self, ExportRequest request) {
    const auto bundling =
        request.self_contained_addons_bundling ? AddonBundling::SelfContained : AddonBundling::Reference;
    CO_TRY(auto save_path, rt_path::absolute_path_from_ui(request.save_path, "save_path"));
    auto exporting = export_instance(std::move(self), request.instance_id, request.target, std::move(save_path), bundling,
                                     std::move(request.filter), std::move(request.version));
    co_return co_await std::move(exporting);
}

}  // namespace tarnel::exports
