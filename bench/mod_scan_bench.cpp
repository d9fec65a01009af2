// Driver of bench/mod_scan.sh: the local scan of the instance "bench" under
// <root>, cold (empty database) and again with nothing changed. The per-file
// pause of the scan is off, so the figures are the work itself.
// Prints "cold_s=... rescan_s=...".
//
//   tarnel_mod_scan_bench <root>

#include <chrono>
#include <iostream>

#include "platform/ThreadPriority.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/tests/RegistryState.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/metadata_loops/InstanceScan.hpp"
#include "tarnel_app/startup/AppBuilder.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_scheduler/PoolThreads.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/BlockOn.hpp"

namespace tarnel::testing {

// The state as start-up builds it.
void install_test_managers(const AppHandle& app) { app::install_managers(app, std::nullopt); }

}  // namespace tarnel::testing

// Builds the state around the database under the root, registers one instance in the database and
// in memory, then times two scans of it. A failure during set-up ends with 1 before anything is
// timed.
int main(int argc, char** argv) {
    namespace t = tarnel;
    if (argc < 2) {
        std::cerr << "usage: tarnel_mod_scan_bench <root>\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // The pools run at the priority the service gives them.
    t::rt::set_pool_thread_start(&t::platform::lower_priority_for_bulk_work);
    t::rt::Runtime runtime;
    auto db = t::testkit::block_on(runtime, t::repos::load_and_migrate(root, std::nullopt));
    if (!db.ok()) {
        std::cerr << db.error().display() << "\n";
        return 1;
    }
    auto app = t::testing::make_test_app(t::rt::Broadcast<t::InvalidationEvent>::channel(16).first,
                                         std::make_shared<t::repos::DbClient>(std::move(db).value()), root);
    // Takes the task by value and moves it on, so a temporary task can be passed straight in.
    auto run = [&](auto task) { return t::testkit::block_on(runtime, std::move(task)); };
    // The group goes in first because the instance row refers to it through groupId 1.
    for (const char* sql : {"INSERT INTO InstanceGroup (id, name, groupIndex) VALUES (1, 'g', 0)",
                            "INSERT INTO Instance (id, name, shortpath, \"index\", groupId) VALUES (1, 'bench', 'bench', 0, 1)"}) {
        auto inserted = run(app->db_client->_raw_execute(sql));
        if (!inserted.ok()) {
            std::cerr << inserted.error().display_chain() << "\n";
            return 1;
        }
    }
    // Mirrors the row just inserted: id 1 and folder "bench" have to agree with it, since the scan
    // is asked for by id. Nothing else uses the registry yet, so try_write is expected to get the
    // lock at once.
    app->instance_manager(app)->instances.try_write().value()->emplace(t::domain::InstanceId{1},
                                                  t::instance::Instance{t::rt_path::FolderName::literal("bench"), t::instance::InstanceData{}});
    // Has to be set before the first scan, or the pauses would count as work.
    app->meta_cache_manager(app)->scan_file_pause = std::chrono::milliseconds(0);
    t::metadata::UpdateNotifier notifier(t::rt::Watch<std::uint64_t>::channel(0).first);
    // An error is printed but the time is returned all the same, so check standard error before
    // using a figure.
    auto timed = [&] {
        const auto start = std::chrono::steady_clock::now();
        auto r = run(t::metadata_loops::scan_instance_content(app, notifier, t::domain::InstanceId{1}));
        if (!r.ok()) std::cerr << r.error().display_chain() << "\n";
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Both scans share one app and database, so the second meets what the first has stored;
    // swapping them would swap the meaning of the figures.
    const double cold = timed();
    const double rescan = timed();
    std::cout << "cold_s=" << cold << " rescan_s=" << rescan << "\n";
}
