// Driver of bench/instance_scan.sh: the start-up scan of 1,000 instance
// folders into an empty database, then a second scan with every folder
// registered. Prints "first_s=... second_s=... peak_rss_kb=...".
//
//   tarnel_instance_scan_bench gen <scratch-dir> [instances]
//   tarnel_instance_scan_bench scan <scratch-dir> [instances]
//
// `gen` writes the folders; `scan` times the scans over them and removes the
// scratch folder. The caller puts the generated folders on disk in between:
// the scan's database commits must not wait for the harness's own writes.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/managers/app/WebConfig.hpp"
#include "tarnel_app/managers/instance/Scan.hpp"
#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_app/startup/AppBuilder.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/BlockOn.hpp"

using namespace tarnel;
namespace fs = std::filesystem;

namespace {

// Fills many of the fields, so that reading a config costs about what a used instance would. Every
// value comes from the index or a constant, which makes repeated generations equal: instance 3 is
// created at second 1700000003 and has 10800 seconds played.
domain::info::Instance realistic(int i) {
    using namespace domain;
    info::Instance cfg;
    cfg.name = "Instance " + std::to_string(i);
    cfg.icon = "icon.png";
    cfg.created_at = cfg.updated_at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000 + i));
    cfg.last_played = cfg.created_at;
    // The product is computed in 32 bits and fits up to index 1193046.
    cfg.seconds_played = 3600u * static_cast<std::uint32_t>(i);
    cfg.modpack = ModpackInfo{Modpack{serde::kind<ModpackKind::Modrinth>, ModrinthModpack{"AANobbMI", "v" + std::to_string(i)}}, true};
    cfg.game_configuration.version =
        GameVersion{serde::kind<GameVersionKind::Standard>, StandardVersion{"1.20.1", {{ModLoaderType::Fabric, "0.15.11"}}}};
    cfg.game_configuration.memory = MemoryRange{2048, 8192};
    cfg.game_configuration.extra_java_args = "-XX:+UseG1GC -XX:MaxGCPauseMillis=50";
    cfg.mod_sources = ModSources{{{ModChannel::Stable, true}, {ModChannel::Beta, false}}, {ModPlatform::Curseforge}};
    cfg.notes = "Notes of instance " + std::to_string(i);
    return cfg;
}

// A high-water mark, in KiB on Linux. It never drops, so a difference of two readings is growth of
// the peak, not memory in use.
long peak_rss_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // Checked before argv[2] is used as the scratch folder, because gen and scan both delete that
    // folder.
    if (argc < 3 || (mode != "gen" && mode != "scan")) {
        std::cerr << "usage: tarnel_instance_scan_bench gen|scan <scratch-dir> [instances]\n";
        return 2;
    }
    const fs::path root = argv[2];
    const int count = argc > 3 ? std::atoi(argv[3]) : 1000;
    if (mode == "gen") {
        // Clears the whole scratch folder first, so a database or extra instances from an earlier
        // run cannot leak into the counts.
        fs::remove_all(root);
        fs::create_directories(root / "temp");
        for (int i = 0; i < count; ++i) {
            const auto dir = root / "instances" / ("instance-" + std::to_string(i));
            fs::create_directories(dir / "instance" / "mods");
            // The temporary stream closes at the end of the statement, so each file is complete
            // before the next folder is made.
            std::ofstream(dir / "instance.json", std::ios::binary)
                << *instance::schema::make_instance_config(realistic(i));
        }
        return 0;
    }

    rt::Runtime runtime;
    auto db = testkit::block_on(runtime, repos::load_and_migrate(root, std::nullopt));
    if (!db.ok()) {
        std::cerr << db.error().display() << "\n";
        return 1;
    }
    // The binding keeps the receiving end alive until main returns.
    auto [tx, rx] = rt::Broadcast<InvalidationEvent>::channel(1000);
    auto app = std::make_shared<AppInner>(std::move(tx), net::HttpClient(), std::make_shared<repos::DbClient>(std::move(db).value()));
    app->runtime_path = root;
    // The managers take their outside clients from the shared state, as start-up builds them.
    auto config = app::WebConfig::from_environment();
    if (!config.ok()) {
        std::cerr << config.error().display_chain() << "\n";
        return 1;
    }
    auto clients = app::WebClients::create(std::move(config).value());
    if (!clients.ok()) {
        std::cerr << clients.error().display_chain() << "\n";
        return 1;
    }
    app->web_clients = std::make_shared<const app::WebClients>(std::move(clients).value());
    // Comes after runtime_path and web_clients are set, since the managers draw on that shared
    // state.
    app::install_managers(app, std::nullopt);
    // Read after the database and managers are set up, so rss_growth_kb leaves their cost out and
    // shows what the two scans add to the peak.
    const long rss_before = peak_rss_kb();

    // A failed scan is reported on standard error and its time is still returned, so a figure only
    // means something when no error was printed.
    auto timed = [&]() {
        const auto start = std::chrono::steady_clock::now();
        auto r = testkit::block_on(runtime, instance::scan_instances(app->instance_manager(app)));
        if (!r.ok()) std::cerr << r.error().display_chain() << "\n";
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The order matters: the first scan registers the folders that the second one finds already
    // known.
    const double first = timed();
    const double second = timed();
    std::printf("instances=%d first_s=%.3f second_s=%.3f peak_rss_kb=%ld rss_growth_kb=%ld\n", count, first, second,
                peak_rss_kb(), peak_rss_kb() - rss_before);
    // Gives up main's hold on the state, and with it on the database client, before the files
    // underneath are deleted.
    app.reset();
    fs::remove_all(root);
    return 0;
}
