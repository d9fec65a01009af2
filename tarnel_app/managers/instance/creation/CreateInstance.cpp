#include "tarnel_app/managers/instance/creation/CreateInstance.hpp"

#include <fstream>

#include "tarnel_app/domain/PendingFolder.hpp"
#include "tarnel_app/domain/Rollback.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceFolder.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/LibraryOrder.hpp"
#include "tarnel_app/managers/instance/PackVersionFile.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_app/managers/settings/RuntimeWork.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::instance {

namespace fs = std::filesystem;
namespace {

constexpr std::string_view kCreateLog = "tarnel_app::managers::instance::creation";

Result<void> write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return rt_path::last_os_error();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return rt_path::last_os_error();
    return ok();
}

Result<void> make_dir(const fs::path& path) {
    std::error_code ec;
    if (!fs::create_directory(path, ec) && !ec) ec = std::make_error_code(std::errc::file_exists);
    if (ec) return rt_path::IoError(ec);
    return ok();
}

packinfo::PackVersionFile pack_version_file(const domain::Modpack& pack) {
    if (const auto* cf = pack.get_if<domain::ModpackKind::Curseforge>())
        return packinfo::PackVersionFile{serde::kind<packinfo::PackVersionPlatform::Curseforge>,
                                         packinfo::PackVersionCurseforge{cf->project_id, cf->file_id}};
    const auto& mr = pack.get<domain::ModpackKind::Modrinth>();
    return packinfo::PackVersionFile{serde::kind<packinfo::PackVersionPlatform::Modrinth>,
                                     packinfo::PackVersionModrinth{mr.project_id, mr.version_id}};
}

// Steps 3 to 7: the folder's own files, marked as not yet recorded until its row is written.
Result<void> stage_files(const fs::path& staged, const NewInstance& spec, const domain::info::Instance& config) {
    if (auto r = domain::mark_row_pending(staged); !r.ok()) return r;
    if (auto r = make_dir(staged / "instance"); !r.ok()) return r;
    if (spec.icon) {
        auto r = write_bytes(staged / spec.icon->first,
                             std::string_view(reinterpret_cast<const char*>(spec.icon->second.data()),
                                              spec.icon->second.size()));
        if (!r.ok()) return std::move(r).error().context("saving instance icon");
    }
    auto text = schema::make_instance_config(config);
    if (!text.ok()) return std::move(text).error();
    if (auto r = write_bytes(staged / "instance.json", *text); !r.ok())
        return std::move(r).error().context("writing instance json");
    if (auto r = make_dir(staged / ".setup"); !r.ok()) return std::move(r).error().context("writing setup marker");
    if (auto pack = spec.version.modpack()) {
        const std::string json = serde::to_string(pack_version_file(pack->modpack));
        if (auto r = write_bytes(staged / ".setup" / packinfo::kPackVersionFileName, json); !r.ok()) return r;
    }
    return ok();
}

domain::info::Instance initial_config(const NewInstance& spec) {
    domain::info::Instance config;
    config.name = spec.name;
    if (spec.icon) config.icon = spec.icon->first;
    config.created_at = config.updated_at = std::chrono::system_clock::now();
    config.last_played = spec.last_played;
    config.seconds_played = spec.seconds_played.value_or(0);
    config.modpack = spec.version.modpack();
    config.game_configuration.version = spec.version.game_version();
    config.game_configuration.global_java_args = true;
    config.notes = spec.notes;
    return config;
}

}  // namespace

std::optional<domain::GameVersion> InstanceVersionSource::game_version() const {
    if (const auto* v = get_if<InstanceVersionSourceKind::Version>()) return *v;
    if (const auto* both = get_if<InstanceVersionSourceKind::ModpackWithKnownVersion>()) return both->version;
    return std::nullopt;
}

std::optional<domain::ModpackInfo> InstanceVersionSource::modpack() const {
    if (const auto* p = get_if<InstanceVersionSourceKind::Modpack>()) return *p;
    if (const auto* both = get_if<InstanceVersionSourceKind::ModpackWithKnownVersion>()) return both->modpack;
    return std::nullopt;
}

rt::Task<Result<InstanceId>> create_instance_ext(InstanceManagerRef self, NewInstance spec,
                                                 InstanceInitializer initializer) {
    const AppHandle app = self.app;
    TLOG_TRACE(kCreateLog, "Creating instance");
    // Staged in `temp` until moved into place: no cache cleanup empties it meanwhile.
    auto beginning = settings::begin_temp_work(app, "an instance creation", rt_path::TempKind::Dir);
    CO_TRY(auto staging, co_await std::move(beginning));
    domain::info::Instance config = initial_config(spec);
    {
        auto stage = [&] { return stage_files(staging.path(), spec, config); };
        auto staged = co_await rt::spawn_blocking(std::move(stage));
        CO_TRY_VOID(std::move(staged));
    }

    TLOG_TRACE(kCreateLog, "Running extended instance initializer");
    CO_TRY_VOID(co_await initializer(staging.path()));
    TLOG_TRACE(kCreateLog, "Finished extended instance initializer");

    {
        std::error_code ec;
        fs::create_directories(instances_root(self), ec);
        if (ec) co_return rt_path::IoError(ec);
    }

    TLOG_TRACE(kCreateLog, "Locking path_lock");
    // Held until the row is written: the start-up scan holds it too, so it
    // never takes the folder for one a kill left without its row.
    auto folders = co_await self->path_lock.lock();
    CO_TRY(auto next, next_folder(self, spec.name));
    const rt_path::FolderName shortpath = next.first;
    const fs::path placed = next.second;
    auto moved = co_await std::move(staging.entry).try_rename_or_move(placed);
    if (!moved.ok()) co_return std::move(moved).error().context("moving tmpdir to instance location");
    TLOG_TRACE(kCreateLog, "Created instance folder at '{}'", text::debug_quote(placed.string()));

    // The folder and its row, or neither (domain/Rollback.hpp).
    domain::Rollback rollback;
    domain::settle_placed_folder(rollback, placed);
    auto adding = add_instance(self, spec.name, shortpath, spec.group);
    auto added = co_await std::move(adding);
    auto settling = rollback.settle(std::move(added));
    CO_TRY(const InstanceId id, co_await std::move(settling));
    folders.unlock();

    TLOG_TRACE(kCreateLog, "Adding instance to instances list");
    {
        auto guard = co_await self->instances.write();
        InstanceData data;
        if (config.icon) data.icon_revision = 1;
        data.config = std::move(config);
        guard->insert_or_assign(id, Instance{shortpath, std::move(data)});
    }

    app->invalidate(keys::kGetGroups);
    app->invalidate(keys::kGetAllInstances);
    TLOG_INFO(kCreateLog, "Created new instance '{}' (id {}) shortpath={}", spec.name, id.value,
              text::debug_quote(shortpath.str()));
    co_return id;
}

rt::Task<Result<InstanceId>> create_requested_instance(InstanceManagerRef self, InstanceRequest request) {
    CO_TRY_VOID(check_instance_name(request.name, "name"));
    CO_TRY_VOID(check_instance_notes(request.notes));
    NewInstance spec;
    if (request.group) {
        spec.group = *request.group;
    } else {
        CO_TRY(spec.group, co_await get_default_group(self));
    }
    if (auto* version = request.version.get_if<RequestedVersionKind::Version>()) {
        if (const auto* standard = version->get_if<domain::GameVersionKind::Standard>())
            for (const auto& loader : standard->modloaders)
                if (loader.version.empty()) co_return Error::msg("modloader version cannot be empty");
        spec.version = {serde::kind<InstanceVersionSourceKind::Version>, std::move(*version)};
    } else {
        domain::ModpackInfo pack{std::move(request.version.get<RequestedVersionKind::Modpack>()), true};
        spec.version = {serde::kind<InstanceVersionSourceKind::Modpack>, std::move(pack)};
    }
    spec.name = std::move(request.name);
    spec.notes = std::move(request.notes);
    if (request.icon_url) {
        auto downloading = download_icon(self, std::move(*request.icon_url));
        auto icon = co_await std::move(downloading);
        if (icon.ok()) spec.icon = std::move(*icon);
        else TLOG_WARN(kCreateLog, "Failed to download icon for new instance, using default: {}", icon.error().display());
    } else if (request.use_loaded_icon) {
        auto staged = co_await self->loaded_icon.lock();
        spec.icon = std::exchange(*staged, std::nullopt);
    }
    InstanceInitializer nothing = [](std::filesystem::path) -> rt::Task<Result<void>> { co_return ok(); };
    co_return co_await create_instance_ext(self, std::move(spec), std::move(nothing));
}

}  // namespace tarnel::instance
