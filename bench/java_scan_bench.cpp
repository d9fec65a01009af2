// Start-up Java scan with ten installations found, next to the probes run on
// their own. Each installation is a copy of the system JDK's launcher whose
// home links to the JDK (so every one has its own path and really starts a
// JVM); without a JDK the installations are shell scripts printing the probe
// lines. Per round: the ten probe commands run directly (reference), then the
// whole scan-and-sync on a fresh database. Prints per-round and median figures.
//
// usage: tarnel_java_scan_bench [rounds] [fake]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numeric>
#include <random>

#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/java/RealJavaChecker.hpp"
#include "tarnel_app/managers/java/discovery/RealDiscovery.hpp"
#include "tarnel_app/managers/java/probe/JavaCheckClass.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "tarnel_repos/db/Java.hpp"
#include "tarnel_repos/engine/Actions.hpp"
#include "tarnel_scheduler/Runtime.hpp"

// Times the same Java probes in three ways each round: as plain child processes, through the
// checker alone, and inside a full scan that records its results in a database. The difference
// between the first and the last is what the scan itself adds. The installations and the probe
// class are made once, before the first round, because every later step starts those launchers and
// the direct commands load that class. The installation paths reach the scan as one
// colon-separated list, through a discovery object that looks nowhere else for system Javas. Each
// round opens a database in a new folder, and medians over all rounds close the output.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tarnel;
using Clock = std::chrono::steady_clock;
constexpr int kInstallations = 10;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs `argv` with standard output and error drained; wall time of the run.
Clock::duration run_direct(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty, so a child that reads it gets end of file instead of waiting on the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    // posix_spawn wants pointers to non-const char. They point into the strings of argv, which
    // outlive the call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    // Takes args[0] as a path and does not search PATH.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) throw std::runtime_error("spawn");
    // The parent must drop its write end: while it stays open, read never reports end of file and
    // the loop below would not finish.
    close(fds[1]);
    char buf[4096];
    // Emptying the pipe keeps a talkative child from blocking on a full buffer.
    while (read(fds[0], buf, sizeof buf) > 0) {
    }
    int status = 0;
    // Reaps the child before the clock stops, so the time includes the JVM's shutdown.
    waitpid(pid, &status, 0);
    const auto took = Clock::now() - start;
    close(fds[0]);
    posix_spawn_file_actions_destroy(&actions);
    return took;
}

// Ten installations under `root`; true when they are real JVM launchers.
bool make_installations(const fs::path& root, std::vector<fs::path>& homes, bool force_fake) {
    auto java = force_fake ? std::nullopt : java::find_in_search_path("java");
    std::optional<fs::path> jdk_home;
    // Resolves links first, so a /usr/bin/java that leads to /usr/lib/jvm/x/bin/java gives the
    // home /usr/lib/jvm/x. Without a probe class to run, the scripts are used even if a JDK
    // exists.
    if (java && !java::java_check_class().empty()) jdk_home = fs::canonical(*java).parent_path().parent_path();
    for (int i = 0; i < kInstallations; ++i) {
        const fs::path home = root / ("jdk-" + std::to_string(i));
        fs::create_directories(home / "bin");
        if (jdk_home) {
            // A copy, because a linked launcher would resolve back to the one path in the JDK. The
            // other entries can be links; bin is left out as it already exists here as a real
            // folder.
            fs::copy_file(*jdk_home / "bin/java", home / "bin/java");
            for (const auto& e : fs::directory_iterator(*jdk_home))
                if (e.path().filename() != "bin") fs::create_symlink(e.path(), home / e.path().filename());
        } else {
            // The doubled backslashes leave \n for the shell's printf to expand. Installation 3
            // reports java.version=17.0.3, so each script has its own version.
            std::ofstream(home / "bin/java") << "#!/bin/sh\nprintf 'os.arch=amd64\\njava.version=17.0." << i
                                             << "\\njava.vendor=Fake\\n'\n";
            // A file made by a stream has no execute permission, and the script could not be
            // started without it.
            fs::permissions(home / "bin/java", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        }
        homes.push_back(home);
    }
    return jdk_home.has_value();
}

// Limits the search for system Javas to the given locations, while the search for managed ones
// goes to the real discovery on the round's runtime folder.
class TenInstallations final : public java::Discovery {
public:
    explicit TenInstallations(java::SystemLocations where, fs::path runtime)
        : where_(std::move(where)), managed_(rt_path::RuntimePath(std::move(runtime))) {}
    rt::Task<std::vector<fs::path>> find_java_paths() const override {
        co_return java::find_java_paths_in(where_);
    }
    rt::Task<std::vector<fs::path>> find_managed_java_paths() const override {
        co_return co_await managed_.find_managed_java_paths();
    }

private:
    java::SystemLocations where_;
    java::RealDiscovery managed_;
};

// Sorts its own copy, so the caller's order of rounds is kept. For 10, 20, 30 and 40 it gives 25.
// It needs at least one value, which main ensures by running at least one round.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 and is raised to one round. The default is odd, so a
    // median is then a value that was really measured.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // The process id keeps benchmarks running at the same time out of each other's folders.
    const fs::path work = fs::temp_directory_path() / ("tarnel-java-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    std::vector<fs::path> homes;
    const bool real = make_installations(work / "javas", homes, argc > 2 && std::string(argv[2]) == "fake");

    java::SystemLocations where;  // no fixed folders or bundles: only the ten installations
    std::string list;
    // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
    for (const auto& h : homes) list += (list.empty() ? "" : ":") + h.string();
#pragma GCC diagnostic pop
    where.java_path_var = list;

    // The probe class the reference commands run, written by the checker itself.
    const fs::path probe_dir = work / "probe";
    if (auto written = java::RealJavaChecker(probe_dir).ensure_probe_class(); !written.ok()) {
        std::fprintf(stderr, "cannot write the probe class: %s\n", written.error().display_chain().c_str());
        return 1;
    }

    rt::Runtime runtime;
    std::vector<double> direct_sums, scans, overheads, checks;
    std::printf("Java start-up scan, %d installations (%s), %d rounds\n", kInstallations,
                real ? "real JDK launchers" : "fake shell scripts", rounds);
    std::printf("%6s %18s %16s %14s %14s\n", "round", "probes alone ms", "checker only ms", "scan ms",
                "scan adds ms");
    for (int r = 0; r < rounds; ++r) {
        // The probes run one after another and their times are summed.
        Clock::duration direct{};
        for (const auto& h : homes)
            direct += run_direct({(h / "bin/java").string(), "-cp", probe_dir.string(), "JavaCheck"});

        // The same ten probes through the checker, without discovery or database.
        Clock::duration checked{};
        runtime.block_on([](const std::vector<fs::path>& homes, fs::path dir, Clock::duration& took) -> rt::Task<void> {
            const java::RealJavaChecker checker(dir);
            const auto start = Clock::now();
            for (size_t i = 0; i < homes.size(); ++i) {
                // Each probe is awaited before the next starts, which keeps this figure comparable
                // with the direct sum.
                auto probe = co_await checker.get_bin_info(homes[i] / "bin/java", java::JavaComponentType::Local);
                if (!probe.ok()) throw std::runtime_error(probe.error().display());
            }
            took = Clock::now() - start;
        }(homes, probe_dir, checked));

        // A new folder per round means an empty database, so each scan has to record all
        // installations again.
        const fs::path runtime_root = work / ("runtime-" + std::to_string(r));
        fs::create_directories(runtime_root);
        repos::LoadOptions options;
        // Discards the lines handed to it, so they do not break up the table of results.
        options.print_line = [](std::string_view) {};
        Clock::duration scan{};
        std::size_t rows = 0;
        runtime.block_on([](fs::path root, repos::LoadOptions options, java::SystemLocations where,
                            Clock::duration& took, std::size_t& rows) -> rt::Task<void> {
            // Opened before the clock starts, so creating and migrating the database is not
            // charged to the scan.
            auto db = co_await repos::load_and_migrate(root, std::nullopt, options);
            if (!db.ok()) throw std::runtime_error(db.error().display_chain());
            const TenInstallations discovery(where, root);
            const auto checker = java::RealJavaChecker::for_runtime(root);
            const auto start = Clock::now();
            auto scanned = co_await java::JavaManager::scan_and_sync(*db, discovery, checker, true);
            // Stops before the error check and the row count, which serve only the benchmark.
            took = Clock::now() - start;
            if (!scanned.ok()) throw std::runtime_error(scanned.error().display_chain());
            auto query = db->java().count({});
            auto count = co_await query.exec();
            rows = static_cast<std::size_t>(count.value());
        }(runtime_root, options, where, scan, rows));
        // A mismatch only warns; the round still enters the medians.
        if (rows != static_cast<std::size_t>(kInstallations))
            std::fprintf(stderr, "warning: %zu rows recorded, expected %d\n", rows, kInstallations);

        direct_sums.push_back(ms(direct));
        checks.push_back(ms(checked));
        scans.push_back(ms(scan));
        overheads.push_back(ms(scan) - ms(direct));
        std::printf("%6d %18.1f %16.1f %14.1f %14.1f\n", r + 1, direct_sums.back(), checks.back(), scans.back(),
                    overheads.back());
    }
    // The added time is the median of the differences per round, not the difference of the
    // medians. With direct times 100, 200, 300 and scans 150, 210, 340, the differences 50, 10, 40
    // give 40, while the medians differ by 10.
    const double d = median(direct_sums), s = median(scans), o = median(overheads);
    std::printf("median %18.1f %16.1f %14.1f %14.1f   (scan / probes alone = %.3f; per probe %.1f ms; target: adds < 50 ms)\n",
                d, median(checks), s, o, s / d, o / kInstallations);
    fs::remove_all(work);
    return 0;
}
