/*
 * Turns a file chosen on CurseForge or Modrinth into a resource installer and hands it to
 * install_resource, which runs the install. The factories fetch the file and its project, settle
 * which file to download and check its name; the finished installer then answers from those stored
 * records where the file goes, how to download it and what must happen afterwards. Dependencies
 * come back as thunks that query the content cache and the platform when called, and each yields
 * either an installer or a null pointer for content the instance already has. The two platforms
 * share the cache lookup, the name check and the candidate choice.
 */
#include "tarnel_app/managers/installer/PlatformInstallers.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstalledContent.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/modpack/CurseforgePack.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/CurseForge.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/Modrinth.hpp"
#include "tarnel_compression/Decompress.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"

namespace tarnel::installer {

using domain::InstanceId;
using instance::Instance;
using instance::InstanceId;
using instance::InstanceManager;
using instance::is_plain_file_name;

namespace fs = std::filesystem;
namespace cf = platforms::curseforge;
namespace mr = platforms::modrinth;
namespace mfc = repos::db::mod_file_cache;
namespace mm = repos::db::mod_metadata;

namespace {

// The name is later joined onto a content folder, so one with a directory part could place the
// file elsewhere. from_file and from_version both call this before constructing an installer,
// which lets get_install_path join the name without a check of its own.
Result<void> check_file_name(const std::string& name) {
    if (!is_plain_file_name(name)) return Error::msg("the platform's file name is not a plain file name: " + name);
    return ok();
}

// Any class without a case of its own, not just Mods, lands in "mods".
fs::path curseforge_folder(cf::ClassId cls) {
    switch (cls.number()) {
        case cf::ClassId::ResourcePacks: return "resourcepacks";
        case cf::ClassId::Worlds: return "saves";
        case cf::ClassId::Shaders: return "shaderpacks";
        case cf::ClassId::Datapacks: return "datapacks";
        default: return "mods";
    }
}

fs::path modrinth_folder(mr::ProjectType type) {
    switch (type) {
        case mr::ProjectType::Shader: return "shaderpacks";
        case mr::ProjectType::ResourcePack: return "resourcepacks";
        case mr::ProjectType::DataPack: return "datapacks";
        default: return "mods";
    }
}

// Any release type other than Beta or Alpha counts as Stable, so a file with an unexpected type
// still takes part in the candidate choice.
platforms::ModChannel curseforge_channel(cf::FileReleaseType t) {
    if (t == cf::FileReleaseType::Beta) return platforms::ModChannel::Beta;
    if (t == cf::FileReleaseType::Alpha) return platforms::ModChannel::Alpha;
    return platforms::ModChannel::Stable;
}

platforms::ModChannel modrinth_channel(mr::VersionType t) {
    if (t == mr::VersionType::Alpha) return platforms::ModChannel::Alpha;
    if (t == mr::VersionType::Beta) return platforms::ModChannel::Beta;
    return platforms::ModChannel::Stable;
}

// Matches on instance and file name alone, not on platform or project: a file of the same name
// from elsewhere also counts as installed. The name is taken by value because the coroutine may
// still need it after the caller's expression has ended. A failed query is returned as an error,
// not as "not installed".
rt::Task<Result<bool>> has_row(AppHandle app, InstanceId id, std::string filename) {
    auto query = app->db_client->mod_file_cache().find_unique(mfc::instance_id_filename.equals(id.value, filename));
    auto row = co_await query.exec();
    CO_TRY(auto found, std::move(row));
    co_return found.has_value();
}

}  // namespace

// CurseForge

Result<std::unique_ptr<CurseforgeModInstaller>> CurseforgeModInstaller::from_file(cf::File file, const cf::Mod& project) {
    // CurseForge leaves the download URL out for files whose author does not allow third-party
    // downloads, so this is an expected outcome for some projects and ends the install before
    // anything is written.
    if (!file.download_url) return Error::msg("mod cannot be downloaded without privileged api key");
    if (auto r = check_file_name(file.file_name); !r.ok()) return std::move(r).error();
    // Copied out before the file record is moved. Reading the URL in the same call that moves the
    // record would depend on the order in which the arguments are evaluated.
    std::string url = *file.download_url;
    // A project without a class is treated as a mod, which decides both its folder and that
    // nothing is unpacked.
    return std::unique_ptr<CurseforgeModInstaller>(
        new CurseforgeModInstaller(std::move(file), std::move(url), project.class_id.value_or(cf::ClassId::Mods)));
}

rt::Task<Result<std::unique_ptr<CurseforgeModInstaller>>> CurseforgeModInstaller::create(AppHandle app,
                                                                                         std::int32_t project_id,
                                                                                         std::int32_t file_id) {
    auto platforms = app->modplatforms_manager(app);
    CO_TRY(auto client, platforms->curseforge_client());
    modplatforms::curseforge::ModFileParameters file_query;
    file_query.mod_id = project_id;
    file_query.file_id = file_id;
    modplatforms::curseforge::ModParameters project_query;
    project_query.mod_id = project_id;
    // The requests run one after the other, so a file that cannot be fetched is reported without
    // asking for the project. The project is needed for its class.
    CO_TRY(auto file, co_await client.get().get_mod_file(file_query));
    CO_TRY(auto project, co_await client.get().get_mod(project_query));
    co_return from_file(std::move(file.data), project.data);
}

// The install run keeps these ids in a set and skips a resource whose id is already there, which
// ends dependency cycles. Project 12 with file 345 gives "curseforge:12:345"; another file of
// project 12 has a different id and is not skipped.
std::string CurseforgeModInstaller::id() const {
    return "curseforge:" + std::to_string(file_.mod_id) + ":" + std::to_string(file_.id);
}

// The download target, the archive unpacked by post_process and the comparison with a replaced
// file all use this path, so they must keep agreeing. A resource pack "a.zip" goes to
// instance/resourcepacks/a.zip below the instance's folder.
fs::path CurseforgeModInstaller::get_install_path(const fs::path& instance_dir) const {
    return instance_dir / "instance" / curseforge_folder(class_) / file_.file_name;
}

rt::Task<Result<std::optional<net::Downloadable>>> CurseforgeModInstaller::downloadable(fs::path instance_dir) {
    net::Downloadable file(url_, get_install_path(instance_dir));
    // The first hash decides the kind; an empty value checks nothing.
    if (!file_.hashes.empty() && !file_.hashes.front().value.empty()) {
        const auto& h = file_.hashes.front();
        // Every algorithm other than Sha1 is taken as MD5, the other kind CurseForge publishes.
        file.checksum = h.algo == cf::HashAlgo::Sha1 ? net::Checksum::sha1(h.value) : net::Checksum::md5(h.value);
    }
    file.size = file_.file_length;
    co_return std::optional<net::Downloadable>(std::move(file));
}

// A world arrives as an archive and has to become a folder under "saves"; other classes are used
// as downloaded. The run calls this after the download and before it gives up its claim on the
// target, so another run waiting for the same file does not go on until the unpacking has ended.
rt::Task<Result<void>> CurseforgeModInstaller::post_process(fs::path instance_dir) {
    if (class_ != cf::ClassId::Worlds) co_return ok();
    const fs::path archive = get_install_path(instance_dir);
    if (!archive.has_parent_path()) co_return Error::msg("Can't find instance path parent folder");
    fs::path folder = archive.parent_path();
    // Unpacking comes before the removal, so a failed extraction returns its error with the
    // archive not yet removed. A failed removal fails the install as well.
    CO_TRY_VOID(co_await compression::decompress(archive, std::move(folder)));
    CO_TRY_VOID(rt_path::remove_entry(archive));
    co_return ok();
}

rt::Task<Result<bool>> CurseforgeModInstaller::is_already_installed(AppHandle app, InstanceId id) {
    return has_row(std::move(app), id, file_.file_name);
}

// Builds the thunks without any request; the work happens when the run calls them in turn. Each
// one captures values, not this installer or the instance record. The captures live in the lambda
// object rather than in the coroutine's frame, so a thunk has to stay alive until the task it
// returned has finished.
std::vector<DependencyThunk> CurseforgeModInstaller::dependencies(AppHandle app, InstanceId id,
                                                                  const Instance& instance,
                                                                  platforms::ModChannel channel) const {
    std::vector<DependencyThunk> out;
    const auto version = instance_game_version(instance);
    for (const auto& dep : file_.dependencies) {
        // Optional, embedded, incompatible and other relations are left out; they neither install
        // anything nor block the install.
        if (dep.relation_type != cf::FileRelationType::RequiredDependency) continue;
        const std::int32_t mod_id = dep.mod_id;
        out.push_back([app, id, mod_id, version, channel]() -> rt::Task<Result<std::unique_ptr<ResourceInstaller>>> {
            // Looks for any file of the project in this instance, whatever its version. A
            // dependency that is present in an older version is therefore kept and not updated.
            auto presence = app->db_client->mod_file_cache().find_first(
                {mfc::instance_id.equals(id.value),
                 mfc::metadata.is({mm::curseforge.is({repos::db::curse_forge_mod_cache::project_id.equals(mod_id)})})});
            auto present = co_await presence.exec();
            // The null installer tells the run to skip this dependency. A failed query is not an
            // error here: it counts as not present, and resolution goes on with the platform.
            if (present.ok() && *present) co_return std::unique_ptr<ResourceInstaller>();
            auto platforms = app->modplatforms_manager(app);
            CO_TRY(auto client, platforms->curseforge_client());
            modplatforms::curseforge::ModFilesParameters files_query;
            // Just the project is set, without a filter for version or loader; the matching is
            // left to choose_candidate below.
            files_query.mod_id = mod_id;
            modplatforms::curseforge::ModParameters project_query;
            project_query.mod_id = mod_id;
            CO_TRY(auto files, co_await client.get().get_mod_files(std::move(files_query)));
            CO_TRY(auto project, co_await client.get().get_mod(project_query));
            // CurseForge lists mod loaders among the game versions, for example "1.20.1" next to
            // "Forge", so both accessors return the same list. They return references, which
            // avoids copying the lists for each candidate.
            const auto* chosen = choose_candidate(
                files.data, version, [](const cf::File& f) -> const auto& { return f.game_versions; },
                [](const cf::File& f) -> const auto& { return f.game_versions; },
                [](const cf::File& f) { return curseforge_channel(f.release_type); });
            (void)channel;
            if (!chosen) co_return Error::msg("no files found");
            // from_file takes its file by value, so the installer owns a copy and does not depend
            // on the list, which goes away with this coroutine.
            CO_TRY(auto installer, CurseforgeModInstaller::from_file(*chosen, project.data));
            co_return std::unique_ptr<ResourceInstaller>(std::move(installer));
        });
    }
    return out;
}

// Modrinth

Result<std::unique_ptr<ModrinthModInstaller>> ModrinthModInstaller::from_version(mr::Version version,
                                                                                 mr::Project project) {
    // This check has to come first, since front() on an empty list is undefined.
    if (version.files.empty())
        return Error::msg("Modrinth project '" + version.project_id + "' version '" + version.id +
                          "' does not have a file");
    const mr::VersionFile* chosen = &version.files.front();
    // The loop does not stop at a match, so a later primary file overrides an earlier one. With
    // files A, B (primary) and C (primary), C is chosen; with no primary, A stays.
    if (version.files.size() > 1)
        for (const auto& f : version.files)
            if (f.primary) chosen = &f;
    if (auto r = check_file_name(chosen->filename); !r.ok()) return std::move(r).error();
    // The chosen pointer refers into version.files, so the file is copied before the version is
    // moved into the installer.
    mr::VersionFile file = *chosen;
    return std::unique_ptr<ModrinthModInstaller>(
        new ModrinthModInstaller(std::move(version), std::move(file), std::move(project)));
}

rt::Task<Result<std::unique_ptr<ModrinthModInstaller>>> ModrinthModInstaller::create(AppHandle app,
                                                                                     std::string project_id,
                                                                                     std::string version_id) {
    auto platforms = app->modplatforms_manager(app);
    CO_TRY(auto client, platforms->modrinth_client());
    mr::VersionID version_key{version_id};
    CO_TRY(auto version, co_await client.get().get_version(std::move(version_key)));
    mr::ProjectID project_key{project_id};
    CO_TRY(auto project, co_await client.get().get_project(std::move(project_key)));
    // from_version makes the same check, but this message carries the ids the caller asked with,
    // which can differ from those in the record, as Modrinth also accepts a slug for a project.
    if (version.files.empty())
        co_return Error::msg("Modrinth project '" + project_id + "' version '" + version_id + "' does not have a file");
    co_return from_version(std::move(version), std::move(project));
}

std::string ModrinthModInstaller::id() const { return "modrinth:" + version_.project_id + ":" + version_.id; }

fs::path ModrinthModInstaller::get_install_path(const fs::path& instance_dir) const {
    return instance_dir / "instance" / modrinth_folder(project_.project_type) / file_.filename;
}

rt::Task<Result<std::optional<net::Downloadable>>> ModrinthModInstaller::downloadable(fs::path instance_dir) {
    net::Downloadable file(file_.url, get_install_path(instance_dir));
    // Without a sha1 the checksum stays unset, instead of the download being compared with an
    // empty value.
    if (!file_.hashes.sha1.empty()) file.checksum = net::Checksum::sha1(file_.hashes.sha1);
    file.size = file_.size;
    co_return std::optional<net::Downloadable>(std::move(file));
}

// No unpacking takes place for Modrinth content: the downloaded file is already in its final form
// and place.
rt::Task<Result<void>> ModrinthModInstaller::post_process(fs::path) { co_return ok(); }

rt::Task<Result<bool>> ModrinthModInstaller::is_already_installed(AppHandle app, InstanceId id) {
    return has_row(std::move(app), id, file_.filename);
}

// Works like the CurseForge counterpart, with lazy thunks that own their captures, but a
// dependency here may also name an exact version.
std::vector<DependencyThunk> ModrinthModInstaller::dependencies(AppHandle app, InstanceId id, const Instance& instance,
                                                                platforms::ModChannel channel) const {
    std::vector<DependencyThunk> out;
    const auto version = instance_game_version(instance);
    for (const auto& dep : version_.dependencies) {
        // The project id is needed for the cache lookup and the project request, so a required
        // dependency that names no project is passed over, even if it carries a version id.
        if (dep.dependency_type != mr::DependencyType::Required || !dep.project_id) continue;
        const std::string project_id = *dep.project_id;
        const auto version_id = dep.version_id;
        out.push_back([app, id, project_id, version_id, version,
                       channel]() -> rt::Task<Result<std::unique_ptr<ResourceInstaller>>> {
            auto presence = app->db_client->mod_file_cache().find_first(
                {mfc::instance_id.equals(id.value),
                 mfc::metadata.is({mm::modrinth.is({repos::db::modrinth_mod_cache::project_id.equals(project_id)})})});
            auto present = co_await presence.exec();
            if (present.ok() && *present) co_return std::unique_ptr<ResourceInstaller>();
            auto platforms = app->modplatforms_manager(app);
            CO_TRY(auto client, platforms->modrinth_client());
            mr::ProjectID project_key{project_id};
            CO_TRY(auto project, co_await client.get().get_project(std::move(project_key)));
            (void)channel;
            // A pinned version is taken as it is, without comparing its game versions or loaders
            // with the instance. The list of versions is requested only when no version is pinned.
            if (version_id) {
                mr::VersionID version_key{*version_id};
                CO_TRY(auto exact, co_await client.get().get_version(std::move(version_key)));
                CO_TRY(auto installer, ModrinthModInstaller::from_version(std::move(exact), std::move(project)));
                co_return std::unique_ptr<ResourceInstaller>(std::move(installer));
            }
            mr::ProjectVersionsFilters filters;
            filters.project_id = project_id;
            CO_TRY(auto versions, co_await client.get().get_project_versions(std::move(filters)));
            // Modrinth keeps loaders in a list of their own, so here the two accessors differ.
            const auto* chosen = choose_candidate(
                versions, version, [](const mr::Version& v) -> const auto& { return v.game_versions; },
                [](const mr::Version& v) -> const auto& { return v.loaders; },
                [](const mr::Version& v) { return modrinth_channel(v.version_type); });
            // A required dependency without a fitting version is an error, not a skip: the run
            // stops resolving, fails and rolls back.
            if (!chosen) co_return Error::msg("no versions found");
            CO_TRY(auto installer, ModrinthModInstaller::from_version(*chosen, std::move(project)));
            co_return std::unique_ptr<ResourceInstaller>(std::move(installer));
        });
    }
    return out;
}

rt::Task<Result<domain::VisualTaskId>> install_curseforge_mod(ManagerRef<InstanceManager> self, InstanceId id,
                                                              std::int32_t project_id, std::int32_t file_id,
                                                              bool install_deps,
                                                              std::optional<std::string> replaces_mod) {
    // Checked before the platform is asked, so a locked modpack is refused without a network
    // request.
    CO_TRY_VOID(co_await ensure_modpack_not_locked(self, id));
    CO_TRY(auto installer, co_await CurseforgeModInstaller::create(self.app, project_id, file_id));
    // The task id comes back once the dependencies are resolved and the downloads are started, not
    // when they are done. Later failures show up in the visual task, not in this result.
    co_return co_await install_resource(self, id, std::move(installer), install_deps, std::move(replaces_mod));
}

rt::Task<Result<domain::VisualTaskId>> install_modrinth_mod(ManagerRef<InstanceManager> self, InstanceId id,
                                                            std::string project_id, std::string version_id,
                                                            bool install_deps, std::optional<std::string> replaces_mod) {
    CO_TRY_VOID(co_await ensure_modpack_not_locked(self, id));
    CO_TRY(auto installer, co_await ModrinthModInstaller::create(self.app, std::move(project_id), std::move(version_id)));
    co_return co_await install_resource(self, id, std::move(installer), install_deps, std::move(replaces_mod));
}

}  // namespace tarnel::installer
