#pragma once
// RAII wrapper over one SQLite connection with a cache of prepared statements.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_repos/sqlite/Value.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace tarnel::repos {

class Connection;

// How long a connection waits for a lock another connection (of this process
// or of another program) holds, before its statement fails with "database is
// locked", unless it is opened with a wait of its own.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// A prepared statement borrowed from the connection's cache (or owned when it is
// not cached); returned to the cache, reset and unbound, when the lease ends.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Binds positional parameters 1..n.
    Result<void> bind_all(const std::vector<Value>& params);
    Result<void> bind(int index, const Value& v);
    // Steps once: true when a row is available, false when done.
    Result<bool> step();
    int column_count() const;
    std::string column_name(int i) const;
    Value column(int i) const;
    // The value in place, valid until the next step or the end of the lease.
    ValueRef column_ref(int i) const;

private:
    friend class Connection;
    Statement(Connection* conn, sqlite3_stmt* stmt, bool cached);
    Connection* conn_;
    sqlite3_stmt* stmt_;
    bool cached_;
};

class Connection {
public:
    static constexpr int kReadWrite = 0x2, kCreate = 0x4, kUri = 0x40, kNoMutex = 0x8000;

    // Opens `filename` (a path, or a "file:" URI when kUri is given); its
    // statements wait up to `busy_timeout` for a lock.
    static Result<Connection> open(const std::string& filename, int flags,
                                   std::chrono::milliseconds busy_timeout = kBusyTimeout);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    ~Connection();

    // Runs one or more statements; rows are ignored.
    Result<void> exec(std::string_view sql);
    // A cached prepared statement for `sql` (one statement).
    Result<Statement> prepare(const std::string& sql);
    // Prepares, binds, steps through and returns every row's values.
    Result<std::vector<std::vector<Value>>> query(const std::string& sql, const std::vector<Value>& params = {});
    // Prepares, binds, runs and returns the number of changed rows.
    Result<std::int64_t> execute(const std::string& sql, const std::vector<Value>& params = {});

    Result<std::int32_t> user_version();
    Result<void> set_user_version(std::int32_t v);

    std::int64_t changes() const;
    bool in_transaction() const;
    // Closes explicitly, reporting a failure; the destructor closes silently.
    Result<void> close();
    sqlite3* handle() const { return db_; }

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    friend class Statement;
    void release(sqlite3_stmt* stmt);
    void finalize_cache();

    struct CachedStatement {
        sqlite3_stmt* stmt;
        bool busy;
    };
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, CachedStatement> cache_;
};

}  // namespace tarnel::repos
