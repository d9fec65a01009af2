#include "tarnel_app/managers/server/ModpackInstall.hpp"

#include <charconv>

#include "tarnel_app/domain/ProcessRecord.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/Creation.hpp"
#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_app/managers/server/IconDownload.hpp"
#include "tarnel_app/managers/server/Library.hpp"
#include "tarnel_app/managers/server/ModloaderInstall.hpp"
#include "tarnel_app/managers/server/NewServerRow.hpp"
#include "tarnel_app/managers/server/Properties.hpp"
#include "tarnel_app/managers/server/ServerKeys.hpp"
#include "tarnel_app/managers/server/ServerPacks.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_rt_path/UiPath.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel::server {
namespace {

namespace fs = std::filesystem;
namespace db = repos::db;
using domain::Translation;
using domain::TranslationKey;

constexpr std::string_view kModpackLog = "tarnel_app::managers::server";

struct PackInstallJob {
    AppHandle app;
    ServerId id;
    ServerModpackSource source;
    std::int32_t port = 0;
    VisualTaskId task_id = 0;
    InstallRun run;
};

rt::Task<Result<void>> provision_pack(const PackInstallJob& job, vtask::VisualTask& task, vtask::Subtask& jar_progress,
                                      vtask::Subtask& loader_progress) {
    const AppHandle& app = job.app;
    const fs::path root = job.run.folder.to_path();
    const fs::path data_dir = root / "server";

    std::optional<Result<ServerPackResult>> processed;
    if (const auto* cf = job.source.get_if<ServerModpackSourceKind::Curseforge>()) {
        auto processing = process_curseforge_server_pack(app, root, &task, cf->project_id, cf->server_pack_file_id,
                                                         job.run.cancel);
        processed.emplace(co_await std::move(processing));
    } else {
        const auto& mr = job.source.get<ServerModpackSourceKind::Modrinth>();
        auto processing = process_modrinth_server_pack(app, root, &task, mr.version_id, job.run.cancel);
        processed.emplace(co_await std::move(processing));
    }
    CO_TRY(const ServerPackResult pack, std::move(*processed));

    const fs::path jar = data_dir / "server.jar";
    auto jar_check = [jar] { return exists_blocking(jar); };
    if (co_await rt::spawn_blocking(std::move(jar_check))) {
        jar_progress.update_progress(vtask::OpaqueProgress{true});
    } else {
        auto downloading = download_vanilla_server_jar(app, root, pack.game_version, &jar_progress, job.run.cancel);
        auto fetched = co_await std::move(downloading);
        if (!fetched.ok()) co_return std::move(fetched).error().context("Failed to download vanilla server jar");
    }

    if (pack.modloader_type && pack.modloader_version) {
        const std::string& type = *pack.modloader_type;
        const std::string& version = *pack.modloader_version;
        auto java_choice = installer_java(app, pack.game_version, pack.modloader_type, job.run.cancel);
        auto java_path = co_await std::move(java_choice);
        if (!java_path.ok()) co_return std::move(java_path).error().context("Cannot install modloader: no Java available");
        ModloaderInstall install{root, pack.game_version, type, version, *java_path, &loader_progress, job.run.cancel};
        auto installing = install_modloader(app, std::move(install));
        auto config = co_await std::move(installing);
        if (!config.ok()) co_return std::move(config).error().context("Failed to install " + type + " " + version);
        auto saving = save_launch_config(root, std::move(*config));
        CO_TRY_VOID(co_await std::move(saving));
    } else {
        loader_progress.update_progress(vtask::OpaqueProgress{true});
    }

    const fs::path properties = data_dir / "server.properties";
    auto properties_check = [properties] { return exists_blocking(properties); };
    if (!co_await rt::spawn_blocking(std::move(properties_check))) {
        auto writing = write_properties(properties, generate_properties(job.port, "A Minecraft Server", 20, true, pack.game_version));
        CO_TRY_VOID(co_await std::move(writing));
    }

    auto update = app->db_client->server().update(
        db::server::id.equals(job.id.value), {db::server::game_version.set(pack.game_version),
                                        db::server::modloader_type.set(pack.modloader_type),
                                        db::server::modloader_version.set(pack.modloader_version)});
    auto updated = co_await update.exec();
    if (!updated.ok()) co_return std::move(updated).error().context("Failed to record the installed game version and mod loader");
    co_return ok();
}

rt::Task<void> pack_install_task(PackInstallJob job, vtask::VisualTask task) {
    const AppHandle app = job.app;
    auto jar_progress = task.subtask(Translation::of<TranslationKey::ServerTaskDownloadServerJar>());
    jar_progress.set_weight(5.0f);
    auto loader_progress = task.subtask(Translation::of<TranslationKey::ServerTaskInstallModloader>());
    loader_progress.set_weight(5.0f);
    task.edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });

    Result<void> done = ok();
    try {
        if (job.run.cancel.is_cancelled()) {
            done = Error::msg("Server modpack install cancelled");
        } else {
            auto provisioning = provision_pack(job, task, jar_progress, loader_progress);
            done = co_await std::move(provisioning);
        }
    } catch (const std::exception& e) {
        done = Error::msg(std::string("Server modpack install stopped: ") + e.what());
    }
    ServerState final_state = Stopped{};
    if (!done.ok()) {
        TLOG_ERROR(kModpackLog, "Failed server modpack install: {}", done.error().display());
        std::move(task).fail(std::move(done).error());
        final_state = Stopped{job.task_id};
    } else {
        TLOG_INFO(kModpackLog, "Server modpack install completed: {}", job.id.value);
        std::move(task).complete();
    }
    co_await finish_install(app, job.id, final_state, job.run);
}

Result<std::uint32_t> parse_stored_id(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec == std::errc::invalid_argument || (ec == std::errc() && end != text.data() + text.size()))
        return Error::msg("invalid digit found in string");
    if (ec == std::errc::result_out_of_range) return Error::msg("number too large to fit in target type");
    return value;
}

// The pack's icon as servers/<shortpath>/icon.png, when it is a PNG within the
// icon bound; true when it was stored. Failures are only logged.
rt::Task<bool> fetch_pack_icon(AppHandle app, std::string url, fs::path icon) {
    auto fetching = fetch_server_icon(app, std::move(url));
    auto bytes = co_await std::move(fetching);
    if (!bytes.ok()) {
        TLOG_WARN(kModpackLog, "{}", bytes.error().display_chain());
        co_return false;
    }
    auto writing = rt_path::write_atomic(std::move(icon), std::move(*bytes));
    auto written = co_await std::move(writing);
    if (!written.ok()) {
        TLOG_WARN(kModpackLog, "Failed to write server icon: {}", written.error().display());
        co_return false;
    }
    co_return true;
}

// Removes what an install put into the server's folders; worlds and settings stay. Blocking.
Result<void> wipe_installed_files(const fs::path& root) {
    const fs::path data_dir = root / "server";
    for (const char* folder : {"mods", "libraries", "defaultconfigs"}) {
        const fs::path path = data_dir / folder;
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec))) continue;
        if (auto wiped = rt_path::remove_tree(path); !wiped.ok())
            return std::move(wiped).error().context("Failed to wipe " + text::utf8_lossy(path.string()));
    }
    const fs::path config = root / "modloader_config.json";
    std::error_code ec;
    if (auto wiped = rt_path::remove_entry(config); !wiped.ok())
        return std::move(wiped).error().context("Failed to wipe " + text::utf8_lossy(config.string()));
    fs::directory_iterator it(data_dir, ec);
    if (ec) return Error::msg(ec.message()).context("Failed to read server data dir");
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return Error::msg(ec.message());
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        const std::string name = it->path().filename().string();
        const auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0) continue;
        std::string ext = name.substr(dot + 1);
        if (ext.size() != 3) continue;
        for (auto& c : ext) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (ext != "jar") continue;
        (void)rt_path::remove_entry(it->path());
    }
    if (ec) return Error::msg(ec.message());
    return ok();
}

}  // namespace

Result<std::optional<ServerModpackSource>> stored_modpack_source(const std::optional<std::string>& platform,
                                                                 const std::optional<std::string>& project_id,
                                                                 const std::optional<std::string>& file_id) {
    if (!platform || !project_id || !file_id) return std::optional<ServerModpackSource>();
    if (*platform == "curseforge") {
        auto project = parse_stored_id(*project_id);
        if (!project.ok()) return std::move(project).error().context("invalid stored CurseForge project_id");
        auto file = parse_stored_id(*file_id);
        if (!file.ok()) return std::move(file).error().context("invalid stored CurseForge server pack file_id");
        return std::optional<ServerModpackSource>(CurseforgeModpackSource{*project, 0, *file});
    }
    if (*platform == "modrinth") return std::optional<ServerModpackSource>(ModrinthModpackSource{*project_id, *file_id});
    return std::optional<ServerModpackSource>();
}

namespace {

// `run` was registered with the manager before anything else could see the
// server, so a kill or deletion from then on waits for this task.
void spawn_modpack_install(ServerManagerRef self, ServerModpackSource source, vtask::VisualTask task, std::int32_t port,
                           ServerId id, VisualTaskId task_id, InstallRun run) {
    PackInstallJob job{self.app, id, std::move(source), port, task_id, std::move(run)};
    rt::spawn(pack_install_task(std::move(job), std::move(task)), "server modpack install");
}

// Only a stopped server is reinstalled.
rt::Task<Result<void>> check_reinstallable(ServerManager& manager, ServerId id) {
    auto servers = co_await manager.servers.read();
    auto it = servers->find(id);
    if (it == servers->end()) co_return Error::msg("Server not found");
    if (!std::holds_alternative<Stopped>(it->second.state))
        co_return Error::msg("Cannot reinstall while the server is running, installing, or being deleted");
    co_return ok();
}

// The install's run, registered before the creation fetches the pack's icon
// (which a deletion or the stop cancels through it) and spawns the install.
InstallRun register_install(ServerManager& manager, rt::RunningJobs& jobs, ServerId id, HeldServer held) {
    InstallRun run = InstallRun::begin(jobs.begin("a server install"), std::move(held));
    manager.begin_install(id, run);
    return run;
}

}  // namespace

rt::Task<Result<ServerId>> create_server_from_modpack(ServerManagerRef self, CreateFromModpackArgs args) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    const ServerManagerRef me{manager, app};
    CO_TRY_VOID(rt_path::check_ui_name(args.name, "server", "name"));
    std::int32_t group = 0;
    if (args.group) {
        group = args.group->value;
    } else {
        CO_TRY(group, co_await get_default_group(me));
    }
    const std::int32_t port = args.port.value_or(25565);

    std::string platform, project_id, file_id;
    if (const auto* cf = args.modpack_source.get_if<ServerModpackSourceKind::Curseforge>()) {
        platform = "curseforge";
        project_id = std::to_string(cf->project_id);
        file_id = std::to_string(cf->server_pack_file_id);
    } else {
        const auto& mr = args.modpack_source.get<ServerModpackSourceKind::Modrinth>();
        platform = "modrinth";
        project_id = mr.project_id;
        file_id = mr.version_id;
    }
    std::vector<db::server::SetParam> columns{
        db::server::server_type.set("modded"), db::server::port.set(port),
        db::server::modpack_platform.set(platform), db::server::modpack_project_id.set(project_id),
        db::server::modpack_file_id.set(file_id)};
    NewServerRow new_row{args.name, group, "unknown", std::move(columns)};
    auto placing = place_new_server(me, std::move(new_row));
    CO_TRY(const PlacedServer placed, co_await std::move(placing));
    const ServerId id = placed.id;

    vtask::VisualTask task(Translation::server_task_install_from_modpack(args.name));
    auto registering = vtask::spawn_task(app->visual_task_manager(app), task);
    const VisualTaskId task_id = co_await std::move(registering);
    auto holding = hold_placed_server(me, id, placed.folder_name, ServerWork::Install);
    CO_TRY(auto held, co_await std::move(holding));
    const fs::path root = held.folder.to_path();
    InstallRun run = register_install(manager, app->jobs(), id, std::move(held));
    {
        auto servers = co_await manager.servers.write();
        servers->insert_or_assign(id, ServerData{placed.folder_name, std::nullopt, Installing{task_id}, std::nullopt});
    }
    if (args.icon_url) {
        // A deletion meanwhile cancels the fetch; it then waits for the install task.
        auto fetching = rt::race(fetch_pack_icon(app, *args.icon_url, root / "icon.png"), run.cancel.cancelled());
        auto fetched = co_await std::move(fetching);
        if (fetched.index() == 0 && std::get<0>(fetched)) {
            auto update = app->db_client->server().update(db::server::id.equals(id.value), {db::server::icon_revision.set(1)});
            auto updated = co_await update.exec();
            if (!updated.ok()) TLOG_WARN(kModpackLog, "Failed to record the server icon: {}", updated.error().display());
        }
    }
    app->invalidate(keys::kGetAllServers);
    app->invalidate(keys::kGetGroups);
    spawn_modpack_install(me, args.modpack_source, std::move(task), port, id, task_id, std::move(run));
    co_return id;
}

rt::Task<Result<ServerId>> create_requested_server_from_modpack(ServerManagerRef self, CreateFromModpackArgs args) {
    auto checking = check_requested_server(self, args.name, args.port, args.group);
    CO_TRY(const std::int32_t group, co_await std::move(checking));
    args.group = domain::server::ServerGroupId{group};
    co_return co_await create_server_from_modpack(self, std::move(args));
}

rt::Task<Result<VisualTaskId>> reinstall_server_from_modpack(ServerManagerRef self, ServerId id) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    auto checking = check_reinstallable(manager, id);
    CO_TRY_VOID(co_await std::move(checking));
    auto query = app->db_client->server().find_unique(db::server::id.equals(id.value));
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return Error::msg("Server not found in database");
    CO_TRY(auto source, stored_modpack_source(row->modpack_platform, row->modpack_project_id, row->modpack_file_id));
    if (!source) co_return Error::msg("Server does not have an associated modpack to reinstall");

    // The install's lease before the wipe: an edit in progress ends first,
    // later ones and a start are refused; a content download is not cut
    // short. A start that ended between the first check and the lease left the
    // server running, which the second check sees.
    auto holding = hold_server(self, id, ServerWork::Install);
    CO_TRY(auto held, co_await std::move(holding));
    const fs::path root = held.folder.to_path();
    auto recorded_job = [root] { return domain::live_process_blocking(root); };
    if (auto recorded = co_await rt::spawn_blocking(std::move(recorded_job)))
        co_return Error::msg("Server process " + std::to_string(recorded->stamp.pid) +
                             " still runs in this server's folder; cannot reinstall");
    auto rechecking = check_reinstallable(manager, id);
    CO_TRY_VOID(co_await std::move(rechecking));
    auto wipe_job = [root] { return wipe_installed_files(root); };
    auto wiped = co_await rt::spawn_blocking(std::move(wipe_job));
    CO_TRY_VOID(std::move(wiped));

    vtask::VisualTask task(Translation::server_task_install_from_modpack(row->name));
    auto registering = vtask::spawn_task(app->visual_task_manager(app), task);
    const VisualTaskId task_id = co_await std::move(registering);
    auto process_lock = manager.process_lock(id);
    auto locked = co_await process_lock->lock();
    {
        auto servers = co_await manager.servers.write();
        if (auto it = servers->find(id); it != servers->end()) it->second.state = Installing{task_id};
    }
    app->invalidate(keys::kGetAllServers);
    app->invalidate(keys::kGetGroups);
    app->invalidate(keys::kGetServerDetails);
    spawn_install(manager, app->jobs(), id, std::move(held), [&](InstallRun run) {
        PackInstallJob job{app, id, std::move(*source), row->port, task_id, std::move(run)};
        return pack_install_task(std::move(job), std::move(task));
    });
    co_return task_id;
}

}  // namespace tarnel::server
