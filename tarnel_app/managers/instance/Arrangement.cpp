// Sorting the library root or one folder, and favourites.

#include <algorithm>
#include <unordered_map>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/Library.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_core/text/Lowercase.hpp"
#include "tarnel_repos/db/Instance.hpp"
#include "tarnel_repos/db/InstanceGroup.hpp"

namespace tarnel::instance {
namespace {

namespace db = repos::db;
namespace fi = db::instance;
namespace fg = db::instance_group;

void announce_order_change(const AppHandle& app) {
    app->invalidate(instance::keys::kGetGroups);
    app->invalidate(instance::keys::kGetAllInstances);
}

// What sorting needs from an instance's configuration, copied out so that the registry guard can
// be dropped before the order lock is taken.
struct PlayRecord {
    std::optional<std::chrono::system_clock::time_point> last_played;
    std::uint32_t seconds_played = 0;
};
using PlayRecords = std::unordered_map<InstanceId, PlayRecord>;

// The play records of every valid instance. Taken before `index_lock`: the
// registry comes after the order locks, so it is never awaited while one is held.
rt::Task<PlayRecords> play_records(InstanceManagerRef self) {
    PlayRecords out;
    auto registry = co_await self->instances.read();
    for (const auto& [id, entry] : (*registry))
        if (const auto* data = entry.data())
            out.emplace(id, PlayRecord{data->config.last_played, data->config.seconds_played});
    co_return out;
}

// Yields one entry per row, in row order. A row without a play record, such as an instance whose
// registry entry has no data, keeps no last-played time and 0 seconds, so it sorts behind the
// played ones.
std::vector<SortEntry> entries_of(const std::vector<fi::Data>& rows, const PlayRecords& records) {
    std::vector<SortEntry> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        SortEntry e{InstanceId{row.id}, row.name, std::nullopt, 0};
        if (auto it = records.find(e.id); it != records.end()) {
            e.last_played = it->second.last_played;
            e.seconds_played = it->second.seconds_played;
        }
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

// Sorts in place by moving the entries into a keyed copy, sorting that and moving them back. The
// lowercase name is computed once per entry instead of at each comparison.
void sort_entries(std::vector<SortEntry>& entries, LibrarySortCriteria criteria) {
    struct Keyed {
        SortEntry entry;
        std::string lower;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (auto& e : entries) {
        // Taken before the entry is moved from on the next line, which would leave its name
        // unspecified.
        std::string lower = text::lowercase(e.name);
        keyed.push_back({std::move(e), std::move(lower)});
    }
    auto before = [criteria](const Keyed& a, const Keyed& b) {
        switch (criteria) {
            case LibrarySortCriteria::Name: return a.lower < b.lower;
            case LibrarySortCriteria::LastPlayed:
                // Newest first when both were played. When just one was, it goes ahead of the
                // other; when neither was, the name decides. Each branch must stay a strict order,
                // as std::stable_sort requires.
                if (a.entry.last_played && b.entry.last_played) return *a.entry.last_played > *b.entry.last_played;
                if (a.entry.last_played || b.entry.last_played) return a.entry.last_played.has_value();
                return a.lower < b.lower;
            case LibrarySortCriteria::MostPlayed:
                if (a.entry.seconds_played != b.entry.seconds_played)
                    return a.entry.seconds_played > b.entry.seconds_played;
                return a.lower < b.lower;
            case LibrarySortCriteria::DateCreated: return a.entry.id.value < b.entry.id.value;
        }
        // Reached only by a value outside the enumerators: all entries then compare equal and keep
        // their order.
        return false;
    };
    // Stable, so names that differ only in case, such as "Alpha" and "alpha", keep the order they
    // came in.
    std::stable_sort(keyed.begin(), keyed.end(), before);
    entries.clear();
    for (auto& k : keyed) entries.push_back(std::move(k.entry));
}

// Rewrites the whole root: folders first, then the loose instances in the chosen order. With 2
// folders and 3 loose instances, the folders get root positions 0 and 1 and the instances 2, 3 and
// 4. Instances inside folders are not touched.
rt::Task<Result<void>> arrange_library(InstanceManagerRef self, LibrarySortCriteria criteria) {
    CO_TRY(const GroupId default_group, co_await get_default_group(self));
    const PlayRecords records = co_await play_records(self);
    const auto& client = *self.app->db_client;
    auto order = co_await self->index_lock.lock();

    auto rows_query = client.instance().find_many({fi::group_id.equals(default_group.value)});
    CO_TRY(const auto rows, co_await rows_query.exec());
    auto entries = entries_of(rows, records);
    sort_entries(entries, criteria);

    auto groups_query = client.instance_group().find_many({});
    CO_TRY(const auto groups, co_await groups_query.exec());
    // SortEntry is reused for folders, so the InstanceId here wraps a group id; the updates below
    // unwrap it as one.
    std::vector<SortEntry> folders;
    for (const auto& g : groups)
        if (g.id != default_group.value) folders.push_back({InstanceId{g.id}, g.name, std::nullopt, 0});
    // Folders have no play record, so they go by name whatever the criteria.
    sort_entries(folders, LibrarySortCriteria::Name);
    const auto G = static_cast<std::int32_t>(folders.size());

    std::vector<repos::Update<fg::Tag>> group_batch;
    // The default group takes group_index 0 and gets no root position, which is why the folders'
    // group_index runs one ahead of their position.
    group_batch.push_back(client.instance_group().update(fg::id.equals(default_group.value), {fg::group_index.set(0)}));
    for (std::int32_t i = 0; i < G; ++i)
        group_batch.push_back(client.instance_group().update(
            fg::id.equals(folders[static_cast<std::size_t>(i)].id.value),
            {fg::group_index.set(i + 1), fg::library_position.set(i)}));
    std::vector<repos::Update<fi::Tag>> instance_batch;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        // The same number serves as index within the default group and as root position, so both
        // orders agree. The index therefore starts at G, not at 0.
        const auto at = G + static_cast<std::int32_t>(k);
        instance_batch.push_back(client.instance().update(fi::id.equals(entries[k].id.value),
                                                          {fi::index.set(at), fi::library_position.set(at)}));
    }
    // The folders and the loose instances in one transaction.
    auto arranging = client._batch(std::move(group_batch), std::move(instance_batch));
    CO_TRY(auto arranged, co_await std::move(arranging));
    (void)arranged;
    announce_order_change(self.app);
    co_return ok();
}

// Sorts within one group by rewriting `index` from 0 upwards; root positions stay as they are. The
// play records are read before the order lock, as in arrange_library.
rt::Task<Result<void>> arrange_group(InstanceManagerRef self, GroupId group, LibrarySortCriteria criteria) {
    const PlayRecords records = co_await play_records(self);
    const auto& client = *self.app->db_client;
    auto order = co_await self->index_lock.lock();
    auto rows_query = client.instance().find_many({fi::group_id.equals(group.value)});
    CO_TRY(const auto rows, co_await rows_query.exec());
    auto entries = entries_of(rows, records);
    sort_entries(entries, criteria);
    // An empty group has nothing to write and skips the batch, but is still announced and reported
    // as a success.
    if (!entries.empty()) {
        std::vector<repos::Update<fi::Tag>> batch;
        for (std::size_t k = 0; k < entries.size(); ++k)
            batch.push_back(client.instance().update(fi::id.equals(entries[k].id.value),
                                                     {fi::index.set(static_cast<std::int32_t>(k))}));
        CO_TRY(auto placed, co_await client._batch(std::move(batch)));
        (void)placed;
    }
    announce_order_change(self.app);
    co_return ok();
}

// Writes the flag to the database first and to the registry second, both under the registry's
// write guard. The guard also keeps `data` valid across the awaited update.
rt::Task<Result<void>> set_favorite(InstanceManagerRef self, InstanceId id, bool favorite) {
    {
        // Held across the row update: the count, the row and the registry change as one.
        auto registry = co_await self->instances.write();
        auto it = registry->find(id);
        if (it == registry->end()) co_return InvalidInstanceIdError(id);
        if (favorite) {
            // The instance itself is left out of the count, so marking an existing favourite again
            // works even at the limit. Exactly kMaxFavorites are possible: one fewer among the
            // others passes, a full set is refused. Clearing a favourite skips the check.
            std::size_t others = 0;
            for (const auto& [other_id, entry] : (*registry))
                if (other_id != id && entry.data() && entry.data()->favorite) ++others;
            if (others >= kMaxFavorites)
                co_return Error::msg("Maximum number of favorites (" + std::to_string(kMaxFavorites) +
                                     ") reached. Remove a favorite before adding a new one.");
        }
        auto* data = it->second.data();
        if (!data) co_return InvalidInstanceDataError();
        auto update = self.app->db_client->instance().update(fi::id.equals(id.value), {fi::favorite.set(favorite)});
        CO_TRY(auto updated, co_await update.exec());
        (void)updated;
        // Reached only when the row was written; a failed update returns above and leaves the
        // registry's flag unchanged.
        data->favorite = favorite;
    }
    announce_order_change(self.app);
    self.app->invalidate(instance::keys::kGetInstanceDetails, Json(id.value));
    co_return ok();
}

}  // namespace tarnel::instance
