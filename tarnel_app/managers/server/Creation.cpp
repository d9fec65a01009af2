/*
 * Creates a server in two stages: a foreground part that answers with the new id, and a background
 * install that fills the folder. A UI request is checked and given a group first, then the folder
 * and its database row are made together, or neither, under the library lock. After that the
 * server gets a visible task, an install hold and an Installing entry in the manager's map, and
 * the install starts last, once all of these exist. The install reports through its task and ends
 * by setting the entry to Stopped, giving back its lease and waking whoever waits for it.
 */
#include "tarnel_app/managers/server/Creation.hpp"

#include <utf8proc.h>

#include <algorithm>

#include "tarnel_app/domain/PendingFolder.hpp"
#include "tarnel_app/domain/Rollback.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/minecraft/MinecraftManager.hpp"
#include "tarnel_app/managers/server/Library.hpp"
#include "tarnel_app/managers/server/ModloaderInstall.hpp"
#include "tarnel_app/managers/server/NewServerRow.hpp"
#include "tarnel_app/managers/server/Properties.hpp"
#include "tarnel_app/managers/server/ServerKeys.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Graphemes.hpp"
#include "tarnel_core/text/Trim.hpp"
#include "tarnel_net/download/Downloader.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_repos/db/ServerGroup.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/UiPath.hpp"
#include "tarnel_scheduler/ChildProgress.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel::server {
namespace {

namespace fs = std::filesystem;
namespace db = repos::db;
using repos::SortOrder;

constexpr std::string_view kCreationLog = "tarnel_app::managers::server";
constexpr std::size_t kMaxClusters = 64;

// Takes the first code point of a cluster; a negative value means it could not be decoded, and
// such a cluster is kept. The ranges are the ASCII control characters, then DEL with the C1
// controls.
bool removes_cluster(std::int32_t c) {
    if (c < 0) return false;
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    // The bound below 0x80 must come before the cast to char: without it U+012A would be cut to
    // 0x2A, which is '*', and a plain letter would be dropped.
    return c < 0x80 && std::string_view("\"*/:<>?\\^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Yields -1 for an empty or malformed cluster, the value utf8proc stores when it decodes nothing.
// Only the first code point is looked at, so a '*' followed by a combining mark goes as a whole.
std::int32_t first_code_point(std::string_view cluster) {
    utf8proc_int32_t c = -1;
    utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(cluster.data()),
                     static_cast<utf8proc_ssize_t>(cluster.size()), &c);
    return c;
}

// What the background install needs, held by value because it runs on after create_server has
// returned and its locals are gone. The port already has its default filled in.
struct InstallJob {
    AppHandle app;
    ServerId id;
    std::string name;
    std::string game_version;
    std::optional<std::string> modloader_type, modloader_version;
    std::int32_t port;
    VisualTaskId task_id;
    InstallRun run;
};

// Runs the steps in order and stops at the first error, adding which step failed. A null
// loader_progress means there is no mod loader to install; a non-null one promises that both
// modloader_type and modloader_version are set, which the dereferences below rely on.
rt::Task<Result<void>> provision(const InstallJob& job, vtask::Subtask& jar_progress, vtask::Subtask* loader_progress) {
    const AppHandle& app = job.app;
    const fs::path root = job.run.folder.to_path();
    auto jar = co_await download_vanilla_server_jar(app, root, job.game_version, &jar_progress, job.run.cancel);
    if (!jar.ok()) co_return std::move(jar).error().context("Failed to download server jar");
    auto written = co_await rt_path::write_atomic(root / "server" / "server.properties",
                                                  default_properties(job.port, job.game_version));
    if (!written.ok()) co_return std::move(written).error().context("Failed to write server.properties");
    if (!loader_progress) co_return ok();

    const std::string& type = *job.modloader_type;
    const std::string& version = *job.modloader_version;
    auto java_choice = installer_java(app, job.game_version, job.modloader_type, job.run.cancel);
    auto java_path = co_await std::move(java_choice);
    if (!java_path.ok()) co_return std::move(java_path).error().context("Cannot install modloader: no Java available");
    TLOG_INFO(kCreationLog, "Installing modloader {} {} for server {}", type, version, job.id.value);
    ModloaderInstall install{root, job.game_version, type, version, *java_path, loader_progress, job.run.cancel};
    auto config = co_await install_modloader(app, std::move(install));
    if (!config.ok()) co_return std::move(config).error().context("Failed to install " + type + " " + version);
    // Saved only after the installer has succeeded, so a failed loader install writes no launch
    // configuration here.
    CO_TRY_VOID(co_await save_launch_config(root, std::move(*config)));
    TLOG_INFO(kCreationLog, "Modloader installed successfully for server {}", job.id.value);
    co_return ok();
}

rt::Task<void> install_task(InstallJob job, vtask::VisualTask task) {
    const AppHandle app = job.app;
    auto jar_progress = task.subtask(domain::Translation::of<domain::TranslationKey::ServerTaskDownloadServerJar>());
    jar_progress.set_weight(10.0f);
    std::optional<vtask::Subtask> loader_progress;
    // The loader needs both a type and a version. With either one absent the optional stays empty
    // and provision gets a null pointer, which ends it after server.properties.
    if (job.modloader_type && job.modloader_version) {
        loader_progress.emplace(task.subtask(domain::Translation::of<domain::TranslationKey::ServerTaskInstallModloader>()));
        loader_progress->set_weight(5.0f);
    }
    task.edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });

    auto done = co_await provision(job, jar_progress, loader_progress ? &*loader_progress : nullptr);
    // Both outcomes end in Stopped. After a failure it also carries the task id, so the entry
    // still leads to the task that shows the error.
    ServerState final_state = Stopped{};
    if (!done.ok()) {
        TLOG_ERROR(kCreationLog, "Failed to create server {}: {}", job.id.value, done.error().display());
        std::move(task).fail(std::move(done).error());
        final_state = Stopped{job.task_id};
    } else {
        TLOG_INFO(kCreationLog, "Server {} created successfully", job.id.value);
        // The task gets its outcome before finish_install runs, so a waiter released there finds
        // the task already completed or failed.
        std::move(task).complete();
    }
    co_await finish_install(app, job.id, final_state, job.run);
}

}  // namespace

// The order matters: the entry's state first, then the query invalidations so that a refetch reads
// the new state, then the install slot, and the waiters last.
rt::Task<void> finish_install(const AppHandle& app, ServerId id, ServerState final_state, InstallRun& run) {
    ServerManager& manager = app->server_manager(app).manager;
    {
        // The state and the lease change under one write lock, so no reader of the map can see a
        // stopped server whose install lease is still held. An entry that is gone is not created
        // again, but the lease is released all the same.
        auto servers = co_await manager.servers.write();
        auto it = servers->find(id);
        if (it != servers->end()) it->second.state = final_state;
        // Edits are refused while the server is Installing, and no longer.
        run.lease->release();
    }
    app->invalidate(keys::kGetAllServers);
    app->invalidate(keys::kGetGroups);
    app->invalidate(keys::kGetServerDetails);
    manager.end_install(id);
    // Set last: a deletion waiting on this latch goes on at once, and by then the slot is free and
    // the state is settled.
    run.done.set();
}

// Filters first, then trims, because dropping a character can expose a space: "? My: World"
// becomes " My World", then "My World". At 1700000000000 ms the result is "My
// World_1700000000000".
std::string generate_shortpath(std::string_view name, Clock::time_point now) {
    std::string kept;
    for (auto cluster : text::grapheme_clusters(name))
        if (!removes_cluster(first_code_point(cluster))) kept.append(cluster);
    std::string base(text::trim(kept));
    if (base.empty()) {
        base = "server";
    } else {
        auto parts = text::grapheme_clusters(base);
        // The limit counts grapheme clusters, not bytes. Adding up the byte sizes of the first 64
        // gives the offset to cut at, so an accented letter or a joined emoji is never split.
        if (parts.size() > kMaxClusters) {
            std::size_t bytes = 0;
            for (std::size_t i = 0; i < kMaxClusters; ++i) bytes += parts[i].size();
            base.resize(bytes);
        }
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return base + "_" + std::to_string(std::max<std::int64_t>(ms, 0));
}

Result<void> check_port(std::int64_t port) {
    if (port < 1 || port > 65535) return Error::msg("Port must be between 1 and 65535, not " + std::to_string(port));
    return ok();
}

std::string default_properties(std::int32_t port, std::string_view game_version) {
    return generate_properties(port, "A Minecraft Server", 20, true, game_version);
}

rt::Task<Result<void>> download_vanilla_server_jar(AppHandle app, fs::path server_root, std::string game_version,
                                                   vtask::Subtask* progress, rt::CancellationToken cancel) {
    // This is the same `server` subfolder that make_server_folder makes. Creating it again is
    // harmless, since create_directories accepts a directory that exists.
    const fs::path data_dir = server_root / "server";
    auto blocking_job1 = [data_dir]() -> Result<void> {
        std::error_code ec;
        fs::create_directories(data_dir, ec);
        if (ec) return Error::msg(ec.message()).context("Failed to create server data directory");
        return {};
    };
    auto made = co_await rt::spawn_blocking(std::move(blocking_job1));
    CO_TRY_VOID(std::move(made));
    auto source = app->minecraft_manager(app)->meta_source(app);
    auto fetching = minecraft::minecraft::get_version(source, game_version);
    CO_TRY(auto version, co_await std::move(fetching));
    // A version may have no server download at all. This ends the install before anything is
    // transferred.
    auto server = version.downloads.find("server");
    if (server == version.downloads.end() || server->second.url.empty())
        co_return Error::msg("No server download URL found for this version");
    const auto& download = server->second;
    TLOG_INFO(kCreationLog, "Downloading server jar for {} from {} (expected {} bytes)", game_version, download.url, download.size);

    std::vector<net::Downloadable> files{net::Downloadable(download.url, data_dir / "server.jar")};
    // Without a SHA-1 the jar could not be verified, so nothing is fetched. A size of 0 counts as
    // unknown and only leaves out the size check.
    if (download.sha1.empty()) co_return Error::msg("The version metadata gives no checksum for the server jar");
    files.front().with_checksum(net::Checksum::sha1(download.sha1));
    if (download.size) files.front().with_size(download.size);
    // Updates are skipped while the total size is still 0, as no fraction can be shown then.
    auto show = [progress](const net::Progress& p) {
        if (progress && p.total_size)
            progress->update_progress(vtask::DownloadProgress{static_cast<std::uint32_t>(p.downloaded_size),
                                                              static_cast<std::uint32_t>(p.total_size), false});
    };
    rt::ChildProgress<net::Progress> forwarding(net::Progress{}, std::move(show), std::chrono::milliseconds(100),
                                                "server jar progress");
    auto options = net::DownloadOptionsBuilder()
                       .deep_check()
                       .cancellation_token(std::move(cancel))
                       .progress_sender(forwarding.sink())
                       .build();
    // The forwarder is finished before the result is examined, on success and on failure alike:
    // its callback holds the raw `progress` pointer, and a late update must not follow
    // complete_download or outlive the subtask.
    auto fetched = co_await app->downloader().download_multiple(files, std::move(options));
    (void)co_await forwarding.finish();
    CO_TRY_VOID(std::move(fetched));
    if (progress) progress->complete_download();
    TLOG_INFO(kCreationLog, "Server jar in place ({} bytes)", download.size);
    co_return ok();
}

namespace {

// Tried names of one creation: a folder of that name is there already (a
// creation in the same millisecond, or a folder the user put there).
constexpr int kShortpathAttempts = 1000;

// servers/<short path> and its `server` subfolder, made by this call alone and
// marked as not yet recorded; the short path, a plain folder name.
Result<rt_path::FolderName> make_server_folder(const rt_path::ServersPath& servers, const std::string& name,
                                               Clock::time_point now) {
    auto failed = [](std::error_code ec) { return Error::msg(ec.message()).context("Failed to create server directory"); };
    std::error_code ec;
    fs::create_directories(servers.to_path(), ec);
    if (ec) return failed(ec);
    for (int attempt = 0; attempt < kShortpathAttempts; ++attempt) {
        // Each attempt moves the time on by one millisecond, so a taken "World_5000" is followed
        // by "World_5001". The 1000 attempts cover the names of one second.
        auto shortpath = rt_path::FolderName::make(generate_shortpath(name, now + std::chrono::milliseconds(attempt)));
        if (!shortpath.ok()) return std::move(shortpath).error().context("Failed to create server directory");
        const fs::path root = servers.get_server_path(*shortpath).to_path();
        // create_directory, unlike create_directories for the parent above, tells through its
        // result whether this call made the folder. Only then does the folder belong to this
        // creation and may be filled, or removed on failure.
        const bool made = fs::create_directory(root, ec);
        // A name can be taken in two ways: an existing directory gives false without an error,
        // while something else of that name gives file_exists. Both move on to the next name;
        // other errors end the search.
        if (ec == std::errc::file_exists || (!ec && !made)) continue;
        if (ec) return failed(ec);
        auto filled = [&]() -> Result<void> {
            // Marked before anything is put inside, so a creation cut short after this point
            // leaves a folder that can be told from a recorded one.
            TRY(domain::mark_row_pending(root));
            fs::create_directory(root / "server", ec);
            if (ec) return failed(ec);
            return ok();
        }();
        // Removes the folder this call made. The result of the removal is ignored so that the
        // caller gets the error that caused it.
        if (!filled.ok()) {
            (void)domain::remove_pending_folder(root);
            return std::move(filled).error();
        }
        return std::move(shortpath).value();
    }
    return Error::msg("every folder name for this server is taken").context("Failed to create server directory");
}

}  // namespace

// Places the row by reading the lowest position in use and going one below it. The caller must
// hold the library lock, as place_new_server does, or two creations could read the same lowest
// value and take the same place.
rt::Task<Result<ServerId>> insert_new_server_row(ServerManagerRef self, NewServerRow new_row,
                                                 rt_path::FolderName shortpath) {
    const AppHandle app = self.app;
    const auto& client = *app->db_client;
    auto first_query = client.server().find_first({db::server::group_id.equals(new_row.group)});
    first_query.order_by(db::server::index.order(SortOrder::Asc));
    CO_TRY(auto first, co_await first_query.exec());
    // Going below the first index puts the server on top without renumbering the others: a first
    // index of 0 gives -1, the next server gets -2, and an empty group starts at 0.
    const std::int32_t index = first ? first->index - 1 : 0;
    CO_TRY(const std::int32_t default_group, co_await get_default_group(self));
    std::vector<db::server::SetParam> optional = std::move(new_row.columns);
    // Only servers of the default group are given a library position here, as they appear in the
    // library root beside the groups.
    if (new_row.group == default_group) {
        auto lowest_server = client.server().find_first(
            {db::server::group_id.equals(default_group), db::server::library_position.not_(std::nullopt)});
        lowest_server.order_by(db::server::library_position.order(SortOrder::Asc));
        CO_TRY(auto s, co_await lowest_server.exec());
        auto lowest_group = client.server_group().find_first({db::server_group::library_position.not_(std::nullopt)});
        lowest_group.order_by(db::server_group::library_position.order(SortOrder::Asc));
        CO_TRY(auto g, co_await lowest_group.exec());
        // Servers and groups share one order in the root, so the lowest of both counts: a server
        // at -3 and a group at -5 give -6, and with neither the position is 0. The queries leave
        // out null positions, which makes the dereferences valid.
        std::optional<std::int32_t> lowest;
        if (s) lowest = *s->library_position;
        if (g) lowest = lowest ? std::min(*lowest, *g->library_position) : *g->library_position;
        optional.push_back(db::server::library_position.set(lowest ? *lowest - 1 : 0));
    }
    auto insert = client.server().create(new_row.name, shortpath.str(), index,
                                         db::server_group::id.equals(new_row.group), new_row.game_version,
                                         std::move(optional));
    CO_TRY(auto row, co_await insert.exec());
    co_return row.id;
}

rt::Task<Result<PlacedServer>> place_new_server(ServerManagerRef self, NewServerRow new_row) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    const ServerManagerRef me{manager, app};
    // Held until this function returns, so the positions read for the new row stay current until
    // the row is in.
    auto library = co_await manager.library_lock.lock();
    auto making = [servers = servers_root(app), name = new_row.name, now = Clock::now()] {
        return make_server_folder(servers, name, now);
    };
    CO_TRY(const rt_path::FolderName shortpath, co_await rt::spawn_blocking(std::move(making)));
    // The folder and its row, or neither (domain/Rollback.hpp).
    domain::Rollback rollback;
    // Registered before the insert is tried, so that settling a failed insert can undo the folder.
    // On success settle passes the new id through.
    domain::settle_placed_folder(rollback, server_root(app, shortpath).to_path());
    auto inserting = insert_new_server_row(me, std::move(new_row), shortpath);
    auto inserted = co_await std::move(inserting);
    auto settling = rollback.settle(std::move(inserted));
    CO_TRY(const ServerId id, co_await std::move(settling));
    co_return PlacedServer{id, shortpath};
}

// Expects a port that check_port would accept, since the range is not tested here;
// check_requested_server does that for UI requests. An absent port becomes 25565, the usual
// Minecraft port.
rt::Task<Result<ServerId>> create_server(ServerManagerRef self, CreateServerArgs args) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    const ServerManagerRef me{manager, app};
    if (args.name.empty()) co_return Error::msg("Server name cannot be empty");
    CO_TRY_VOID(rt_path::check_ui_name(args.name, "server", "name"));
    const std::int32_t port = args.port.value_or(25565);

    std::vector<db::server::SetParam> columns{db::server::server_type.set(args.modloader_type ? "modded" : "vanilla"),
                                              db::server::port.set(port),
                                              db::server::modloader_type.set(args.modloader_type),
                                              db::server::modloader_version.set(args.modloader_version)};
    NewServerRow new_row{args.name, args.group, args.game_version, std::move(columns)};
    auto placing = place_new_server(me, std::move(new_row));
    CO_TRY(const PlacedServer placed, co_await std::move(placing));
    const ServerId id = placed.id;

    // Made only after the folder and row exist, so a refused name or a failed insert leaves no
    // task on display.
    vtask::VisualTask task(domain::Translation::server_task_install(args.name));
    auto registering = vtask::spawn_task(app->visual_task_manager(app), task);
    const VisualTaskId task_id = co_await std::move(registering);
    auto holding = hold_placed_server(me, id, placed.folder_name, ServerWork::Install);
    CO_TRY(auto held, co_await std::move(holding));
    // Held to the end of this function. delete_server takes the same lock before it looks for an
    // install to wait for, so it cannot slip in between the Installing entry and the start of the
    // install.
    auto process_lock = manager.process_lock(id);
    auto locked = co_await process_lock->lock();
    {
        auto servers = co_await manager.servers.write();
        servers->insert_or_assign(id, ServerData{placed.folder_name, std::nullopt, Installing{task_id}, std::nullopt});
    }
    // Invalidated after the entry is in the map and the write lock is released, so a refetch finds
    // the server as installing.
    app->invalidate(keys::kGetAllServers);
    app->invalidate(keys::kGetGroups);
    // The lambda captures locals by reference, so it must be called before this coroutine ends. It
    // is not a coroutine itself: install_task takes the job and the task by value, and nothing in
    // the running install refers back to this frame.
    spawn_install(manager, app->jobs(), id, std::move(held), [&](InstallRun run) {
        InstallJob job{app, id, args.name, args.game_version, args.modloader_type, args.modloader_version, port, task_id,
                       std::move(run)};
        return install_task(std::move(job), std::move(task));
    });
    co_return id;
}

rt::Task<Result<std::int32_t>> check_requested_server(ServerManagerRef self, std::string name,
                                                      std::optional<std::int32_t> port,
                                                      std::optional<domain::server::ServerGroupId> group) {
    if (name.empty()) co_return Error::msg("server name cannot be empty");
    // An absent port passes, as create_server fills in the default.
    if (port) CO_TRY_VOID(check_port(*port));
    CO_TRY_VOID(rt_path::check_ui_name(name, "server", "name"));
    // A given group is handed on as it is, without a lookup; the default group is only queried
    // when none was given.
    if (group) co_return group->value;
    co_return co_await get_default_group(self);
}

rt::Task<Result<ServerId>> create_requested_server(ServerManagerRef self, ServerRequest request) {
    // The check works on its own copy of the name and is awaited before the request's members are
    // moved into the arguments below.
    auto checking = check_requested_server(self, request.name, request.port, request.group);
    CO_TRY(const std::int32_t group, co_await std::move(checking));
    CreateServerArgs args{std::move(request.name),           std::move(request.game_version), request.port, group,
                          std::move(request.modloader_type), std::move(request.modloader_version)};
    co_return co_await create_server(self, std::move(args));
}

}  // namespace tarnel::server
