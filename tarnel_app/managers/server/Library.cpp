/*
 * Keeps the order of servers and folders in the library and answers reads of it. A change goes
 * from a public coroutine, in most cases under the library lock, into transaction(), which runs
 * the work on the database thread against one Tx; the query keys gathered there are invalidated
 * once the work has succeeded. Root order is one sequence of library_position spread over two
 * tables, the default group's servers and the groups, so root shifts touch both. Order inside a
 * group is the separate server index. create_folder_from_servers builds on the same helpers, so
 * making and filling a folder succeed or fail as one.
 */
#include "tarnel_app/managers/server/Library.hpp"

#include <utf8proc.h>

#include <algorithm>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/ServerKeys.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_repos/db/ServerGroup.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::server {
namespace {

// TRY for a Result<void> statement.
#define TRY_V(...)                                       \
    do {                                                 \
        auto tarnel_try_v_ = (__VA_ARGS__);              \
        if (!tarnel_try_v_.ok()) return std::move(tarnel_try_v_).error(); \
    } while (0)

namespace db = repos::db;
namespace fs_ = db::server;
namespace fg = db::server_group;
using repos::SortOrder;
using Events = std::vector<QueryKey>;

// Synchronous work on the database thread, inside one transaction.
struct Tx {
    // The connection that holds the open transaction. Queries have to run on it, by way of run(),
    // to be part of that transaction; `client` only builds them.
    repos::Connection& c;
    const repos::DbClient& client;
    // Keys to invalidate after success. Helpers append to it, and a key can appear twice, as when
    // a move also dissolves a folder.
    Events events;

    template <class Q>
    auto run(const Q& q) {
        return q.run(c);
    }
    void library_changed() {
        events.push_back(keys::kGetGroups);
        events.push_back(keys::kGetAllServers);
    }
};

void publish(const AppHandle& app, const Events& events) {
    for (const auto& key : events) app->invalidate(key);
}

// Runs `work` on the database thread as one transaction, then publishes its events.
template <class R, class F>
rt::Task<Result<R>> transaction(const AppHandle& app, F work) {
    const repos::DbClient& client = *app->db_client;
    // Shared because the job fills it on the database thread while this coroutine waits, and it is
    // read here afterwards.
    auto events = std::make_shared<Events>();
    // std::function needs a copyable callable, so `work` and whatever it captures must be copyable
    // too.
    std::function<Result<R>(repos::Connection&)> job = [&client, events, work = std::move(work)](repos::Connection& c) -> Result<R> {
        return repos::engine::atomically(c, [&]() -> Result<R> {
            Tx tx{c, client, {}};
            auto r = work(tx);
            // After a failure the list stays empty, because the keys would announce changes that
            // were rolled back.
            if (r.ok()) *events = std::move(tx.events);
            return r;
        });
    };
    auto done = co_await client.run<R>(std::move(job));
    // `done` covers the end of the transaction as well as `work`, so readers are not told to fetch
    // again before the new rows are there.
    if (done.ok()) publish(app, *events);
    co_return done;
}

// The position helpers compare group ids with this one to tell the root from a folder. They read
// it inside their own transaction, so the answer cannot change between that comparison and the
// writes. A missing configuration row is an error, not a reason to fall back.
Result<GroupId> default_group(Tx& tx) {
    auto config = TRY(tx.run(tx.client.app_configuration().find_unique(db::app_configuration::id.equals(0))));
    if (!config) return Error::msg("App configuration not found");
    if (config->default_server_group) return *config->default_server_group;
    auto q = tx.client.server_group().find_first({});
    q.order_by(fg::group_index.order(SortOrder::Asc)).order_by(fg::id.order(SortOrder::Asc));
    auto first = TRY(tx.run(q));
    if (!first) return Error::msg("No server group found");
    return first->id;
}

// 1 + the highest root position of loose servers and folders (0 when none).
Result<std::int32_t> end_of_root(Tx& tx, GroupId D) {
    // Rows without a position are filtered out, which makes the dereferences below valid whenever
    // a row was found. With loose servers up to 4 and folders up to 6 the result is 7; an empty
    // root gives 1.
    auto qs = tx.client.server().find_first({fs_::group_id.equals(D), fs_::library_position.not_(std::nullopt)});
    qs.order_by(fs_::library_position.order(SortOrder::Desc));
    auto top_server = TRY(tx.run(qs));
    auto qg = tx.client.server_group().find_first({fg::library_position.not_(std::nullopt)});
    qg.order_by(fg::library_position.order(SortOrder::Desc));
    auto top_group = TRY(tx.run(qg));
    const std::int32_t a = top_server ? *top_server->library_position : 0;
    const std::int32_t b = top_group ? *top_group->library_position : 0;
    return std::max(a, b) + 1;
}

// Counts inside the transaction, so moves made earlier in it are already included. The result
// serves as the index for an append and shows whether a folder has run empty.
Result<std::int32_t> count_in(Tx& tx, GroupId g) {
    auto n = TRY(tx.run(tx.client.server().count({fs_::group_id.equals(g)})));
    return static_cast<std::int32_t>(n);
}

// Applies one relative change to all rows matching `where` in a single statement. A shift of root
// positions also needs its counterpart in shift_groups, or servers and folders would end up on the
// same position.
Result<void> shift_servers(Tx& tx, std::vector<fs_::WhereParam> where, fs_::SetParam set) {
    TRY_V(tx.run(tx.client.server().update_many(std::move(where), {std::move(set)})));
    return {};
}

// Needs no filter for the root: a comparison on library_position does not match a group whose
// position is null.
Result<void> shift_groups(Tx& tx, std::vector<fg::WhereParam> where, fg::SetParam set) {
    TRY_V(tx.run(tx.client.server_group().update_many(std::move(where), {std::move(set)})));
    return {};
}

// GCC 12 takes the engaged optional position for uninitialized at the end of this function.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
Result<void> move_server_in(Tx& tx, ServerId S, const MoveServerTarget& target) {
    // G0, I0 and P0 are the server's present group, index and root position; G1, K and P are the
    // wanted ones. Neighbours are shifted first, from the rows as they stand, then the server's
    // own row is written, and last the folder it left is looked at.
    const GroupId D = TRY(default_group(tx));
    auto own = TRY(tx.run(tx.client.server().find_unique(fs_::id.equals(S.value))));
    if (!own) return Error::msg("Server not found in database");
    const GroupId G0 = own->group_id;
    const std::int32_t I0 = own->index;
    const std::optional<std::int32_t> P0 = own->library_position;

    GroupId G1 = 0;
    std::int32_t K = 0;
    std::optional<std::int32_t> P;
    if (const auto* end = std::get_if<EndOfGroup>(&target)) {
        G1 = end->group;
        // When the server is already in this group the count includes the server itself; the K - 1
        // further down takes that back.
        K = TRY(count_in(tx, G1));
        if (G1 == D) P = TRY(end_of_root(tx, D));
    } else if (const auto* before = std::get_if<BeforeGroup>(&target)) {
        auto folder = TRY(tx.run(tx.client.server_group().find_unique(fg::id.equals(before->group))));
        if (!folder) return Error::msg("Server group not found in database");
        if (!folder->library_position) return Error::msg("Target folder has no libraryPosition");
        G1 = D;
        // Standing before a folder concerns the root sequence alone: P is the folder's position,
        // while the index is that of an append to the default group.
        K = TRY(count_in(tx, D));
        P = folder->library_position;
    } else {
        const auto& other_id = std::get<BeforeServer>(target).server;
        auto other = TRY(tx.run(tx.client.server().find_unique(fs_::id.equals(other_id.value))));
        if (!other) return Error::msg("Target server not found in database");
        G1 = other->group_id;
        K = other->index;
        // May be empty, for instance for a server inside a folder; then no root position is
        // shifted or written.
        P = other->library_position;
    }
    // A server placed before itself ends here. Nothing is written and no key is queued, so nobody
    // fetches the library again.
    if (G1 == G0 && I0 == K) return {};

    // Root positions: make room at the new one, close the gap of one leaving the root.
    if (G1 == D && P && P0 != P) {
        // The moved server is left out because its own row is written last. Moving it from 6 to 3
        // turns 3, 4 and 5 into 4, 5 and 6, and 7 into 8. Position 7 is then unused, which is
        // fine: positions have to be in order, not dense.
        TRY_V(shift_servers(tx, {fs_::group_id.equals(D), fs_::library_position.gte(*P), fs_::id.not_(S.value)},
                               fs_::library_position.increment(1)));
        TRY_V(shift_groups(tx, {fg::library_position.gte(*P)}, fg::library_position.increment(1)));
    }
    if (G0 == D && G1 != D && P0) {
        // The server goes into a folder, so what stood behind it in the root closes up: with P0 at
        // 3, positions 4 and 5 become 3 and 4.
        TRY_V(shift_servers(tx, {fs_::group_id.equals(D), fs_::library_position.gt(*P0)}, fs_::library_position.decrement(1)));
        TRY_V(shift_groups(tx, {fg::library_position.gt(*P0)}, fg::library_position.decrement(1)));
    }
    std::int32_t new_index = K;
    if (G1 == G0 && I0 < K) {
        // Taking the server out pulls the rows in between down by one, so its slot is K - 1. From
        // index 1 to before 4, rows 2 and 3 become 1 and 2 and the server gets 3, still directly
        // ahead of 4.
        TRY_V(shift_servers(tx, {fs_::group_id.equals(G1), fs_::index.gt(I0), fs_::index.lt(K)}, fs_::index.decrement(1)));
        new_index = K - 1;
    } else if (G1 == G0) {
        // The opposite direction: from index 4 to before 1, rows 1 to 3 become 2 to 4 and the
        // server takes 1.
        TRY_V(shift_servers(tx, {fs_::group_id.equals(G1), fs_::index.gte(K), fs_::index.lt(I0)}, fs_::index.increment(1)));
    } else {
        // Each group has an index sequence of its own. The old one closes behind the server, the
        // new one opens a slot at K.
        TRY_V(shift_servers(tx, {fs_::group_id.equals(G0), fs_::index.gt(I0)}, fs_::index.decrement(1)));
        TRY_V(shift_servers(tx, {fs_::group_id.equals(G1), fs_::index.gte(K)}, fs_::index.increment(1)));
    }
    // A server in a folder has no root position, so an old one is cleared when it moves there.
    const std::optional<std::int32_t> position = G1 == D && P ? P : std::nullopt;
    TRY_V(tx.run(tx.client.server().update(
        fs_::id.equals(S.value), {fs_::group.connect(fg::id.equals(G1)), fs_::index.set(new_index), fs_::library_position.set(position)})));
    tx.library_changed();

    // A folder keeps no single server.
    if (G0 != D && G0 != G1) {
        // Counted after the server's row was rewritten, so the server no longer counts for the
        // folder it left.
        const std::int32_t left = TRY(count_in(tx, G0));
        if (left == 0) {
            TRY_V(tx.run(tx.client.server_group().delete_(fg::id.equals(G0))));
            tx.events.push_back(keys::kGetGroups);
        } else if (left == 1) {
            auto last = TRY(tx.run(tx.client.server().find_first({fs_::group_id.equals(G0)})));
            // The nested call moves the last server out, finds the folder at zero and deletes it,
            // so the recursion goes one level deep. A delete at this place would hit a row that is
            // already gone.
            if (last) return move_server_in(tx, ServerId{last->id}, EndOfGroup{D});
        }
    }
    return {};
}
#pragma GCC diagnostic pop

Result<void> move_group_in(Tx& tx, GroupId group, const MoveGroupTarget& target) {
    const GroupId D = TRY(default_group(tx));
    auto folder = TRY(tx.run(tx.client.server_group().find_unique(fg::id.equals(group))));
    if (!folder) return Error::msg("Server group not found in database");
    const std::optional<std::int32_t> P0 = folder->library_position;
    std::int32_t P = 0;
    if (const auto* before = std::get_if<BeforeGroup>(&target)) {
        auto other = TRY(tx.run(tx.client.server_group().find_unique(fg::id.equals(before->group))));
        if (!other) return Error::msg("Target server group not found in database");
        if (!other->library_position) return Error::msg("Target group has no libraryPosition (is it the default group?)");
        P = *other->library_position;
    } else if (const auto* server = std::get_if<BeforeServer>(&target)) {
        auto other = TRY(tx.run(tx.client.server().find_unique(fs_::id.equals(server->server.value))));
        if (!other) return Error::msg("Server not found in database");
        if (other->group_id != D) return Error::msg("Can only position a group before ungrouped servers (servers in default group)");
        if (!other->library_position) return Error::msg("Server has no libraryPosition");
        P = *other->library_position;
    } else {
        P = TRY(end_of_root(tx, D));
    }
    if (!P0) return Error::msg("Group has no libraryPosition - cannot move");
    // Also the case of a folder placed before itself.
    if (*P0 == P) return {};
    if (*P0 < P) {
        // Towards the end: the entries passed over drop by one and the folder lands at P - 1, just
        // ahead of the target. From 2 to before 5, positions 3 and 4 become 2 and 3 and the folder
        // gets 4. For the end of a library whose highest position is 6, P is 7 and the folder gets
        // 6.
        TRY_V(shift_groups(tx, {fg::library_position.gt(*P0), fg::library_position.lte(P - 1)}, fg::library_position.decrement(1)));
        TRY_V(shift_servers(tx, {fs_::group_id.equals(D), fs_::library_position.gt(*P0), fs_::library_position.lte(P - 1)},
                               fs_::library_position.decrement(1)));
        TRY_V(tx.run(tx.client.server_group().update(fg::id.equals(group), {fg::library_position.set(P - 1)})));
    } else {
        // Towards the front: from 5 to before 2, positions 2 to 4 become 3 to 5 and the folder
        // takes 2. The upper bound keeps the folder's own row out of the shift.
        TRY_V(shift_groups(tx, {fg::library_position.gte(P), fg::library_position.lt(*P0)}, fg::library_position.increment(1)));
        TRY_V(shift_servers(tx, {fs_::group_id.equals(D), fs_::library_position.gte(P), fs_::library_position.lt(*P0)},
                               fs_::library_position.increment(1)));
        TRY_V(tx.run(tx.client.server_group().update(fg::id.equals(group), {fg::library_position.set(P)})));
    }
    // list_groups sorts by group_index, so it is renumbered from 0 to follow the new folder order.
    // Groups without a position are not in this query and keep their number.
    auto ordered = tx.client.server_group().find_many({fg::library_position.not_(std::nullopt)});
    ordered.order_by(fg::library_position.order(SortOrder::Asc)).order_by(fg::id.order(SortOrder::Asc));
    auto folders = TRY(tx.run(ordered));
    std::int32_t n = 0;
    for (const auto& f : folders) TRY_V(tx.run(tx.client.server_group().update(fg::id.equals(f.id), {fg::group_index.set(n++)})));
    tx.library_changed();
    return {};
}

// Code points lowercased with the full mapping (a character may become several).
std::u32string fold(std::string_view s) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        utf8proc_int32_t c = -1;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                  static_cast<utf8proc_ssize_t>(s.size() - i), &c);
        // A byte that does not decode counts as one step, so the loop gets through broken UTF-8
        // and the key shows U+FFFD in its place.
        i += n <= 0 ? 1 : static_cast<std::size_t>(n);
        if (n <= 0) {
            out.push_back(0xFFFD);
            continue;
        }
        // utf8proc's full case folding is close; the lowercase mapping of single code points is the rest.
        utf8proc_int32_t buf[8];
        utf8proc_int32_t last = 0;
        // One character can fold to several: ß becomes ss, so Straße and STRASSE get equal keys.
        // Eight slots are enough, as a full case folding in Unicode has at most three code points.
        auto m = utf8proc_decompose_char(c, buf, 8, UTF8PROC_CASEFOLD, &last);
        if (m <= 0) {
            out.push_back(static_cast<char32_t>(utf8proc_tolower(c)));
            continue;
        }
        for (utf8proc_ssize_t k = 0; k < m; ++k) out.push_back(static_cast<char32_t>(buf[k]));
    }
    return out;
}

// A row id with its folded name, so a name is folded once and not at each comparison.
struct Named {
    std::int32_t id;
    std::u32string key;
};

void sort_by_name(std::vector<Named>& items) {
    // Stable, and the caller passes rows in id order, so equal names keep that order and arranging
    // twice gives the same result. Keys compare by code point, without locale rules: "10" comes
    // before "9".
    std::stable_sort(items.begin(), items.end(), [](const Named& a, const Named& b) { return a.key < b.key; });
}

// Adds one folder to the root. With `at`, entries from that position on rise by one before the row
// is created, so the new row is not caught by its own shift; without it the folder goes to the
// end. group_index is the number of groups before the insert, so the fourth group gets 3.
Result<GroupId> create_group_in(Tx& tx, std::string name, std::optional<std::int32_t> at) {
    auto groups = TRY(tx.run(tx.client.server_group().count({})));
    const GroupId D = TRY(default_group(tx));
    std::int32_t position = 0;
    if (at) {
        position = *at;
        TRY_V(shift_servers(tx, {fs_::group_id.equals(D), fs_::library_position.gte(position)}, fs_::library_position.increment(1)));
        TRY_V(shift_groups(tx, {fg::library_position.gte(position)}, fg::library_position.increment(1)));
    } else {
        position = TRY(end_of_root(tx, D));
    }
    auto row = TRY(tx.run(tx.client.server_group().create(std::move(name), static_cast<std::int32_t>(groups),
                                                         {fg::library_position.set(position)})));
    tx.library_changed();
    return row.id;
}

// With "New Folder" and "New Folder (1)" taken, the result is "New Folder (2)". The search and the
// later insert must share a transaction, or the name could be taken in between.
Result<std::string> unique_folder_name(Tx& tx, const std::string& base) {
    std::string candidate = base;
    for (std::int64_t n = 1;; ++n) {
        auto same = TRY(tx.run(tx.client.server_group().find_first({fg::name.equals(candidate)})));
        if (!same) return candidate;
        candidate = base + " (" + std::to_string(n) + ")";
    }
}

}  // namespace

// A present modloader_type decides alone: an unknown word there gives no type even if server_type
// is a known one. list_groups then reports the server as vanilla.
std::optional<ServerType> server_type_from_db_fields(std::string_view server_type,
                                                     const std::optional<std::string>& modloader_type) {
    const std::string_view text = modloader_type ? std::string_view(*modloader_type) : server_type;
    if (text == "vanilla") return ServerType::Vanilla;
    if (text == "forge") return ServerType::Forge;
    if (text == "neoforge") return ServerType::NeoForge;
    if (text == "fabric") return ServerType::Fabric;
    if (text == "quilt") return ServerType::Quilt;
    return std::nullopt;
}

// Uses the enumerator's value as an index, so the table must follow the order of ServerType from 0
// and needs a new entry for each new enumerator.
std::string_view server_type_text(ServerType type) {
    static constexpr std::string_view texts[] = {"vanilla", "forge", "neoforge", "fabric", "quilt"};
    return texts[static_cast<int>(type)];
}

rt::Task<Result<GroupId>> get_default_group(ServerManagerRef self) {
    // Only reads, in one snapshot: it never waits for another program's write transaction.
    const repos::DbClient& client = *self.app->db_client;
    // The Tx is here just to call default_group, which queues no events.
    auto work = [&client](repos::Connection& c) -> Result<GroupId> {
        Tx tx{c, client, {}};
        return default_group(tx);
    };
    auto reading = client.read<GroupId>(std::move(work), false);
    co_return co_await std::move(reading);
}

rt::Task<Result<std::vector<ServerGroupRecord>>> list_groups(ServerManagerRef self) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    auto query = app->db_client->server_group().find_many({});
    query.order_by(fg::group_index.order(SortOrder::Asc)).order_by(fg::id.order(SortOrder::Asc));
    query.with(fg::servers.fetch().order_by(fs_::index.order(SortOrder::Asc)));
    CO_TRY(auto rows, co_await query.exec());
    std::vector<ServerGroupRecord> out;
    // Requested after the query has finished, so read access to the runtime servers is not held
    // while the database works.
    auto servers = co_await manager.servers.read();
    for (auto& g : rows) {
        ServerGroupRecord record{g.id, g.name, g.group_index, g.library_position, {}};
        for (auto& s : g.servers.value_or(std::vector<db::server::Data>{})) {
            // A row without a runtime entry is skipped, so the index values in a returned group
            // can have gaps.
            if (!servers->contains(ServerId{s.id})) continue;
            // Depends on the platform alone; a missing project or file id becomes an empty string.
            std::optional<ServerModpackInfo> modpack;
            if (s.modpack_platform)
                modpack = ServerModpackInfo{*s.modpack_platform, s.modpack_project_id.value_or(""), s.modpack_file_id.value_or("")};
            record.servers.push_back(ServerListEntry{
                s.id, s.group_id, s.index, s.library_position, s.name, s.favorite,
                server_type_from_db_fields(s.server_type, s.modloader_type).value_or(ServerType::Vanilla), s.game_version,
                s.port, s.date_created, s.last_started, s.icon_revision, s.modloader_type, s.modloader_version,
                std::move(modpack)});
        }
        out.push_back(std::move(record));
    }
    co_return out;
}

// The name is checked before any database work. No library lock is taken, since neither positions
// nor group membership change.
rt::Task<Result<void>> rename_server_group(ServerManagerRef self, GroupId group, std::string name) {
    CO_TRY_VOID(rt_path::check_ui_name(name, "group", "name"));
    auto work = [group, name](Tx& tx) -> Result<void> {
        TRY_V(tx.run(tx.client.server_group().update(fg::id.equals(group), {fg::name.set(name)})));
        tx.library_changed();
        return {};
    };
    co_return co_await transaction<void>(self.app, std::move(work));
}

rt::Task<Result<void>> delete_server_group(ServerManagerRef self, GroupId group) {
    const AppHandle app = self.app;
    auto library = co_await self->library_lock.lock();
    auto work = [group](Tx& tx) -> Result<void> {
        // Every creation without a group lands in the default one.
        const GroupId D = TRY(default_group(tx));
        if (group == D) return Error::msg("The default group cannot be deleted");
        const auto n = TRY(count_in(tx, group));
        if (n > 0) {
            // Adding the default group's server count keeps the moved servers in order among
            // themselves: with three servers there, indexes 0 and 1 become 3 and 4.
            const auto m = TRY(count_in(tx, D));
            TRY_V(tx.run(tx.client.server().update_many({fs_::group_id.equals(group)},
                                                       {fs_::group_id.set(D), fs_::index.increment(m)})));
        }
        // Comes after the servers were moved, so no server row still refers to the group when it
        // goes.
        TRY_V(tx.run(tx.client.server_group().delete_(fg::id.equals(group))));
        tx.library_changed();
        return {};
    };
    co_return co_await transaction<void>(app, std::move(work));
}

rt::Task<Result<void>> arrange_server_library(ServerManagerRef self) {
    const AppHandle app = self.app;
    auto library = co_await self->library_lock.lock();
    auto work = [](Tx& tx) -> Result<void> {
        const GroupId D = TRY(default_group(tx));
        auto loose_query = tx.client.server().find_many({fs_::group_id.equals(D)});
        loose_query.order_by(fs_::id.order(SortOrder::Asc));
        const auto loose_rows = TRY(tx.run(loose_query));
        auto group_query = tx.client.server_group().find_many({fg::id.not_(D)});
        group_query.order_by(fg::id.order(SortOrder::Asc));
        const auto group_rows = TRY(tx.run(group_query));
        // Two lists, because server ids and group ids come from different tables and can be equal.
        std::vector<Named> loose, folders;
        for (const auto& r : loose_rows) loose.push_back({r.id, fold(r.name)});
        for (const auto& r : group_rows) folders.push_back({r.id, fold(r.name)});
        sort_by_name(loose);
        sort_by_name(folders);
        // The default group leads the group order, which is why the folders below start at 1.
        TRY_V(tx.run(tx.client.server_group().update(fg::id.equals(D), {fg::group_index.set(0)})));
        const auto G = static_cast<std::int32_t>(folders.size());
        // Folders and loose servers get one unbroken position sequence: with 2 folders and 3 loose
        // servers, the folders take 0 and 1 and the servers 2, 3 and 4.
        for (std::int32_t k = 0; k < G; ++k)
            TRY_V(tx.run(tx.client.server_group().update(fg::id.equals(folders[k].id),
                                                        {fg::group_index.set(k + 1), fg::library_position.set(k)})));
        for (std::int32_t k = 0; k < static_cast<std::int32_t>(loose.size()); ++k)
            TRY_V(tx.run(tx.client.server().update(fs_::id.equals(loose[k].id),
                                                  {fs_::index.set(G + k), fs_::library_position.set(G + k)})));
        tx.library_changed();
        return {};
    };
    co_return co_await transaction<void>(app, std::move(work));
}

rt::Task<Result<void>> move_server(ServerManagerRef self, ServerId server, MoveServerTarget target) {
    // A copy in this frame: transaction() takes the handle by reference and still uses it after
    // its wait.
    const AppHandle app = self.app;
    // Held until the transaction has ended and its keys are published, so another change of
    // positions waits for this one as a whole.
    auto library = co_await self->library_lock.lock();
    auto work = [server, target](Tx& tx) { return move_server_in(tx, server, target); };
    co_return co_await transaction<void>(app, std::move(work));
}

rt::Task<Result<void>> move_server_group(ServerManagerRef self, GroupId group, MoveGroupTarget target) {
    const AppHandle app = self.app;
    auto library = co_await self->library_lock.lock();
    auto work = [group, target](Tx& tx) { return move_group_in(tx, group, target); };
    co_return co_await transaction<void>(app, std::move(work));
}

rt::Task<Result<GroupId>> create_folder_from_servers(ServerManagerRef self, std::vector<ServerId> servers,
                                                     std::optional<ServerId> target) {
    const AppHandle app = self.app;
    // Refused before the lock is taken; otherwise a folder without servers would be created.
    if (servers.empty()) co_return Error::msg("Cannot create folder from empty list of servers");
    auto library = co_await self->library_lock.lock();
    auto work = [servers, target](Tx& tx) -> Result<GroupId> {
        const std::string name = TRY(unique_folder_name(tx, "New Folder"));
        std::optional<std::int32_t> at;
        if (target) {
            const GroupId D = TRY(default_group(tx));
            const auto row = TRY(tx.run(tx.client.server().find_unique(fs_::id.equals(target->value))));
            // The folder takes the target's place only if the target is a loose server with a
            // position. An unknown target, or one inside a folder, is no error: `at` stays empty
            // and the folder goes to the end of the root.
            if (row && row->group_id == D && row->library_position) at = row->library_position;
        }
        const GroupId folder = TRY(create_group_in(tx, name, at));
        // Each server is appended in turn, which keeps the order of the list. A move may dissolve
        // the folder the server came from. An unknown server fails the whole transaction, so the
        // new folder does not stay either.
        for (ServerId s : servers) TRY_V(move_server_in(tx, s, EndOfGroup{folder}));
        return folder;
    };
    co_return co_await transaction<GroupId>(app, std::move(work));
}

}  // namespace tarnel::server
