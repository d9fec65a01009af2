/*
 * Runs SQL on one SQLite connection and keeps compiled statements for reuse, keyed by their exact
 * SQL text. prepare hands out a Statement as a lease; it is bound, stepped and read, and its
 * destructor gives a cached statement back through release or finalizes an uncached one. query and
 * execute wrap that whole path. Leases hold a plain pointer to the Connection, so it must stay in
 * place, open and alive until they end. Failures come back as Result errors, read from the handle
 * right after the failing call.
 */
#include "tarnel_repos/sqlite/Connection.hpp"

#include <sqlite3.h>

#include "tarnel_core/io/OsError.hpp"
#include "tarnel_repos/sqlite/SqliteError.hpp"

namespace tarnel::repos {
namespace {
// A soft limit: prepare checks it before adding an entry and drops idle ones, but busy entries
// stay, so the cache can grow past it while many leases are out.
constexpr size_t kCacheLimit = 512;
}

Statement::Statement(Connection* conn, sqlite3_stmt* stmt, bool cached)
    : conn_(conn), stmt_(stmt), cached_(cached) {}

Statement::Statement(Statement&& other) noexcept
    : conn_(other.conn_), stmt_(other.stmt_), cached_(other.cached_) {
    // The source's destructor sees null and does nothing, so the statement is given back once.
    other.stmt_ = nullptr;
}

Statement::~Statement() {
    if (!stmt_) return;
    if (cached_) {
        conn_->release(stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
}

// The case numbers follow the order of alternatives in Value: null, integer, real, text, blob.
// SQLite numbers parameters from 1.
Result<void> Statement::bind(int i, const Value& v) {
    int rc = SQLITE_OK;
    switch (v.index()) {
        case 0: rc = sqlite3_bind_null(stmt_, i); break;
        case 1: rc = sqlite3_bind_int64(stmt_, i, std::get<1>(v)); break;
        case 2: rc = sqlite3_bind_double(stmt_, i, std::get<2>(v)); break;
        case 3: {
            const auto& s = std::get<3>(v);
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so v may go away before the statement
            // is stepped. The explicit length keeps embedded NUL characters.
            rc = sqlite3_bind_text64(stmt_, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        default: {
            const auto& b = std::get<4>(v);
            rc = sqlite3_bind_blob64(stmt_, i, b.data(), b.size(), SQLITE_TRANSIENT);
            break;
        }
    }
    if (rc != SQLITE_OK) return SqliteError::from(conn_->handle(), rc);
    return {};
}

// Stops at the first failure. Placeholders beyond params.size() stay NULL, as a statement is
// either new or had its bindings cleared by release.
Result<void> Statement::bind_all(const std::vector<Value>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
        auto r = bind(static_cast<int>(i + 1), params[i]);
        if (!r.ok()) return r;
    }
    return {};
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return SqliteError::from(conn_->handle(), rc);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int i) const {
    const char* n = sqlite3_column_name(stmt_, i);
    return n ? n : "";
}

Value Statement::column(int i) const {
    switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_INTEGER: return std::int64_t{sqlite3_column_int64(stmt_, i)};
        case SQLITE_FLOAT: return sqlite3_column_double(stmt_, i);
        case SQLITE_TEXT: {
            // The pointer is fetched before the byte count, since fetching text may convert the
            // encoding and change the length. Both are copied into the string before a later step
            // can invalidate them.
            auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
            return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
        }
        case SQLITE_BLOB: {
            auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
            auto n = static_cast<size_t>(sqlite3_column_bytes(stmt_, i));
            // A zero-length blob gives a null pointer and a count of 0, which makes an empty
            // Bytes.
            return Bytes(p, p + n);
        }
        default: return std::monostate{};
    }
}

ValueRef Statement::column_ref(int i) const {
    // One call for the column, then the value's own accessors, which (unlike
    // the column ones) take no lock: the connection serves one thread at a time.
    sqlite3_value* v = sqlite3_column_value(stmt_, i);
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: return ValueRef::of_integer(sqlite3_value_int64(v));
        case SQLITE_FLOAT: return ValueRef::of_real(sqlite3_value_double(v));
        case SQLITE_TEXT: {
            // The text first, then its length (which the conversion may change).
            auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            return ValueRef::of_bytes(ValueRef::Kind::Text,
                                      std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))));
        }
        case SQLITE_BLOB: {
            auto* p = static_cast<const char*>(sqlite3_value_blob(v));
            return ValueRef::of_bytes(ValueRef::Kind::Blob,
                                      std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))));
        }
        default: return ValueRef();
    }
}

Result<Connection> Connection::open(const std::string& filename, int flags, std::chrono::milliseconds busy_timeout) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(filename.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually supplies a handle even when opening fails. The error details live in it,
        // so they are read before it is closed.
        SqliteError err = SqliteError::from(db, rc);
        // The file-system error behind it ("Is a directory", "Permission denied"), when there is one.
        const int os_error = db ? sqlite3_system_errno(db) : 0;
        sqlite3_close_v2(db);
        if (os_error != 0) return Error::wrap(std::move(err), Error::msg(io::os_error_text(os_error)));
        return err;
    }
    // From here on result codes may carry extra detail above the low byte, which is why the error
    // code masks them with 0xff.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(busy_timeout.count()));
    return Connection(db);
}

Connection::Connection(Connection&& other) noexcept : db_(other.db_), cache_(std::move(other.cache_)) {
    other.db_ = nullptr;
    // A moved-from map may still hold entries; clearing it keeps the source's destructor from
    // finalizing statements that now belong to this object.
    other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // Statements go before their connection, here as in the destructor: sqlite3_close_v2 would
        // otherwise keep the old connection alive until its last statement is finalized.
        finalize_cache();
        if (db_) sqlite3_close_v2(db_);
        db_ = other.db_;
        cache_ = std::move(other.cache_);
        other.db_ = nullptr;
        other.cache_.clear();
    }
    return *this;
}

Connection::~Connection() {
    finalize_cache();
    if (db_) sqlite3_close_v2(db_);
}

// Finalizes busy entries as well, so no cached lease may be outstanding when this runs.
void Connection::finalize_cache() {
    for (auto& [sql, c] : cache_) sqlite3_finalize(c.stmt);
    cache_.clear();
}

Result<void> Connection::close() {
    finalize_cache();
    if (!db_) return {};
    // Unlike sqlite3_close_v2, this refuses with SQLITE_BUSY while statements remain, for example
    // an uncached lease. The handle is then still open, so its error can be read before the
    // deferred close below. Either way db_ ends up null, and a second close succeeds without doing
    // anything.
    int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK) {
        SqliteError err = SqliteError::from(db_, rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return err;
    }
    db_ = nullptr;
    return {};
}

Result<void> Connection::exec(std::string_view sql) {
    // sqlite3_exec needs a NUL-terminated string, which a string_view does not promise.
    std::string text(sql);
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        // SQLite allocated msg, so it is copied before being freed; it can be null, and the
        // generic text for rc then stands in.
        std::string m = msg ? msg : sqlite3_errstr(rc);
        sqlite3_free(msg);
        return SqliteError(rc & 0xff, sqlite3_extended_errcode(db_), std::move(m));
    }
    return {};
}

Result<Statement> Connection::prepare(const std::string& sql) {
    auto it = cache_.find(sql);
    // One compiled statement has a single cursor and one set of bindings, so a busy entry cannot
    // be shared. A nested use of the same SQL gets its own uncached statement below.
    if (it != cache_.end() && !it->second.busy) {
        it->second.busy = true;
        return Statement(this, it->second.stmt, true);
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &stmt, nullptr);
    if (rc != SQLITE_OK) return SqliteError::from(db_, rc);
    // SQL holding just blanks or comments compiles without error but yields no statement.
    if (!stmt) return SqliteError(SQLITE_MISUSE, SQLITE_MISUSE, "empty statement");
    if (it != cache_.end()) return Statement(this, stmt, false);  // the cached one is in use
    // Drops every idle entry at once, not just the oldest. With 512 entries of which 2 are busy,
    // 510 are finalized and the new one makes 3.
    if (cache_.size() >= kCacheLimit) {
        for (auto i = cache_.begin(); i != cache_.end();) {
            if (i->second.busy) {
                ++i;
                continue;
            }
            sqlite3_finalize(i->second.stmt);
            i = cache_.erase(i);
        }
    }
    // The key is known to be absent here, since a found entry has returned above. It starts busy
    // because the lease is handed out at once.
    cache_.emplace(sql, CachedStatement{stmt, true});
    return Statement(this, stmt, true);
}

void Connection::release(sqlite3_stmt* stmt) {
    // Resetting ends the execution and lets go of the locks it held, even if the rows were not
    // read to the end. Its result is ignored because it repeats a failure step already reported.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // The lease carries no SQL text, so the entry is found by pointer, in time proportional to the
    // cache size.
    for (auto& [sql, c] : cache_) {
        if (c.stmt == stmt) {
            c.busy = false;
            return;
        }
    }
    sqlite3_finalize(stmt);  // evicted while leased
}

// Copies all rows into memory before returning; for large results, prepare with step and
// column_ref avoids that. A failure midway discards the rows read so far.
Result<std::vector<std::vector<Value>>> Connection::query(const std::string& sql, const std::vector<Value>& params) {
    auto st = prepare(sql);
    if (!st.ok()) return std::move(st).error();
    auto b = st->bind_all(params);
    if (!b.ok()) return std::move(b).error();
    std::vector<std::vector<Value>> rows;
    for (;;) {
        auto more = st->step();
        if (!more.ok()) return std::move(more).error();
        if (!*more) break;
        std::vector<Value> row;
        int n = st->column_count();
        row.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) row.push_back(st->column(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<std::int64_t> Connection::execute(const std::string& sql, const std::vector<Value>& params) {
    auto st = prepare(sql);
    if (!st.ok()) return std::move(st).error();
    auto b = st->bind_all(params);
    if (!b.ok()) return std::move(b).error();
    // Rows a statement may return are stepped over, as the work is complete only at SQLITE_DONE.
    for (;;) {
        auto more = st->step();
        if (!more.ok()) return std::move(more).error();
        if (!*more) break;
    }
    // SQLite keeps the count of the latest INSERT, UPDATE or DELETE, so a statement of another
    // kind, such as CREATE TABLE, leaves the earlier number in place.
    return changes();
}

Result<std::int32_t> Connection::user_version() {
    auto rows = query("PRAGMA user_version");
    if (!rows.ok()) return std::move(rows).error();
    if (rows->empty() || rows->front().empty()) return 0;
    const auto* v = std::get_if<std::int64_t>(&rows->front().front());
    return v ? static_cast<std::int32_t>(*v) : 0;
}

Result<void> Connection::set_user_version(std::int32_t v) {
    return exec("PRAGMA user_version = " + std::to_string(v));
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

// Autocommit is off between BEGIN and the COMMIT or ROLLBACK that ends it.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

}  // namespace tarnel::repos
