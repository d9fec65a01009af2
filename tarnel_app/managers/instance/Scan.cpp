#include "tarnel_app/managers/instance/Scan.hpp"

#include <algorithm>
#include <deque>
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include <set>

#include "tarnel_app/domain/PendingFolder.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceFolder.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/LibraryOrder.hpp"
#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/JsonError.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_repos/db/Instance.hpp"
#include "tarnel_rt_path/RecordFile.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::instance {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kScanLog = "tarnel_app::managers::instance";
// A pack checked this recently (by a platform pass after the start) is not asked again.
constexpr std::chrono::minutes kRecentCheck{1};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The update checks of one scan, run in arrival order by at most
// kUpdateCheckPermits workers; each check keeps its slot 10 ms longer.
class UpdateChecks : public std::enable_shared_from_this<UpdateChecks> {
public:
    explicit UpdateChecks(AppHandle app) : app_(std::move(app)) {}

    void push(InstanceId id) {
        bool start = false;
        {
            auto queue = queue_.lock();
            queue->ids.push_back(id);
            if (queue->workers < kUpdateCheckPermits) {
                ++queue->workers;
                start = true;
            }
        }
        if (start) rt::spawn(run(shared_from_this()), "instance-update-checks");
    }

private:
    static rt::Task<void> run(std::shared_ptr<UpdateChecks> self) {
        for (;;) {
            InstanceId id;
            {
                auto queue = self->queue_.lock();
                if (queue->ids.empty()) {
                    --queue->workers;
                    co_return;
                }
                id = queue->ids.front();
                queue->ids.pop_front();
            }
            TLOG_TRACE(kScanLog, "Instance modpack update for {}", id.value);
            auto manager = self->app_->instance_manager(self->app_);
            // An instance has at most one pack, so one of the two fails at once; both results are
            // dropped. A platform pass that checked the pack meanwhile stands.
            auto curseforge = co_await check_curseforge_modpack_updates(manager, id, kRecentCheck);
            auto modrinth = co_await check_modrinth_modpack_updates(manager, id, kRecentCheck);
            (void)curseforge;
            (void)modrinth;
            co_await rt::sleep(std::chrono::milliseconds(10));
        }
    }

    AppHandle app_;
    struct Queue {
        std::deque<InstanceId> ids;
        std::size_t workers = 0;  // running `run` tasks
    };
    rt::Locked<Queue> queue_;
};

struct ListedEntry {
    fs::path path;
    rt_path::FolderName shortpath;
    bool row_pending = false;  // marked as placed before its row
};

Result<std::vector<ListedEntry>> list_instances_dir(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return rt_path::io_error(ec, "failed to read the instances folder " + dir.string());
    std::vector<ListedEntry> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const auto& path = it->path();
        auto name = rt_path::FolderName::make(path.filename().native());
        if (!name.ok()) {
            TLOG_WARN(kScanLog, "Skipping instance folder {}: {}", text::utf8_lossy(path.native()), name.error().display());
            continue;
        }
        out.push_back({path, std::move(*name), domain::row_pending(path)});
    }
    if (ec) return rt_path::io_error(ec, "failed to read the instances folder " + dir.string());
    return out;
}

// instance.json as text, through the reader of records: a link, a directory
// or a named pipe of that name fails at once instead of being followed,
// throwing or waiting for a writer.
Result<std::string> read_text(const fs::path& path) {
    return rt_path::read_record_text(path, schema::kMaxInstanceConfigBytes);
}

// True when an entry of that name exists, even one that cannot be followed.
bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

ConfigurationParseError parse_error_of(const Error& error, std::string text) {
    ConfigurationParseError out;
    out.config_text = std::move(text);
    if (const auto* json = error.find<serde::JsonError>()) {
        switch (json->category) {
            case serde::ErrorCategory::Syntax: out.type_ = ConfigurationParseErrorType::Syntax; break;
            case serde::ErrorCategory::Data: out.type_ = ConfigurationParseErrorType::Data; break;
            case serde::ErrorCategory::Eof: out.type_ = ConfigurationParseErrorType::Eof; break;
        }
        out.line = static_cast<std::uint32_t>(json->line);
        out.message = json->display();
    } else {
        out.type_ = ConfigurationParseErrorType::Unknown;
        out.message = error.display();
    }
    return out;
}

// The row of a folder whose rename was cut short before its row followed: the
// row that the folder's marker names, when that row's own folder is gone. The
// row gets the folder and the name (in `rows` too), as the rename would have
// done. Nothing when there is no such row, or when it cannot be written (the
// marker stays for the next start).
rt::Task<std::optional<repos::db::instance::Data>> relink_renamed(InstanceManagerRef self,
                                                                  std::vector<repos::db::instance::Data>& rows,
                                                                  PendingRename rename, rt_path::FolderName shortpath) {
    using Row = std::optional<repos::db::instance::Data>;
    namespace dbi = repos::db::instance;
    const std::int32_t id = rename.instance.value;
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == id; });
    if (it == rows.end()) co_return Row();
    if (auto current = rt_path::FolderName::make(it->shortpath);
        current.ok() && entry_exists(rt_path::InstancesPath(instances_root(self)).get_instance_path(*current).to_path()))
        co_return Row();
    const std::string from = rt_path::readable_name(it->shortpath);
    auto update = self.app->db_client->instance().update(dbi::id.equals(id),
                                                         {dbi::name.set(rename.name), dbi::shortpath.set(shortpath.str())});
    auto updated = co_await update.exec();
    if (!updated.ok()) {
        TLOG_WARN(kScanLog, "Instance folder {} was renamed from {}, but its row cannot follow: {}", shortpath.readable(),
                  from, updated.error().display_chain());
        co_return Row();
    }
    TLOG_INFO(kScanLog, "Instance {} follows its folder, renamed from {} to {}", id, from, shortpath.readable());
    it->name = std::move(rename.name);
    it->shortpath = shortpath.str();
    co_return Row(*it);
}

// An instance whose folder name cannot be given to the game or shown as it is.
InvalidConfiguration not_utf8(const rt_path::FolderName& folder) {
    return InvalidConfiguration{serde::kind<InvalidConfigurationKind::Other>,
                                "The folder name `" + folder.readable() + "` is not UTF-8; rename the folder to use the instance"};
}

// The row's name is a copy of the name in instance.json, the truth the
// details show: a change cut short between the two (or a file edited while the
// service was stopped) leaves the row behind, and the listing follows the file
// again here. A row that cannot be written keeps its name until the next start.
rt::Task<void> follow_configured_name(InstanceManagerRef self, repos::db::instance::Data& row, std::string name) {
    if (row.name == name) co_return;
    namespace dbi = repos::db::instance;
    auto update = self.app->db_client->instance().update(dbi::id.equals(row.id), {dbi::name.set(name)});
    if (auto updated = co_await update.exec(); !updated.ok()) {
        TLOG_WARN(kScanLog, "Instance {} keeps the name \"{}\" in its row: {}", row.id, row.name,
                  updated.error().display_chain());
        co_return;
    }
    TLOG_INFO(kScanLog, "Instance {} takes the name \"{}\" of its instance.json", row.id, name);
    row.name = std::move(name);
}

// Rows whose folder is not in the instances folder are kept (the folder may
// come back) but not loaded; each is named in the log.
void report_rows_without_folder(const std::vector<repos::db::instance::Data>& rows,
                                const std::vector<ListedEntry>& entries) {
    std::set<std::string_view> listed;
    for (const auto& e : entries) listed.insert(e.shortpath.str());
    for (const auto& r : rows)
        if (!listed.contains(r.shortpath))
            TLOG_WARN(kScanLog, "Instance {} (\"{}\") has no folder {} in the instances folder; it is not loaded",
                      r.id, r.name, rt_path::readable_name(r.shortpath));
}

}  // namespace

rt::Task<std::optional<Instance>> scan_instance(InstanceManagerRef self, fs::path folder, rt_path::FolderName shortpath,
                                                std::optional<repos::db::instance::Data> row) {
    const auto json_path = folder / "instance.json";
    auto reading = [json_path] { return read_text(json_path); };
    auto text = co_await rt::spawn_blocking(std::move(reading));
    if (!text.ok()) {
        // A folder without instance.json (nor a row) is not an instance. One
        // whose instance.json is there but cannot be read stays in the library,
        // as invalid.
        const bool absent = !entry_exists(json_path);
        if (!row && absent) co_return std::nullopt;
        TLOG_WARN(kScanLog, "Instance folder {} has no readable instance.json: {}", shortpath.readable(),
                  text.error().display_chain());
        if (absent) co_return Instance{shortpath, InvalidConfiguration{serde::kind<InvalidConfigurationKind::JsonMissing>}};
        co_return Instance{shortpath, InvalidConfiguration{serde::kind<InvalidConfigurationKind::Other>, text.error().display()}};
    }
    auto parsed = co_await instance::schema::parse_and_update_instance_config(json_path, *text);
    if (!parsed.ok()) {
        TLOG_WARN(kScanLog, "Instance folder {} has an unusable instance.json: {}", shortpath.readable(),
                  parsed.error().display_chain());
        co_return Instance{shortpath, InvalidConfiguration{serde::kind<InvalidConfigurationKind::JsonError>,
                                                           parse_error_of(parsed.error(), std::move(text).value())}};
    }
    if (!parsed->damaged.empty())
        TLOG_WARN(kScanLog, "Instance folder {}: {}", shortpath.readable(), rt_path::damage_report(json_path, parsed->damaged));
    InstanceData data;
    data.config = std::move(parsed->value);
    if (data.config.icon) data.icon_revision = 1;
    data.favorite = row && row->favorite;
    co_return Instance{std::move(shortpath), std::move(data)};
}

rt::Task<ScanHold> hold_for_scan(InstanceManagerRef self) {
    // Resolved first: creating the default group takes the order lock.
    auto default_group = co_await get_default_group(self);
    auto folders = co_await self->path_lock.lock();
    auto order = co_await self->index_lock.lock();
    auto registry = co_await self->instances.write();
    co_return ScanHold{std::move(folders), std::move(order), std::move(registry), std::move(default_group)};
}

rt::Task<Result<void>> scan_instances(InstanceManagerRef self) {
    auto holding = hold_for_scan(self);
    auto hold = co_await std::move(holding);
    co_return co_await scan_instances(self, std::move(hold));
}

rt::Task<Result<void>> scan_instances(InstanceManagerRef self, ScanHold hold) {
    const auto start = std::chrono::steady_clock::now();
    auto rows_query = self.app->db_client->instance().find_many({});
    CO_TRY(auto rows, co_await rows_query.exec());
    TLOG_DEBUG(kScanLog, "[startup-timing] scan_instances: loaded {} cached instance row(s) from DB in {:.2f}s",
               rows.size(), seconds_since(start));

    auto listing = [dir = instances_root(self)] { return list_instances_dir(dir); };
    CO_TRY(auto entries, co_await rt::spawn_blocking(std::move(listing)));

    auto checks = std::make_shared<UpdateChecks>(self.app);
    std::size_t registered = 0;
    for (auto& entry : entries) {
        std::optional<repos::db::instance::Data> row;
        for (const auto& r : rows)
            if (r.shortpath == entry.shortpath.str()) {
                row = r;
                break;
            }
        if (entry.row_pending) {
            auto settling = [dir = entry.path, recorded = row.has_value()] {
                return domain::settle_pending_folder(dir, recorded);
            };
            auto settled = co_await rt::spawn_blocking(std::move(settling));
            if (!settled.ok())
                TLOG_WARN(kScanLog, "Instance folder {} was placed before its row: {}", entry.shortpath.readable(),
                          settled.error().display_chain());
            if (!row) {
                if (settled.ok())
                    TLOG_INFO(kScanLog, "Removed instance folder {}: its creation ended before its row was written",
                              entry.shortpath.readable());
                continue;
            }
        }
        auto reading_marker = [dir = entry.path] { return read_rename_marker(dir); };
        if (auto renamed = co_await rt::spawn_blocking(std::move(reading_marker))) {
            if (!row) {
                auto relinking = relink_renamed(self, rows, *renamed, entry.shortpath);
                row = co_await std::move(relinking);
                // Left for the next start rather than registered under a new id.
                if (!row) continue;
            }
            auto removing = [dir = entry.path] { return remove_rename_marker(dir); };
            if (auto removed = co_await rt::spawn_blocking(std::move(removing)); !removed.ok())
                TLOG_WARN(kScanLog, "Instance folder {}: {}", entry.shortpath.readable(), removed.error().display_chain());
        }
        std::optional<Instance> scanned;
        try {
            scanned = co_await scan_instance(self, entry.path, entry.shortpath, row);
        } catch (const std::exception& e) {
            // One broken folder never ends the scan of the others.
            TLOG_WARN(kScanLog, "Skipping instance folder {}: {}", entry.shortpath.readable(), e.what());
            continue;
        }
        if (!scanned) continue;
        // Paths go to the game and to the UI as text: an instance in a folder
        // whose name is not UTF-8 is listed as invalid, to be seen and deleted.
        if (!text::valid_utf8(entry.shortpath.str())) {
            TLOG_WARN(kScanLog, "Instance folder {} has a name that is not UTF-8; it is listed as invalid",
                      entry.shortpath.readable());
            scanned = Instance{entry.shortpath, not_utf8(entry.shortpath)};
        }
        // An instance whose instance.json is damaged is listed as invalid, so
        // that it can be seen and deleted; it has no content to cache nor a pack to check.
        const bool valid = scanned->data() != nullptr;
        if (row && valid) {
            auto following = follow_configured_name(self, *row, scanned->data()->config.name);
            co_await std::move(following);
        }

        InstanceId id;
        if (row) {
            id = InstanceId{row->id};
        } else {
            if (!hold.default_group.ok()) co_return std::move(hold.default_group).error();
            const std::string name = valid ? scanned->data()->config.name : entry.shortpath.readable();
            auto adding = add_instance_row(self, name, entry.shortpath, *hold.default_group, *hold.default_group);
            auto added = co_await std::move(adding);
            if (!added.ok()) {
                // A folder that cannot be registered never hides the ones after it.
                TLOG_WARN(kScanLog, "Skipping instance folder {}: {}", entry.shortpath.readable(),
                          added.error().display_chain());
                continue;
            }
            id = added->id;
            if (added->stale) forget_stale_entry(*hold.registry, *added->stale, entry.shortpath);
        }
        auto it = hold.registry->find(id);
        if (it != hold.registry->end()) {
            // A registered instance keeps its launch state.
            if (auto* previous = it->second.data(); previous && valid) scanned->data()->state = std::move(previous->state);
            hold.registry->erase(it);
        }
        hold.registry->emplace(id, std::move(*scanned));
        if (!valid) continue;
        co_await self.app->meta_cache_manager(self.app)->queue_caching(self.app, id);
        ++registered;
        checks->push(id);
    }
    report_rows_without_folder(rows, entries);
    TLOG_DEBUG(kScanLog, "[startup-timing] scan_instances scanned {} instance dir(s), total {:.2f}s", registered,
               seconds_since(start));
    self.app->invalidate(instance::keys::kGetGroups);
    self.app->invalidate(instance::keys::kGetAllInstances);
    co_return ok();
}

rt::Task<void> launch_background_tasks(InstanceManagerRef self, ScanHold hold) {
    auto scanning = scan_instances(self, std::move(hold));
    auto scanned = co_await std::move(scanning);
    (void)scanned;
}

}  // namespace tarnel::instance
