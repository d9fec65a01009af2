/*
 * Builds typed queries on top of the untyped engine. TableActions hands out query objects that
 * hold a copy of the client plus conditions, keys and assignments already stripped of their table
 * type. exec() sends a copy of the query to the client, which calls run() with a connection, and
 * run() passes the arguments and the table's description to the engine. Rows come back through T's
 * decoding: finds leave damaged rows out, while writes that return one record report the damage as
 * an error. Queries that only read derive from ReadExecutable, the others from Executable, and
 * both reach into the derived class for its client.
 */
#pragma once
// Typed queries of one table (T is its tag: `desc()`, `Data`, `decode`). A query
// is a value: built, refined, then executed at most once with `exec()` (or run
// inside a batch). The table modules derive their `Actions` from TableActions.

#include <cstdint>
#include <optional>
#include <vector>

#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/engine/Engine.hpp"
#include "tarnel_repos/engine/Params.hpp"
#include "tarnel_repos/engine/QueryError.hpp"
#include "tarnel_repos/engine/TypedRows.hpp"

namespace tarnel::repos {

// exec() of every query: runs a copy of the query on the client's connection.
template <class Q, class Out>
class Executable {
public:
    using Output = Out;
    // The lambda owns a copy of the query, so the task does not depend on this object: exec() may
    // be called on a temporary at the end of a chain, and refining the query afterwards does not
    // change what was started. The cast needs Q to derive from Executable<Q, Out>, and Q must
    // befriend this base because client_ is private.
    rt::Task<Result<Out>> exec() const {
        const Q& self = static_cast<const Q&>(*this);
        return self.client_.template run<Out>([q = self](Connection& c) { return q.run(c); });
    }
};

// exec() of the queries that only read: on a read connection when one can serve
// it (DbClient::read).
template <class Q, class Out>
class ReadExecutable {
public:
    using Output = Out;
    // Works on a copy like Executable::exec(), but also tells the client through one_statement()
    // whether the query loads no relations. A reading query must therefore provide one_statement()
    // beside run().
    rt::Task<Result<Out>> exec() const {
        const Q& self = static_cast<const Q&>(*this);
        return self.client_.template read<Out>([q = self](Connection& c) { return q.run(c); }, self.one_statement());
    }
};

// Records of table T (a raw query's rows) decoded, a damaged row
// (DamagedRowError) left out.
template <class T>
Result<std::vector<typename T::Data>> decode_rows(const std::vector<Record>& rows) {
    std::vector<typename T::Data> out;
    // An upper bound, since damaged rows are dropped.
    out.reserve(rows.size());
    for (const auto& r : rows) {
        auto d = T::decode(r);
        if (!d.ok()) {
            // Only a damaged row is skipped; another error ends the call and discards the rows
            // decoded so far. With three rows of which the second is damaged, the result holds the
            // first and the third.
            if (d.error().template is<DamagedRowError>()) continue;
            return std::move(d).error();
        }
        out.push_back(std::move(d).value());
    }
    return out;
}

namespace detail {
// Passes an engine error through unchanged, otherwise decodes the record. Unlike decode_rows it
// does not swallow a damaged row, because a write has to return its record; that error appears
// after the engine call has already returned successfully.
template <class T>
Result<typename T::Data> decode_one(Result<Record> r) {
    if (!r.ok()) return std::move(r).error();
    return T::decode(*r);
}
// The rows `args` selects, read in place; a damaged row is left out.
template <class T>
Result<std::vector<typename T::Data>> find_rows(Connection& c, const FindArgs& args) {
    // The scan reads from `c`, so it stays local to this call; callers get decoded records and not
    // a handle on the connection.
    auto scan = engine::RowScan::find(c, T::desc(), args);
    if (!scan.ok()) return std::move(scan).error();
    return read_rows_of<T>(*scan);
}
// Turns a list into "one or none". No rows is a success with an empty optional, so callers must
// tell it apart from an error; a row that find_rows left out as damaged looks the same as no row.
template <class T>
Result<std::optional<typename T::Data>> first_of(Result<std::vector<typename T::Data>> rows) {
    if (!rows.ok()) return std::move(rows).error();
    if (rows->empty()) return std::optional<typename T::Data>{};
    return std::optional<typename T::Data>(std::move(rows->front()));
}
}  // namespace detail

// Collects its arguments in args_ and runs them unchanged. order_by() and with() append, so the
// first ordering given stays first in the list; skip(), take() and cursor() overwrite, so
// take(5).take(10) leaves 10. The refining methods return a reference to this object: end a chain
// on a temporary with exec(), or store the query by value.
template <class T>
class FindMany : public ReadExecutable<FindMany<T>, std::vector<typename T::Data>> {
public:
    FindMany(DbClient c, std::vector<WhereParam<T>> where) : client_(std::move(c)) {
        args_.where = detail::conditions(where);
    }
    FindMany& order_by(OrderByParam<T> o) {
        args_.order.push_back(std::move(o.ordering));
        return *this;
    }
    FindMany& with(WithParam<T> w) {
        args_.with.push_back(std::move(w.include));
        return *this;
    }
    FindMany& skip(std::int64_t n) {
        args_.skip = n;
        return *this;
    }
    FindMany& take(std::int64_t n) {
        args_.take = n;
        return *this;
    }
    FindMany& cursor(UniqueWhereParam<T> k) {
        args_.cursor = std::move(k.key);
        return *this;
    }
    // Each with() adds an include, and a query that has one no longer counts as a single
    // statement.
    bool one_statement() const { return args_.with.empty(); }
    Result<std::vector<typename T::Data>> run(Connection& c) const { return detail::find_rows<T>(c, args_); }

private:
    friend class ReadExecutable<FindMany<T>, std::vector<typename T::Data>>;
    DbClient client_;
    FindArgs args_;
};

// FindMany's path cut down to one row. It adds no ordering of its own, so call order_by() when it
// matters which of several matching rows is returned.
template <class T>
class FindFirst : public ReadExecutable<FindFirst<T>, std::optional<typename T::Data>> {
public:
    FindFirst(DbClient c, std::vector<WhereParam<T>> where) : client_(std::move(c)) {
        args_.where = detail::conditions(where);
    }
    FindFirst& order_by(OrderByParam<T> o) {
        args_.order.push_back(std::move(o.ordering));
        return *this;
    }
    FindFirst& with(WithParam<T> w) {
        args_.with.push_back(std::move(w.include));
        return *this;
    }
    bool one_statement() const { return args_.with.empty(); }
    Result<std::optional<typename T::Data>> run(Connection& c) const {
        // run() is const and the query may be copied and run elsewhere, so the limit goes into a
        // local copy.
        FindArgs args = args_;
        args.take = 1;
        return detail::first_of<T>(detail::find_rows<T>(c, args));
    }

private:
    friend class ReadExecutable<FindFirst<T>, std::optional<typename T::Data>>;
    DbClient client_;
    FindArgs args_;
};

// Keeps the key and the includes, and builds the find arguments only when run. A missing row is an
// empty optional, not an error.
template <class T>
class FindUnique : public ReadExecutable<FindUnique<T>, std::optional<typename T::Data>> {
public:
    FindUnique(DbClient c, UniqueWhereParam<T> key) : client_(std::move(c)), key_(std::move(key.key)) {}
    FindUnique& with(WithParam<T> w) {
        with_.push_back(std::move(w.include));
        return *this;
    }
    bool one_statement() const { return with_.empty(); }
    Result<std::optional<typename T::Data>> run(Connection& c) const {
        FindArgs args;
        // The key becomes ordinary conditions, so this shares find_rows with the other finds. No
        // limit is set: a unique key is expected to select at most one row, and first_of takes the
        // front in any case.
        args.where = key_.to_conditions();
        args.with = with_;
        return detail::first_of<T>(detail::find_rows<T>(c, args));
    }

private:
    friend class ReadExecutable<FindUnique<T>, std::optional<typename T::Data>>;
    DbClient client_;
    UniqueKey key_;
    std::vector<Include> with_;
};

// Takes finished assignments instead of SetParams because its builders, such as create_from, have
// already merged several lists. The order of the list is kept as given.
template <class T>
class Create : public Executable<Create<T>, typename T::Data> {
public:
    Create(DbClient c, std::vector<Assignment> set) : client_(std::move(c)), set_(std::move(set)) {}
    Result<typename T::Data> run(Connection& c) const { return detail::decode_one<T>(engine::create(c, T::desc(), set_)); }

private:
    friend class Executable<Create<T>, typename T::Data>;
    DbClient client_;
    std::vector<Assignment> set_;
};

// Carries two separate lists for one key: create_ for inserting the row, update_ for changing the
// existing one. Neither is derived from the other here, so a value meant for both cases must be in
// both lists.
template <class T>
class Upsert : public Executable<Upsert<T>, typename T::Data> {
public:
    Upsert(DbClient c, UniqueKey key, std::vector<Assignment> create, std::vector<Assignment> update)
        : client_(std::move(c)), key_(std::move(key)), create_(std::move(create)), update_(std::move(update)) {}
    Result<typename T::Data> run(Connection& c) const {
        return detail::decode_one<T>(engine::upsert(c, T::desc(), key_, create_, update_));
    }

private:
    friend class Executable<Upsert<T>, typename T::Data>;
    DbClient client_;
    UniqueKey key_;
    std::vector<Assignment> create_;
    std::vector<Assignment> update_;
};

// Changes the row of one unique key and returns it decoded. The key is stored apart from the
// assignments, so the values that find the row and those that are written do not mix.
template <class T>
class Update : public Executable<Update<T>, typename T::Data> {
public:
    Update(DbClient c, UniqueWhereParam<T> key, std::vector<SetParam<T>> set)
        : client_(std::move(c)), key_(std::move(key.key)), set_(detail::assignments(set)) {}
    Result<typename T::Data> run(Connection& c) const {
        return detail::decode_one<T>(engine::update(c, T::desc(), key_, set_));
    }

private:
    friend class Executable<Update<T>, typename T::Data>;
    DbClient client_;
    UniqueKey key_;
    std::vector<Assignment> set_;
};

// Returns the engine's number instead of records. Nothing is decoded, so a damaged row cannot turn
// into a decoding error here as it can in Update.
template <class T>
class UpdateMany : public Executable<UpdateMany<T>, std::int64_t> {
public:
    UpdateMany(DbClient c, std::vector<WhereParam<T>> where, std::vector<SetParam<T>> set)
        : client_(std::move(c)), where_(detail::conditions(where)), set_(detail::assignments(set)) {}
    Result<std::int64_t> run(Connection& c) const { return engine::update_many(c, T::desc(), where_, set_); }

private:
    friend class Executable<UpdateMany<T>, std::int64_t>;
    DbClient client_;
    std::vector<Condition> where_;
    std::vector<Assignment> set_;
};

// Returns the record the engine hands back for the removed row. If that record is damaged the
// caller gets an error although engine::remove itself succeeded.
template <class T>
class Delete : public Executable<Delete<T>, typename T::Data> {
public:
    Delete(DbClient c, UniqueWhereParam<T> key) : client_(std::move(c)), key_(std::move(key.key)) {}
    Result<typename T::Data> run(Connection& c) const { return detail::decode_one<T>(engine::remove(c, T::desc(), key_)); }

private:
    friend class Executable<Delete<T>, typename T::Data>;
    DbClient client_;
    UniqueKey key_;
};

// Like UpdateMany it yields a number and decodes nothing. An empty `where` is passed on as an
// empty condition list, which sets no restriction of its own.
template <class T>
class DeleteMany : public Executable<DeleteMany<T>, std::int64_t> {
public:
    DeleteMany(DbClient c, std::vector<WhereParam<T>> where) : client_(std::move(c)), where_(detail::conditions(where)) {}
    Result<std::int64_t> run(Connection& c) const { return engine::remove_many(c, T::desc(), where_); }

private:
    friend class Executable<DeleteMany<T>, std::int64_t>;
    DbClient client_;
    std::vector<Condition> where_;
};

// Takes conditions only: no order, limit or includes. Rows are not decoded, so damaged ones are
// not filtered out here, and the number can be larger than the size of find_many's result for the
// same conditions.
template <class T>
class Count : public ReadExecutable<Count<T>, std::int64_t> {
public:
    Count(DbClient c, std::vector<WhereParam<T>> where) : client_(std::move(c)), where_(detail::conditions(where)) {}
    // There is no with() on this query, so no relation can add a statement.
    bool one_statement() const { return true; }
    Result<std::int64_t> run(Connection& c) const { return engine::count(c, T::desc(), where_); }

private:
    friend class ReadExecutable<Count<T>, std::int64_t>;
    DbClient client_;
    std::vector<Condition> where_;
};

// The operations every table has; `create` (and `upsert` where a table has it)
// are added by the table module with its required arguments.
template <class T>
class TableActions {
public:
    explicit TableActions(DbClient c) : client_(std::move(c)) {}

    // Every factory copies client_ into the query, which can then outlive this object. The braces
    // call the query's constructor implicitly, so those constructors must not be made explicit.
    FindUnique<T> find_unique(UniqueWhereParam<T> key) const { return {client_, std::move(key)}; }
    FindFirst<T> find_first(std::vector<WhereParam<T>> where) const { return {client_, std::move(where)}; }
    FindMany<T> find_many(std::vector<WhereParam<T>> where) const { return {client_, std::move(where)}; }
    Update<T> update(UniqueWhereParam<T> key, std::vector<SetParam<T>> set) const {
        return {client_, std::move(key), std::move(set)};
    }
    UpdateMany<T> update_many(std::vector<WhereParam<T>> where, std::vector<SetParam<T>> set) const {
        return {client_, std::move(where), std::move(set)};
    }
    // The underscore is needed because `delete` is a keyword.
    Delete<T> delete_(UniqueWhereParam<T> key) const { return {client_, std::move(key)}; }
    DeleteMany<T> delete_many(std::vector<WhereParam<T>> where) const { return {client_, std::move(where)}; }
    Count<T> count(std::vector<WhereParam<T>> where) const { return {client_, std::move(where)}; }

protected:
    // The caller's optional assignments followed by the required ones.
    Create<T> create_from(std::vector<SetParam<T>> optional, std::vector<SetParam<T>> required) const {
        auto all = detail::assignments(optional);
        // `required` is this function's own copy, so its assignments can be moved out.
        for (auto& r : required) all.push_back(std::move(r.assignment));
        return {client_, std::move(all)};
    }
    // The required assignments join only the create list; `update` is used exactly as given. With
    // optional {a}, required {b} and update {c}, a new row is written from a and b, while an
    // existing row gets only c.
    Upsert<T> upsert_from(UniqueWhereParam<T> key, std::vector<SetParam<T>> optional,
                          std::vector<SetParam<T>> required, std::vector<SetParam<T>> update) const {
        auto create = detail::assignments(optional);
        for (auto& r : required) create.push_back(std::move(r.assignment));
        return {client_, std::move(key.key), std::move(create), detail::assignments(update)};
    }
    // Protected because derived actions also build Create and Upsert queries from it directly.
    DbClient client_;
};

}  // namespace tarnel::repos

// Compiling a table's queries once: Tables.hpp declares them for every table
// with TARNEL_REPOS_EXTERN_QUERIES(tag) and each table's source defines its own
// with TARNEL_REPOS_INSTANTIATE_QUERIES(tag), so that the files that query run
// the table's code instead of generating it again (at global scope).
#define TARNEL_REPOS_QUERIES_OF_(kw, T)                                                                           \
    kw template class ::tarnel::repos::ReadExecutable<::tarnel::repos::FindMany<T>, std::vector<T::Data>>;         \
    kw template class ::tarnel::repos::ReadExecutable<::tarnel::repos::FindFirst<T>, std::optional<T::Data>>;      \
    kw template class ::tarnel::repos::ReadExecutable<::tarnel::repos::FindUnique<T>, std::optional<T::Data>>;     \
    kw template class ::tarnel::repos::ReadExecutable<::tarnel::repos::Count<T>, std::int64_t>;                    \
    kw template class ::tarnel::repos::Executable<::tarnel::repos::Create<T>, T::Data>;                            \
    kw template class ::tarnel::repos::Executable<::tarnel::repos::Upsert<T>, T::Data>;                            \
    kw template class ::tarnel::repos::Executable<::tarnel::repos::Update<T>, T::Data>;                            \
    kw template class ::tarnel::repos::Executable<::tarnel::repos::UpdateMany<T>, std::int64_t>;                   \
    kw template class ::tarnel::repos::Executable<::tarnel::repos::Delete<T>, T::Data>;                            \
    kw template class ::tarnel::repos::Executable<::tarnel::repos::DeleteMany<T>, std::int64_t>;                   \
    kw template class ::tarnel::repos::FindMany<T>;                                                                \
    kw template class ::tarnel::repos::FindFirst<T>;                                                               \
    kw template class ::tarnel::repos::FindUnique<T>;                                                              \
    kw template class ::tarnel::repos::Count<T>;                                                                   \
    kw template class ::tarnel::repos::Create<T>;                                                                  \
    kw template class ::tarnel::repos::Upsert<T>;                                                                  \
    kw template class ::tarnel::repos::Update<T>;                                                                  \
    kw template class ::tarnel::repos::UpdateMany<T>;                                                              \
    kw template class ::tarnel::repos::Delete<T>;                                                                  \
    kw template class ::tarnel::repos::DeleteMany<T>;                                                              \
    kw template class ::tarnel::repos::TableActions<T>;
// With `extern` each line only declares the instantiation, so a table named here needs exactly one
// TARNEL_REPOS_INSTANTIATE_QUERIES in some source or linking fails. A new query class must be
// added to the shared list above to be covered by both macros.
#define TARNEL_REPOS_EXTERN_QUERIES(T) TARNEL_REPOS_QUERIES_OF_(extern, T)
// The empty first argument leaves plain `template class ...` lines, which are the definitions. T
// must be a concrete tag, since the list writes T::Data without `typename`.
#define TARNEL_REPOS_INSTANTIATE_QUERIES(T) TARNEL_REPOS_QUERIES_OF_(, T)
