#include "tarnel_repos/DbClient.hpp"

#include <atomic>

#include "tarnel_core/text/Url.hpp"
#include "tarnel_scheduler/Offload.hpp"

namespace tarnel::repos {
namespace {

std::atomic<std::uint64_t> g_next_tx{1};

// "file:<path>?connection_limit=N": the path (percent-encoded) and the pool
// size (only 1 is served).
Result<std::string> parse_url(const std::string& url) {
    if (url.rfind("file:", 0) != 0) return Error::msg("Error configuring database connection: the address must start with \"file:\"");
    std::string rest = url.substr(5);
    auto q = rest.find('?');
    std::string path = text::percent_decode(rest.substr(0, q));
    if (q != std::string::npos) {
        std::string params = rest.substr(q + 1);
        if (params.rfind("connection_limit=", 0) == 0 && params.substr(17) != "1")
            return Error::msg("Error configuring database connection: only connection_limit=1 is supported");
    }
    if (path.empty()) return Error::msg("Error configuring database connection: empty database path");
    return path;
}

bool wal_mode(Connection& c) {
    auto mode = c.query("PRAGMA journal_mode");
    if (!mode.ok() || mode->empty() || mode->front().empty()) return false;
    const auto* text = std::get_if<std::string>(&mode->front().front());
    return text && *text == "wal";
}

}  // namespace

Error DbClient::expired_error() {
    return QueryError::execute(QueryError::kTransactionExpired,
                               "Transaction already closed: the transaction expired or was closed");
}

Error DbClient::not_connected_error() {
    return QueryError::execute(std::nullopt, "The database client is not connected");
}

std::optional<Result<void>> DbClient::read_here(ReadPool* readers, std::uint64_t tx, WorkRef work, Access access) {
    if (tx != 0 || !readers || !readers->writer_idle()) return std::nullopt;
    auto lease = readers->lease();
    if (!lease) return std::nullopt;
    Connection& c = **lease;
    // A single statement reads one state by itself; more need a snapshot.
    const bool snapshot = access == Access::read;
    if (snapshot) {
        if (auto r = engine::begin_read(c); !r.ok()) return r;
    }
    work.call(work.self, c);
    if (snapshot) engine::rollback(c);  // nothing was written: ending the snapshot is all
    return ok();
}

rt::Task<Result<void>> DbClient::run_work(std::shared_ptr<DbThread> thread, std::shared_ptr<ReadPool> readers,
                                          std::uint64_t tx, WorkRef work) {
    if (!thread) co_return not_connected_error();
    DbThread* t = thread.get();
    // Counted until the work is done, before the caller is resumed.
    std::shared_ptr<ReadPool> writes = tx == 0 ? std::move(readers) : nullptr;
    if (writes) writes->write_submitted();
    // Named closures: GCC 12 destroys closure temporaries of a co_await expression twice.
    auto job = [t, tx, work, writes]() -> Result<void> {
        struct Done {
            ReadPool* writes;
            ~Done() {
                if (writes) writes->write_done();
            }
        } done{writes.get()};
        if (tx != 0 && t->active_tx() != tx) return expired_error();
        work.call(work.self, t->connection());
        return ok();
    };
    auto submit = [thread, tx](rt::Job job) { thread->submit(std::move(job), tx); };
    co_return co_await rt::offload(std::move(job), std::move(submit));
}

rt::Task<Result<DbClient>> DbClient::connect(std::string url, std::chrono::milliseconds busy_timeout) {
    auto path = parse_url(url);
    if (!path.ok()) co_return std::move(path).error();
    // Open on a blocking worker so that an async worker never waits on the file.
    auto open = [p = *path, busy_timeout]() -> Result<Connection> {
        auto c = Connection::open(p, Connection::kReadWrite | Connection::kCreate | Connection::kNoMutex, busy_timeout);
        if (!c.ok()) return std::move(c).error().context("Error getting database connection");
        if (auto r = c->exec("PRAGMA foreign_keys = ON"); !r.ok())
            return std::move(r).error().context("Error getting database connection");
        return c;
    };
    // The closure is a named local: GCC 12 destroys closure temporaries of a co_await expression twice.
    auto conn = co_await rt::spawn_blocking(std::move(open));
    if (!conn.ok()) co_return std::move(conn).error();
    // Read connections only beside a WAL file: elsewhere a reader's lock would
    // make the writer fail. The mode is taken now, while nothing else runs.
    std::shared_ptr<ReadPool> readers;
    if (wal_mode(*conn)) readers = std::make_shared<ReadPool>(*path, busy_timeout);
    co_return DbClient(std::make_shared<DbThread>(std::move(conn).value()), std::move(readers), 0);
}

rt::Task<Result<std::vector<Record>>> DbClient::_raw_query(std::string sql, std::vector<Value> params) const {
    return run<std::vector<Record>>([sql = std::move(sql), params = std::move(params)](Connection& c) {
        return engine::raw_query(c, sql, params);
    });
}

rt::Task<Result<std::int64_t>> DbClient::_raw_execute(std::string sql, std::vector<Value> params) const {
    return run<std::int64_t>([sql = std::move(sql), params = std::move(params)](Connection& c) {
        return engine::raw_execute(c, sql, params);
    });
}

rt::Task<Result<std::uint64_t>> DbClient::begin_on(std::shared_ptr<DbThread> thread, TransactionOptions options) {
    const std::uint64_t tx = g_next_tx.fetch_add(1);
    DbThread* t = thread.get();
    auto work = [t, tx, options]() -> Result<std::uint64_t> {
        if (t->active_tx() != 0)
            return QueryError::execute(QueryError::kTransactionExpired,
                                       "Unable to start a transaction in the given time (" +
                                           std::to_string(options.max_wait.count()) + " ms)");
        if (auto r = engine::begin_write(t->connection()); !r.ok()) return std::move(r).error();
        t->hold(tx, options.timeout);
        return tx;
    };
    auto submit = [thread, options](rt::Job job) { thread->submit_begin(std::move(job), options.max_wait); };
    co_return co_await rt::offload(std::move(work), std::move(submit));
}

rt::Task<Result<void>> DbClient::finish_on(std::shared_ptr<DbThread> thread, std::uint64_t tx, bool commit) {
    DbThread* t = thread.get();
    auto work = [t, tx, commit]() -> Result<void> {
        if (t->active_tx() != tx) return expired_error();
        t->release_hold();
        if (!commit) {
            engine::rollback(t->connection());
            return {};
        }
        auto r = engine::commit(t->connection());
        if (!r.ok()) engine::rollback(t->connection());
        return r;
    };
    auto submit = [thread, tx](rt::Job job) { thread->submit(std::move(job), tx); };
    co_return co_await rt::offload(std::move(work), std::move(submit));
}

}  // namespace tarnel::repos
