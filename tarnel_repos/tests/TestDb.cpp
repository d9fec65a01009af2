#include "TestDb.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tarnel_repos/sqlite/Connection.hpp"

namespace tarnel::repos::test {

namespace {
Connection open_file(const std::filesystem::path& file) {
    auto c = Connection::open(file.string(), Connection::kReadWrite | Connection::kCreate);
    if (!c.ok()) throw std::runtime_error(c.error().display());
    // The service's own pool may hold the write lock for a moment (checkpoints, seeding).
    if (auto r = c.value().exec("PRAGMA busy_timeout = 5000"); !r.ok()) throw std::runtime_error(r.error().display());
    return std::move(c).value();
}
}  // namespace

void exec_sql(const std::filesystem::path& file, const std::string& sql) {
    auto c = open_file(file);
    auto r = c.exec(sql);
    if (!r.ok()) throw std::runtime_error(r.error().display() + " in: " + sql);
}

std::vector<std::vector<Value>> query_sql(const std::filesystem::path& file, const std::string& sql) {
    auto c = open_file(file);
    auto r = c.query(sql);
    if (!r.ok()) throw std::runtime_error(r.error().display() + " in: " + sql);
    return std::move(r).value();
}

std::int64_t query_int(const std::filesystem::path& file, const std::string& sql) {
    auto rows = query_sql(file, sql);
    if (rows.empty() || rows[0].empty()) throw std::runtime_error("no row: " + sql);
    const auto* v = std::get_if<std::int64_t>(&rows[0][0]);
    if (!v) throw std::runtime_error("not an integer: " + sql);
    return *v;
}

void migrate_to(const std::filesystem::path& file, int n) {
    auto c = open_file(file);
    auto r = run_migrations(c, get_migrations().subspan(0, static_cast<size_t>(n)));
    if (!r.ok()) throw std::runtime_error(r.error().display_chain());
}

std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

Started start(Sync& sync, const std::filesystem::path& dir, std::optional<std::string> consent) {
    auto lines = std::make_shared<std::vector<std::string>>();
    LoadOptions options;
    options.print_line = [lines](std::string_view l) { lines->emplace_back(l); };
    options.total_memory_bytes = 16ULL << 30;
    auto client = sync.await(load_and_migrate(dir, std::move(consent), options));
    if (!client.ok()) throw std::runtime_error(client.error().display_chain());
    Started out;
    out.client = std::move(client).value();
    out.lines = *lines;
    return out;
}

}  // namespace tarnel::repos::test
