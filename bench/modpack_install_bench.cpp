// Driver of bench/modpack_install.sh: a new instance is created from a
// Modrinth pack file and the pack is installed by the launch's modpack steps
// (staging, file downloads, applying the staged files). Prints
// "install_s=... rss_growth_kb=... files=...".
//
//   tarnel_modpack_install_bench <scratch-dir> <pack.mrpack>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/Descriptors.hpp"
#include "platform/ThreadPriority.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/Registry.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"
#include "tarnel_app/managers/instance/creation/Initializers.hpp"
#include "tarnel_app/managers/launch/PrepareSequence.hpp"
#include "tarnel_app/startup/AppBuilder.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "tarnel_scheduler/PoolThreads.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/BlockOn.hpp"

using namespace tarnel;
namespace fs = std::filesystem;

namespace tarnel::testing {

// The state as start-up builds it.
void install_test_managers(const AppHandle& app) { app::install_managers(app, std::nullopt); }

}  // namespace tarnel::testing

namespace {

// Returns the number after the first line that begins with `field`, which must include the colon.
// std::stol skips the blanks in front of the number and stops at the unit, so "VmRSS:    5120 kB"
// gives 5120. -1 when no line begins with it or the file cannot be opened.
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// Resets the peak resident size to the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: tarnel_modpack_install_bench <scratch-dir> <pack.mrpack>\n";
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path pack = argv[2];
    // Creates the scratch directory too when it is missing; directories that already exist are no
    // error.
    fs::create_directories(root / "temp");
    // As the service runs it: a worker per core and its blocking pool, the
    // pools at the priority the service gives them, the table of descriptors
    // sized as the service sizes it.
    platform::reserve_descriptor_table(1024);
    // Registered before the Runtime below is constructed, so the hook is in place by the time the
    // runtime exists.
    rt::set_pool_thread_start(&platform::lower_priority_for_bulk_work);
    rt::Runtime runtime(0, 256);
    // The database is set up under the scratch directory, before the app state that shares its
    // client.
    auto db = testkit::block_on(runtime, repos::load_and_migrate(root, std::nullopt));
    if (!db.ok()) {
        std::cerr << db.error().display_chain() << "\n";
        return 1;
    }
    // rx is not read here, but the binding keeps the receiving end alive until main returns.
    auto [tx, rx] = rt::Broadcast<InvalidationEvent>::channel(100000);
    AppHandle app = testing::make_test_app(std::move(tx), std::make_shared<repos::DbClient>(std::move(db).value()), root);
    auto manager = app->instance_manager(app);

    instance::NewInstance spec;
    spec.group = testkit::block_on(runtime, instance::get_default_group(manager)).value();
    spec.name = "Bench pack";
    spec.version = instance::InstanceVersionSource{
        serde::kind<instance::InstanceVersionSourceKind::Version>,
        domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>, domain::StandardVersion{"1.20.1", {}}}};
    // Creating the instance from the pack comes before the clock starts, so its cost is not part
    // of install_s.
    auto id = testkit::block_on(runtime, instance::create_instance_ext(manager, spec,
                                                                       instance::pack_archive_initializer(
                                                                           instance::PackArchiveKind::Modrinth, pack)));
    if (!id.ok()) {
        std::cerr << id.error().display_chain() << "\n";
        return 1;
    }

    launch::LaunchInputs in;
    in.app = app;
    in.instance_id = *id;
    in.task = std::make_unique<vtask::VisualTask>(domain::Translation::instance_task_launch("Bench pack"));
    // Read back after creation, because the short path and the config handed to the launch steps
    // come from the stored entry.
    const auto entry = testkit::block_on(runtime, instance::read_instance(manager, *id)).value();
    in.instance_path = rt_path::RuntimePath(root).get_instances().get_instance_path(entry.shortpath);
    in.config = entry.data()->config;
    in.runtime_root = root;

    // The base is read before the reset and the clock start. With 80000 kB here and a later peak
    // of 200000 kB, the growth printed is 120000.
    const long base_kb = status_kb("VmRSS:");
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    // The lambda captures nothing and takes the inputs by reference: the coroutine refers to
    // main's `in`, which outlives the blocking call, and not to the closure object. The context
    // lives in the coroutine frame, so both steps work on the same one, and a failed first step
    // returns before staging is processed.
    auto installed = testkit::block_on(runtime, [](launch::LaunchInputs& in) -> rt::Task<Result<void>> {
        launch::PrepareContext ctx(in);
        CO_TRY_VOID(co_await launch::process_modpack(ctx));
        co_return co_await launch::process_modpack_staging(ctx);
    }(in));
    // The clock is read before the status file, so reading that is not timed.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // VmHWM is the highest resident size since the reset. It is taken before the directory walk
    // below, which would otherwise count towards it.
    const long peak_kb = status_kb("VmHWM:");
    if (!installed.ok()) {
        std::cerr << installed.error().display_chain() << "\n";
        return 1;
    }
    std::size_t files = 0;
    // Counts what lies under the instance's data path after the install; directories are passed
    // over.
    for (const auto& e : fs::recursive_directory_iterator(in.instance_path.get_data_path()))
        if (e.is_regular_file()) ++files;
    // Reached only on success; the failure return above leaves the task uncompleted.
    std::move(*in.task).complete();
    std::cout << "install_s=" << seconds << " rss_growth_kb=" << (peak_kb - base_kb) << " files=" << files << "\n";
    return 0;
}
