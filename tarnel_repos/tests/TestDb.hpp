#pragma once
// Helpers of the database tests: temporary runtime roots, raw SQL on a file,
// migrating a file to a given version, and running coroutines to completion.

#include <filesystem>
#include <string>
#include <vector>

#include "tarnel_repos/DatabaseManager.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/sqlite/Value.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::repos::test {

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A runtime root: the test kit's temporary directory and its database file.
class TempDir : public testkit::TempDir {
public:
    std::filesystem::path db() const { return path() / kDatabaseFileName; }
};

// Raw SQL on a file through its own short-lived connection.
void exec_sql(const std::filesystem::path& file, const std::string& sql);
std::vector<std::vector<Value>> query_sql(const std::filesystem::path& file, const std::string& sql);
std::int64_t query_int(const std::filesystem::path& file, const std::string& sql);
// The file after migrations 1..n (a new file when it does not exist).
void migrate_to(const std::filesystem::path& file, int n);
std::string file_bytes(const std::filesystem::path& file);

// A runtime on which tests await queries and tasks one at a time, as plain calls.
class Sync {
public:
    Sync() : runtime_(2) {}

    template <class T>
    T await(rt::Task<T> task) {
        std::optional<T> out;
        runtime_.block_on([&]() -> rt::Task<void> { out.emplace(co_await std::move(task)); }());
        return std::move(*out);
    }
    // Executes a built query (anything with `exec()`).
    template <class Q>
    Result<typename Q::Output> operator()(const Q& query) {
        return await(query.exec());
    }

private:
    rt::Runtime runtime_;
};

// A started database (migrated, tuned, seeded) in `dir`, with the lines it printed.
struct Started {
    DbClient client;
    std::vector<std::string> lines;
};
Started start(Sync& sync, const std::filesystem::path& dir, std::optional<std::string> consent = std::nullopt);

}  // namespace tarnel::repos::test
