// Times the query engine against the sqlite3 command-line tool on one file:
// (a) the library listing (1,000 instances in 50 groups with their content rows),
// (b) 10,000 single-row reads by key.
// Both sides run in turn, ours then sqlite3, `runs` times; each figure is the
// median of its runs (the tool's start-up, the median of as many runs of an
// empty script taken in the same turns, is subtracted from each of its runs).
// Usage: tarnel_repos_bench [--runs N] [--only listing|reads] [sqlite3-binary]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tarnel_repos/DatabaseManager.hpp"
#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/sqlite/Connection.hpp"
#include "tarnel_scheduler/Runtime.hpp"

using namespace tarnel;
using namespace tarnel::repos;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kGroups = 50, kInstances = 1000, kModsPerInstance = 5, kListRuns = 50, kReads = 10000;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void fill(const std::filesystem::path& db) {
    auto c = Connection::open(db.string(), Connection::kReadWrite);
    if (!c.ok()) std::abort();
    std::string sql = "BEGIN; INSERT INTO ModMetadata (id, murmur2, sha512, sha1, modloaders) VALUES ('m', 1, x'01', x'02', 'fabric');";
    for (int g = 1; g <= kGroups; ++g)
        sql += "INSERT INTO InstanceGroup (id, name, groupIndex) VALUES (" + std::to_string(g) + ", 'group " +
               std::to_string(g) + "', " + std::to_string(g) + ");";
    for (int i = 1; i <= kInstances; ++i) {
        sql += "INSERT INTO Instance (id, name, shortpath, \"index\", groupId) VALUES (" + std::to_string(i) +
               ", 'instance " + std::to_string(i) + "', 'i" + std::to_string(i) + "', " + std::to_string(i) + ", " +
               std::to_string((i - 1) % kGroups + 1) + ");";
        for (int m = 0; m < kModsPerInstance; ++m)
            sql += "INSERT INTO ModFileCache (id, instanceId, filename, filesize, enabled, metadataId) VALUES ('f" +
                   std::to_string(i) + "_" + std::to_string(m) + "', " + std::to_string(i) + ", 'mod" +
                   std::to_string(m) + ".jar', 1000, 1, 'm');";
    }
    sql += "COMMIT;";
    if (!c->exec(sql).ok()) std::abort();
}

// The sqlite3 tool on one file, each script written once.
class Cli {
public:
    Cli(std::string sqlite3, std::filesystem::path db, std::filesystem::path dir)
        : sqlite3_(std::move(sqlite3)), db_(std::move(db)), dir_(std::move(dir)) {}

    // Seconds one run of `name` takes, start-up included.
    double run(const std::string& name, const std::string& body) {
        const auto file = dir_ / (name + ".sql");
        if (!std::filesystem::exists(file)) std::ofstream(file) << ".output /dev/null\n" << body;
        const std::string cmd = sqlite3_ + " '" + db_.string() + "' < '" + file.string() + "'";
        const auto t = Clock::now();
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "sqlite3 failed\n");
        return seconds_since(t);
    }
    double startup() { return run("empty", "SELECT 1;\n"); }

private:
    std::string sqlite3_;
    std::filesystem::path db_, dir_;
};

// Per-query medians of both sides, from seconds per run of `queries` queries.
void report(const char* name, const std::vector<double>& engine, std::vector<double> cli,
            const std::vector<double>& startup, int queries) {
    const double base = median(startup);
    for (auto& s : cli) s = std::max(s - base, 0.0);
    const double e = median(engine), c = median(cli);
    auto us = [&](double s) { return s * 1e6 / queries; };
    std::printf("%-34s engine %9.1f us/query   sqlite3 %9.1f us/query   ratio %.2f   (%zu runs, ranges %.1f-%.1f "
                "and %.1f-%.1f)\n",
                name, us(e), us(c), e / c, engine.size(), us(*std::min_element(engine.begin(), engine.end())),
                us(*std::max_element(engine.begin(), engine.end())), us(*std::min_element(cli.begin(), cli.end())),
                us(*std::max_element(cli.begin(), cli.end())));
}

}  // namespace

int main(int argc, char** argv) {
    std::string sqlite3 = "sqlite3", only;
    int runs = 7;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
            only = argv[++i];
        } else {
            sqlite3 = argv[i];
        }
    }
    const bool do_listing = only.empty() || only == "listing", do_reads = only.empty() || only == "reads";
    const auto dir = std::filesystem::temp_directory_path() / ("tarnel_db_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    rt::Runtime runtime(2);

    auto await = [&](auto task) {
        std::optional<typename decltype(task)::value_type> out;
        runtime.block_on([&]() -> rt::Task<void> { out.emplace(co_await std::move(task)); }());
        return std::move(*out);
    };
    LoadOptions quiet;
    quiet.print_line = [](std::string_view) {};
    { auto first = await(load_and_migrate(dir, std::nullopt, quiet)); if (!first.ok()) return 1; }
    fill(dir / kDatabaseFileName);
    auto client = await(load_and_migrate(dir, std::nullopt, quiet));
    if (!client.ok()) return 1;
    Cli cli(sqlite3, dir / kDatabaseFileName, dir);

    namespace ig = db::instance_group;
    namespace in = db::instance;
    auto listing = client->instance_group().find_many({}).order_by(ig::group_index.order(SortOrder::Asc)).with(
        ig::instances.fetch().order_by(in::index.order(SortOrder::Asc)).with(in::mods.fetch()));

    const std::string cols_i = "id, name, shortpath, favorite, hasPackUpdate, \"index\", libraryPosition, groupId";
    std::string list_sql;
    for (int i = 0; i < kListRuns; ++i)
        list_sql += "SELECT id, name, groupIndex, libraryPosition FROM InstanceGroup ORDER BY groupIndex;\n"
                    "SELECT " + cols_i + " FROM Instance WHERE groupId IN (SELECT id FROM InstanceGroup) ORDER BY \"index\";\n"
                    "SELECT id, lastUpdatedAt, instanceId, filename, filesize, enabled, addonType, metadataId FROM "
                    "ModFileCache WHERE instanceId IN (SELECT id FROM Instance) ORDER BY id;\n";
    std::string read_sql;
    for (int i = 0; i < kReads; ++i)
        read_sql += "SELECT " + cols_i + " FROM Instance WHERE id = " + std::to_string(i % kInstances + 1) + ";\n";

    // Warm up both sides.
    auto rows = await(listing.exec());
    if (!rows.ok()) return 1;
    size_t mods = 0;
    for (const auto& g : *rows)
        for (const auto& i : *g.instances) mods += i.mods->size();
    std::printf("file: %d groups, %d instances, %zu content rows\n", kGroups, kInstances, mods);
    (void)cli.run("listing", list_sql);
    (void)cli.run("reads", read_sql);

    // One coroutine awaits the reads one after another, as a manager would.
    DbClient reader = *client;
    auto engine_reads = [&]() -> double {
        bool reads_ok = true;
        const auto t = Clock::now();
        runtime.block_on([&]() -> rt::Task<void> {
            for (int i = 0; i < kReads; ++i) {
                auto one = reader.instance().find_unique(in::id.equals(i % kInstances + 1));
                auto got = co_await one.exec();
                reads_ok = reads_ok && got.ok() && got->has_value();
            }
        }());
        const double s = seconds_since(t);
        if (!reads_ok) std::exit(1);
        return s;
    };
    auto engine_listing = [&]() -> double {
        const auto t = Clock::now();
        for (int i = 0; i < kListRuns; ++i)
            if (!await(listing.exec()).ok()) std::exit(1);
        return seconds_since(t);
    };

    std::vector<double> list_engine, list_cli, read_engine, read_cli, startup;
    for (int r = 0; r < runs; ++r) {
        startup.push_back(cli.startup());
        if (do_listing) {
            list_engine.push_back(engine_listing());
            list_cli.push_back(cli.run("listing", list_sql));
        }
        if (do_reads) {
            read_engine.push_back(engine_reads());
            read_cli.push_back(cli.run("reads", read_sql));
        }
    }
    if (do_listing) report("(a) library listing with content", list_engine, list_cli, startup, kListRuns);
    if (do_reads) report("(b) single-row read by key", read_engine, read_cli, startup, kReads);
    client = Error::msg("closed");
    std::filesystem::remove_all(dir);
    return 0;
}
