#pragma once
// The query client of the process: one writing connection on its own thread,
// shared by every manager, and read connections used on the reader's own
// thread. Queries are awaited from coroutines; batches and interactive
// transactions hold the writing connection for their whole run, and begin as
// writes. Each statement waits up to the client's busy timeout (by default
// kBusyTimeout, sqlite/Connection.hpp) for a lock another program holds;
// writes queued behind one that waits wait their turn first.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_repos/engine/Engine.hpp"
#include "tarnel_repos/engine/QueryError.hpp"
#include "tarnel_repos/engine/DbThread.hpp"
#include "tarnel_repos/engine/ReadPool.hpp"
#include "tarnel_repos/sqlite/Connection.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::repos {

namespace db {
namespace app_configuration { class Actions; }
namespace frontend_preference { class Actions; }
namespace java { class Actions; }
namespace java_profile { class Actions; }
namespace account { class Actions; }
namespace skin { class Actions; }
namespace instance { class Actions; }
namespace instance_group { class Actions; }
namespace server { class Actions; }
namespace server_group { class Actions; }
namespace mod_file_cache { class Actions; }
namespace server_mod_file_cache { class Actions; }
namespace http_cache { class Actions; }
namespace version_info_cache { class Actions; }
namespace partial_version_info_cache { class Actions; }
namespace lwjgl_meta_cache { class Actions; }
namespace assets_meta_cache { class Actions; }
namespace mod_metadata { class Actions; }
namespace curse_forge_mod_cache { class Actions; }
namespace modrinth_mod_cache { class Actions; }
namespace local_mod_image_cache { class Actions; }
namespace curse_forge_mod_image_cache { class Actions; }
namespace modrinth_mod_image_cache { class Actions; }
namespace curse_forge_modpack_cache { class Actions; }
namespace modrinth_modpack_cache { class Actions; }
namespace curse_forge_modpack_image_cache { class Actions; }
namespace modrinth_modpack_image_cache { class Actions; }
}  // namespace db

struct TransactionOptions {
    std::chrono::milliseconds max_wait{2000};  // wait for the connection at begin
    std::chrono::milliseconds timeout{5000};   // the transaction expires after this
};

class DbClient;

namespace detail {
template <class Q>
struct BatchItem {
    using Output = typename Q::Output;
    static Result<Output> run(const Q& q, Connection& c) { return q.run(c); }
};
template <class Q>
struct BatchItem<std::vector<Q>> {
    using Output = std::vector<typename Q::Output>;
    static Result<Output> run(const std::vector<Q>& qs, Connection& c) {
        Output out;
        out.reserve(qs.size());
        for (const auto& q : qs) {
            auto r = q.run(c);
            if (!r.ok()) return std::move(r).error();
            out.push_back(std::move(r).value());
        }
        return out;
    }
};
template <class T>
struct TaskResult;
template <class T>
struct TaskResult<rt::Task<Result<T>>> {
    using type = T;
};
}  // namespace detail

class DbClient {
public:
    DbClient() = default;

    // Opens the file named by `url` ("file:<path>?connection_limit=1") on the
    // client's own thread with foreign-key enforcement on, each of its
    // connections waiting up to `busy_timeout` for a lock. When the file is in
    // WAL mode then, reads may also use read connections (`read`).
    static rt::Task<Result<DbClient>> connect(std::string url, std::chrono::milliseconds busy_timeout = kBusyTimeout);

    bool connected() const { return thread_ != nullptr; }

    // Runs `fn` on the database thread (inside this client's transaction, if any).
    template <class R>
    rt::Task<Result<R>> run(std::function<Result<R>(Connection&)> fn) const {
        return run_on<R>(thread_, readers_, tx_, std::move(fn), Access::write);
    }

    // Runs `fn`, which only reads, on the caller's thread on a read connection,
    // in one snapshot unless `one_statement`. It runs on the database thread
    // instead, like `run`, inside a transaction, without read connections, when
    // none is free, or while a write submitted before it is not done. So a read
    // sees every write submitted before it, and never waits for another
    // caller's interactive transaction (it sees what was committed before it).
    template <class R>
    rt::Task<Result<R>> read(std::function<Result<R>(Connection&)> fn, bool one_statement) const {
        return run_on<R>(thread_, readers_, tx_, std::move(fn),
                         one_statement ? Access::read_one_statement : Access::read);
    }

    // The table modules.
    db::app_configuration::Actions app_configuration() const;
    db::frontend_preference::Actions frontend_preference() const;
    db::java::Actions java() const;
    db::java_profile::Actions java_profile() const;
    db::account::Actions account() const;
    db::skin::Actions skin() const;
    db::instance::Actions instance() const;
    db::instance_group::Actions instance_group() const;
    db::server::Actions server() const;
    db::server_group::Actions server_group() const;
    db::mod_file_cache::Actions mod_file_cache() const;
    db::server_mod_file_cache::Actions server_mod_file_cache() const;
    db::http_cache::Actions http_cache() const;
    db::version_info_cache::Actions version_info_cache() const;
    db::partial_version_info_cache::Actions partial_version_info_cache() const;
    db::lwjgl_meta_cache::Actions lwjgl_meta_cache() const;
    db::assets_meta_cache::Actions assets_meta_cache() const;
    db::mod_metadata::Actions mod_metadata() const;
    db::curse_forge_mod_cache::Actions curse_forge_mod_cache() const;
    db::modrinth_mod_cache::Actions modrinth_mod_cache() const;
    db::local_mod_image_cache::Actions local_mod_image_cache() const;
    db::curse_forge_mod_image_cache::Actions curse_forge_mod_image_cache() const;
    db::modrinth_mod_image_cache::Actions modrinth_mod_image_cache() const;
    db::curse_forge_modpack_cache::Actions curse_forge_modpack_cache() const;
    db::modrinth_modpack_cache::Actions modrinth_modpack_cache() const;
    db::curse_forge_modpack_image_cache::Actions curse_forge_modpack_image_cache() const;
    db::modrinth_modpack_image_cache::Actions modrinth_modpack_image_cache() const;

    rt::Task<Result<std::vector<Record>>> _raw_query(std::string sql, std::vector<Value> params = {}) const;
    // Rows decoded by column name through `R::from_record`.
    template <class R>
    rt::Task<Result<std::vector<R>>> _raw_query_as(std::string sql, std::vector<Value> params = {}) const {
        return run<std::vector<R>>([sql = std::move(sql), params = std::move(params)](Connection& c)
                                       -> Result<std::vector<R>> {
            auto rows = engine::raw_query(c, sql, params);
            if (!rows.ok()) return std::move(rows).error();
            std::vector<R> out;
            for (const auto& rec : *rows) {
                auto r = R::from_record(rec);
                if (!r.ok()) return std::move(r).error();
                out.push_back(std::move(r).value());
            }
            return out;
        });
    }
    rt::Task<Result<std::int64_t>> _raw_execute(std::string sql, std::vector<Value> params = {}) const;

    // A list of queries of one kind, in one transaction; results in order.
    template <class Q>
    rt::Task<Result<std::vector<typename Q::Output>>> _batch(std::vector<Q> queries) const {
        using Out = std::vector<typename Q::Output>;
        return run<Out>([qs = std::move(queries)](Connection& c) -> Result<Out> {
            return engine::atomically(c, [&] { return detail::BatchItem<std::vector<Q>>::run(qs, c); });
        });
    }
    // A group of two or three queries (each may be a list), in one transaction.
    template <class... Q>
        requires(sizeof...(Q) >= 2 && sizeof...(Q) <= 3)
    rt::Task<Result<std::tuple<typename detail::BatchItem<Q>::Output...>>> _batch(Q... queries) const {
        using Out = std::tuple<typename detail::BatchItem<Q>::Output...>;
        return run<Out>([qs = std::make_tuple(std::move(queries)...)](Connection& c) -> Result<Out> {
            return engine::atomically(c, [&]() -> Result<Out> {
                return run_group<Out>(qs, c, std::index_sequence_for<Q...>{});
            });
        });
    }

    // Runs `body(tx_client)` in an interactive transaction: committed when the
    // body succeeds, rolled back when it fails or throws.
    template <class F>
    auto _run_transaction(F body, TransactionOptions options = {}) const
        -> rt::Task<Result<typename detail::TaskResult<std::invoke_result_t<F, DbClient>>::type>> {
        using T = typename detail::TaskResult<std::invoke_result_t<F, DbClient>>::type;
        return run_transaction_on<T>(thread_, readers_,
                                     std::function<rt::Task<Result<T>>(DbClient)>(std::move(body)), options);
    }

private:
    DbClient(std::shared_ptr<DbThread> thread, std::shared_ptr<ReadPool> readers, std::uint64_t tx)
        : thread_(std::move(thread)), readers_(std::move(readers)), tx_(tx) {}

    static Error expired_error();
    static Error not_connected_error();

    // A borrowed callable run on a connection; what it refers to lives in the
    // awaiting coroutine, which stays suspended until it has run.
    struct WorkRef {
        void* self;
        void (*call)(void* self, Connection& c);
    };
    // What the work does: writes (on the database thread), or only reads, in
    // one snapshot or in one statement (on a read connection when one serves).
    enum class Access : std::uint8_t { write, read, read_one_statement };
    // The one place that submits work to the thread and awaits it: fails when
    // not connected or when the transaction `tx` expired, without calling `work`;
    // an exception thrown by `work` is rethrown to the caller. Work outside a
    // transaction counts as a write in `readers` until it is done.
    static rt::Task<Result<void>> run_work(std::shared_ptr<DbThread> thread, std::shared_ptr<ReadPool> readers,
                                           std::uint64_t tx, WorkRef work);
    // Runs `work`, which only reads, here on a leased read connection when it
    // is outside a transaction, no write is pending and a connection is free;
    // nothing when the work is to go to the thread instead.
    static std::optional<Result<void>> read_here(ReadPool* readers, std::uint64_t tx, WorkRef work, Access access);

    // The one coroutine per result type: `fn` is erased, so call sites and
    // queries with the same result share it. Reads run here when they can.
    template <class R>
    static rt::Task<Result<R>> run_on(std::shared_ptr<DbThread> thread, std::shared_ptr<ReadPool> readers,
                                      std::uint64_t tx, std::function<Result<R>(Connection&)> fn, Access access) {
        struct Slot {
            std::function<Result<R>(Connection&)>& fn;
            std::optional<Result<R>> out;
        } slot{fn, std::nullopt};
        const WorkRef work{&slot, [](void* self, Connection& c) {
                               auto& s = *static_cast<Slot*>(self);
                               s.out.emplace(s.fn(c));
                           }};
        if (access != Access::write) {
            if (auto here = read_here(readers.get(), tx, work, access)) {
                if (!here->ok()) co_return std::move(*here).error();
                co_return std::move(*slot.out);
            }
        }
        auto running = run_work(std::move(thread), std::move(readers), tx, work);
        auto ran = co_await std::move(running);
        if (!ran.ok()) co_return std::move(ran).error();
        co_return std::move(*slot.out);
    }

    template <class Out, class Tuple, size_t... I>
    static Result<Out> run_group(const Tuple& qs, Connection& c, std::index_sequence<I...>) {
        Out out;
        std::optional<Error> failed;
        auto one = [&](auto& slot, const auto& q) {
            if (failed) return;
            using Q = std::decay_t<decltype(q)>;
            auto r = detail::BatchItem<Q>::run(q, c);
            if (!r.ok()) {
                failed = std::move(r).error();
                return;
            }
            slot = std::move(r).value();
        };
        (one(std::get<I>(out), std::get<I>(qs)), ...);
        if (failed) return std::move(*failed);
        return out;
    }

    static rt::Task<Result<std::uint64_t>> begin_on(std::shared_ptr<DbThread> thread, TransactionOptions options);
    static rt::Task<Result<void>> finish_on(std::shared_ptr<DbThread> thread, std::uint64_t tx, bool commit);

    template <class T>
    static rt::Task<Result<T>> run_transaction_on(std::shared_ptr<DbThread> thread, std::shared_ptr<ReadPool> readers,
                                                  std::function<rt::Task<Result<T>>(DbClient)> body,
                                                  TransactionOptions options) {
        if (!thread) co_return not_connected_error();
        auto tx = co_await begin_on(thread, options);
        if (!tx.ok()) co_return std::move(tx).error();
        std::exception_ptr thrown;
        std::optional<Result<T>> result;
        DbClient bound(thread, readers, *tx);
        try {
            result.emplace(co_await body(bound));
        } catch (...) {
            thrown = std::current_exception();
        }
        if (thrown || !result->ok()) {
            auto rolled = co_await finish_on(thread, *tx, false);
            (void)rolled;
            if (thrown) std::rethrow_exception(thrown);
            co_return std::move(*result);
        }
        auto committed = co_await finish_on(thread, *tx, true);
        if (!committed.ok()) co_return std::move(committed).error();
        co_return std::move(*result);
    }

    // The readers are declared last so that, released together, they close
    // before the writer, which then checkpoints as the file's last connection.
    std::shared_ptr<DbThread> thread_;
    std::shared_ptr<ReadPool> readers_;
    std::uint64_t tx_ = 0;
};

}  // namespace tarnel::repos
