// Times the query engine against the sqlite3 command-line tool on one file:
// (a) the library listing (1,000 instances in 50 groups with their content rows),
// (b) 10,000 single-row reads by key. Usage: tarnel_repos_bench [sqlite3-binary]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

// Seconds the sqlite3 tool takes for `script` on `db`, less its start-up.
double cli_seconds(const std::string& sqlite3, const std::filesystem::path& db, const std::filesystem::path& dir,
                   const std::string& script) {
    auto run = [&](const std::string& body) {
        const auto file = dir / "bench.sql";
        std::ofstream(file) << ".output /dev/null\n" << body;
        const std::string cmd = sqlite3 + " '" + db.string() + "' < '" + file.string() + "'";
        const auto t = Clock::now();
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "sqlite3 failed\n");
        return seconds_since(t);
    };
    double best = 1e9, base = 1e9;
    for (int i = 0; i < 3; ++i) {
        base = std::min(base, run("SELECT 1;\n"));
        best = std::min(best, run(script));
    }
    return best - base;
}

void report(const char* name, double engine, double cli, int queries) {
    std::printf("%-34s engine %9.1f us/query   sqlite3 %9.1f us/query   ratio %.2f\n", name, engine * 1e6 / queries,
                cli * 1e6 / queries, engine / cli);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string sqlite3 = argc > 1 ? argv[1] : "sqlite3";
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

    namespace ig = db::instance_group;
    namespace in = db::instance;
    auto listing = client->instance_group().find_many({}).order_by(ig::group_index.order(SortOrder::Asc)).with(
        ig::instances.fetch().order_by(in::index.order(SortOrder::Asc)).with(in::mods.fetch()));

    // Warm up, then time.
    auto rows = await(listing.exec());
    size_t mods = 0;
    for (const auto& g : *rows)
        for (const auto& i : *g.instances) mods += i.mods->size();
    std::printf("file: %d groups, %d instances, %zu content rows\n", kGroups, kInstances, mods);
    auto t = Clock::now();
    for (int i = 0; i < kListRuns; ++i)
        if (!await(listing.exec()).ok()) return 1;
    const double engine_list = seconds_since(t);

    // One coroutine awaits the reads one after another, as a manager would.
    bool reads_ok = true;
    DbClient reader = *client;
    t = Clock::now();
    runtime.block_on([&]() -> rt::Task<void> {
        for (int i = 0; i < kReads; ++i) {
            auto one = reader.instance().find_unique(in::id.equals(i % kInstances + 1));
            auto got = co_await one.exec();
            reads_ok = reads_ok && got.ok() && got->has_value();
        }
    }());
    const double engine_reads = seconds_since(t);
    if (!reads_ok) return 1;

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
    const double cli_list = cli_seconds(sqlite3, dir / kDatabaseFileName, dir, list_sql);
    const double cli_reads = cli_seconds(sqlite3, dir / kDatabaseFileName, dir, read_sql);

    report("(a) library listing with content", engine_list, cli_list, kListRuns);
    report("(b) single-row read by key", engine_reads, cli_reads, kReads);
    client = Error::msg("closed");
    std::filesystem::remove_all(dir);
    return 0;
}
