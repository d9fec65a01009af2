/*
 * Runs one import scan at a time and serves its results. Setting or clearing the target only
 * publishes a value; the background task picks it up, puts a new importer in `current` and scans
 * with it until the scan ends or another target arrives. Status queries and begin_import reach the
 * importer through `current` under its lock, so they can be answered while a scan is still
 * running. The background task has to be launched before a published target has any effect.
 */
#include "tarnel_app/managers/importer/InstanceImportManager.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/importer/ImportSupport.hpp"
#include "tarnel_app/managers/importer/InstallManager.hpp"
#include "tarnel_app/managers/importer/curseforge/CurseforgeImporter.hpp"
#include "tarnel_app/managers/importer/legacy_vexlar/LegacyVexlarImporter.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/UiPath.hpp"
#include "tarnel_scheduler/Race.hpp"

namespace tarnel::importer {

using instance::check_instance_name;

namespace fs = std::filesystem;

namespace {


using TargetReceiver = rt::Watch<ScanTarget>::Receiver;

std::string target_debug(const ScanTarget& target) {
    if (!target) return "None";
    return "Some((" + std::string(entity_name(target->first)) + ", " + text::debug_quote_os(target->second.native()) +
           "))";
}

Result<void> publish(ImportManagerRef self, ScanTarget target) {
    // A send that fails is taken to mean that the background task's receiver is gone.
    if (auto sent = self->scan_target.send(std::move(target)); !sent.ok())
        return Error::msg("import scanning background task has died");
    return ok();
}

rt::Task<void> set_current(InstanceImportManager& manager, std::optional<CurrentImport> current) {
    std::optional<CurrentImport> previous;
    auto guard = co_await manager.current.write();
    previous = std::exchange(*guard, std::move(current));
    guard.unlock();  // the previous importer goes without the lock held
}

// The scan branch: the scan, then the end of the scanning flag.
rt::Task<void> run_scan(AppHandle app, std::shared_ptr<InstanceImporter> importer, fs::path path) {
    // The importer gets copies because app and path are needed again after the scan, for the flag
    // and the log.
    AppHandle shared = app;
    fs::path target = path;
    auto scanned = co_await importer->scan(std::move(shared), std::move(target));
    auto self = import_manager(app);
    {
        auto guard = co_await self->current.write();
        // The flag is cleared on whichever import is current, without a check that it belongs to
        // this scan. That holds because background_scans installs the next import only after the
        // race around this scan has ended.
        if (*guard) {
            (*guard)->scanning = false;
            app->invalidate(kGetImportScanStatus);
        }
    }
    // A failed scan goes no further than the log: its importer stays current, with whatever it had
    // recorded until then.
    if (!scanned.ok())
        TLOG_ERROR(kImportLog, "instance scanning failed for path {} error={}", text::debug_quote_os(path.native()),
                   scanned.error().display_chain());
}

// Waits for the next publication on a copy of the receiver, so the caller's
// receiver still sees it when the scan wins the race.
rt::Task<Result<void>> next_target(TargetReceiver watcher) { co_return co_await watcher.changed(); }

// While it waits for a target the task holds the app only weakly, so it does not keep the app
// alive. The strong handle taken in a round is released when that round ends.
rt::Task<void> background_scans(std::weak_ptr<AppInner> weak_app, TargetReceiver targets) {
    bool wait = true;
    for (;;) {
        if (wait) {
            auto changed = co_await targets.changed();
            if (!changed.ok()) co_return;
        }
        wait = true;
        // Reading also marks the value as seen, so the next changed() waits for a newer one
        // instead of returning for this one again.
        const ScanTarget target = targets.borrow_and_update();
        AppHandle app = weak_app.lock();
        if (!app) co_return;
        auto self = import_manager(app);
        TLOG_DEBUG(kImportLog, "import scanning target updated target={}", target_debug(target));
        if (!target) {
            std::optional<CurrentImport> none;
            co_await set_current(self.manager, std::move(none));
            continue;
        }
        auto importer = create_importer(target->first);
        if (!importer.ok()) {
            TLOG_ERROR(kImportLog, "Cannot create importer for {}: {}", entity_name(target->first),
                       importer.error().display());
            std::optional<CurrentImport> none;
            co_await set_current(self.manager, std::move(none));
            continue;
        }
        std::optional<CurrentImport> scanning(CurrentImport{true, *importer});
        co_await set_current(self.manager, std::move(scanning));
        // The new importer is already in place here, so a query repeated because of this call
        // finds it with its scanning flag set.
        app->invalidate(kGetImportScanStatus);

        auto scan_branch = run_scan(app, *importer, target->second);
        auto target_branch = next_target(targets);
        auto raced = rt::race(std::move(scan_branch), std::move(target_branch));
        auto outcome = co_await std::move(raced);
        // Index 0 means the scan finished and the loop goes back to waiting. Index 1 means a
        // target arrived first: if B is published while A is scanned, the next round skips the
        // wait and reads B.
        if (outcome.index() == 1) {
            if (!std::get<1>(outcome).ok()) co_return;  // the manager is gone
            wait = false;  // handle the new value at once
        }
    }
}

}  // namespace

// Only the sending half is kept; the background task gets its receiver later through subscribe().
InstanceImportManager::InstanceImportManager()
    : scan_target(rt::Watch<ScanTarget>::channel(std::nullopt).first) {}

ImportManagerRef import_manager(const AppHandle& app) { return app->instance_import_manager(app); }

void launch_background_tasks(ImportManagerRef self) {
    // Subscribing happens before the spawn, so a target published before the task first runs is
    // not missed.
    auto receiver = self->scan_target.subscribe();
    std::weak_ptr<AppInner> weak = self.app;
    rt::spawn(background_scans(std::move(weak), std::move(receiver)), "import scanning");
}

Result<void> set_scan_target(ImportManagerRef self, Entity entity, fs::path path) {
    return publish(self, ScanTarget(std::in_place, entity, std::move(path)));
}

Result<void> set_requested_scan_target(ImportManagerRef self, Entity entity, std::string path) {
    // A path that is refused returns here before anything is published, so a running scan goes on
    // undisturbed.
    auto checked = TRY(rt_path::absolute_path_from_ui(path, "path"));
    return set_scan_target(std::move(self), entity, std::move(checked));
}

Result<void> clear_scan_target(ImportManagerRef self) { return publish(self, std::nullopt); }

rt::Task<ScanStatus> scan_status(ImportManagerRef self) {
    auto guard = co_await self->current.read();
    if (!*guard) co_return ScanStatus{};
    // The lock is still held here, so the scanning flag and the results come from the same import.
    auto status = co_await (*guard)->importer->get_status();
    co_return ScanStatus{(*guard)->scanning, std::move(status)};
}

ScanResult ScanResult::of(ImportScanStatus status) {
    switch (status.shape) {
        case ResultShape::NoResults: break;
        case ResultShape::SingleResult:
            // A single result without an entry is shown as no results, while an empty list further
            // down remains a MultiResult.
            if (!status.entries.empty())
                return ScanResult{serde::kind<ScanResultKind::SingleResult>, std::move(status.entries.front())};
            break;
        case ResultShape::MultiResult:
            return ScanResult{serde::kind<ScanResultKind::MultiResult>, std::move(status.entries)};
    }
    return ScanResult{serde::kind<ScanResultKind::NoResults>};
}

rt::Task<ScanView> scan_view(ImportManagerRef self) {
    auto status = co_await scan_status(std::move(self));
    co_return ScanView{status.scanning, ScanResult::of(std::move(status.status))};
}

std::vector<EntityStatus> importable_entities() {
    using E = Entity;
    using S = SelectionType;
    // The flag is true for exactly the five sources create_importer can build, and the two have to
    // be changed together.
    return {
        {E::LegacyVexlar, true, S::Directory}, {E::CurseForgeZip, true, S::File},
        {E::CurseForge, true, S::Directory},   {E::MRPack, true, S::File},
        {E::Modrinth, false, S::Directory},    {E::ATLauncher, false, S::Directory},
        {E::Technic, false, S::Directory},     {E::FTB, false, S::Directory},
        {E::MultiMC, false, S::Directory},     {E::PrismLauncher, false, S::Directory},
        {E::VXLPack, true, S::File},
    };
}

Result<std::optional<std::string>> default_scan_path(Entity entity) {
    Result<fs::path> path = fs::path();
    if (entity == Entity::LegacyVexlar) path = legacy_vexlar::get_default_scan_path();
    else if (entity == Entity::CurseForge) path = curseforge::default_scan_path();
    else return std::optional<std::string>();
    if (!path.ok()) return path.error();
    std::string text = path->string();
    // The path is returned as text, so one that is not valid UTF-8 becomes an error rather than an
    // altered path.
    if (!text::valid_utf8(text)) return Error::msg("path contains invalid UTF-8 characters");
    return std::optional<std::string>(std::move(text));
}

rt::Task<Result<VisualTaskId>> begin_import(ImportManagerRef self, std::uint32_t index,
                                            std::optional<std::string> name) {
    // The name is checked before the lock is taken, so a bad one fails even when no target is set.
    if (name) CO_TRY_VOID(check_instance_name(*name, "name"));
    TLOG_TRACE(kImportLog, "Beginning import for option {} with name {}", index, text::debug_quote_opt(name));
    auto guard = co_await self->current.read();
    if (!*guard) co_return Error::msg("scan target is not set");
    auto importer = (*guard)->importer;
    // The read lock stays held until the importer returns, so a new target cannot replace the
    // current import in the meantime.
    co_return co_await importer->begin_import(self.app, index, std::move(name));
}

// This only places the manager in the state; scanning starts with launch_background_tasks.
void install_manager(const AppHandle& app) {
    app->install(std::make_shared<InstanceImportManager>());
}

}  // namespace tarnel::importer
