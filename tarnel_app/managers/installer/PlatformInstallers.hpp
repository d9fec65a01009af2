#pragma once
// The CurseForge and Modrinth resource installers and the install entry points.
// A file goes into the content folder of its kind under the platform's file
// name, which must be a plain file name; required dependencies get the file
// that suits the instance's game version and mod loaders.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tarnel_app/managers/installer/ResourceInstaller.hpp"
#include "tarnel_platforms/curseforge/Records.hpp"
#include "tarnel_platforms/modrinth/Project.hpp"
#include "tarnel_platforms/modrinth/Version.hpp"

namespace tarnel::installer {

class CurseforgeModInstaller final : public ResourceInstaller {
public:
    // The file and its project from the platform, file first.
    static rt::Task<Result<std::unique_ptr<CurseforgeModInstaller>>> create(AppHandle app, std::int32_t project_id,
                                                                            std::int32_t file_id);
    static Result<std::unique_ptr<CurseforgeModInstaller>> from_file(platforms::curseforge::File file,
                                                                     const platforms::curseforge::Mod& project);

    std::string id() const override;
    rt::Task<Result<std::optional<net::Downloadable>>> downloadable(std::filesystem::path instance_dir) override;
    std::filesystem::path get_install_path(const std::filesystem::path& instance_dir) const override;
    rt::Task<Result<void>> post_process(std::filesystem::path instance_dir) override;
    std::vector<DependencyThunk> dependencies(AppHandle app, domain::InstanceId id, const instance::Instance& instance,
                                              platforms::ModChannel channel) const override;
    rt::Task<Result<bool>> is_already_installed(AppHandle app, domain::InstanceId id) override;
    std::string display_name() const override { return file_.display_name; }

private:
    CurseforgeModInstaller(platforms::curseforge::File file, std::string url, platforms::curseforge::ClassId cls)
        : file_(std::move(file)), url_(std::move(url)), class_(cls) {}
    platforms::curseforge::File file_;
    std::string url_;
    platforms::curseforge::ClassId class_;
};

class ModrinthModInstaller final : public ResourceInstaller {
public:
    // The version and its project from the platform, asked together.
    static rt::Task<Result<std::unique_ptr<ModrinthModInstaller>>> create(AppHandle app, std::string project_id,
                                                                          std::string version_id);
    // The single file, else the last primary file, else the first.
    static Result<std::unique_ptr<ModrinthModInstaller>> from_version(platforms::modrinth::Version version,
                                                                      platforms::modrinth::Project project);

    std::string id() const override;
    rt::Task<Result<std::optional<net::Downloadable>>> downloadable(std::filesystem::path instance_dir) override;
    std::filesystem::path get_install_path(const std::filesystem::path& instance_dir) const override;
    rt::Task<Result<void>> post_process(std::filesystem::path) override;
    std::vector<DependencyThunk> dependencies(AppHandle app, domain::InstanceId id, const instance::Instance& instance,
                                              platforms::ModChannel channel) const override;
    rt::Task<Result<bool>> is_already_installed(AppHandle app, domain::InstanceId id) override;
    std::string display_name() const override { return version_.name; }

private:
    ModrinthModInstaller(platforms::modrinth::Version version, platforms::modrinth::VersionFile file,
                         platforms::modrinth::Project project)
        : version_(std::move(version)), file_(std::move(file)), project_(std::move(project)) {}
    platforms::modrinth::Version version_;
    platforms::modrinth::VersionFile file_;
    platforms::modrinth::Project project_;
};

// "Modpack is locked" on a locked pack; then the installer and its run.
rt::Task<Result<domain::VisualTaskId>> install_curseforge_mod(ManagerRef<instance::InstanceManager> self, domain::InstanceId id,
                                                              std::int32_t project_id, std::int32_t file_id,
                                                              bool install_deps,
                                                              std::optional<std::string> replaces_mod);
rt::Task<Result<domain::VisualTaskId>> install_modrinth_mod(ManagerRef<instance::InstanceManager> self, domain::InstanceId id,
                                                            std::string project_id, std::string version_id,
                                                            bool install_deps, std::optional<std::string> replaces_mod);

}  // namespace tarnel::installer
