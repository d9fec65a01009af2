#pragma once
// Organising the library: renaming and deleting folders, moving folders,
// making a folder from instances, sorting the root or one folder, favourites.
//
// Every operation that rewrites library order holds `index_lock` from its
// first position read to after its invalidations. The default group is read
// before `index_lock` is taken (see the lock order in InstanceManager.hpp); it
// can never be deleted, so the id read stays valid.

#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::instance {

// Sets the group's name, unchanged (no trimming, no uniqueness), once it is a
// name (`rt_path::check_ui_name`: not empty or blank, no NUL, UTF-8, at most
// rt_path::kMaxUiNameBytes).
rt::Task<Result<void>> rename_group(InstanceManagerRef self, GroupId group, std::string name);

// Deletes a folder, moving its instances to the end of the default group in
// the same transaction. The default group is refused.
rt::Task<Result<void>> delete_group(InstanceManagerRef self, GroupId group);
// Deletes a folder and every instance in it, all or none (delete_instances);
// refused while any of them is queued, preparing, running or being deleted,
// and for the default group.
rt::Task<Result<void>> delete_group_with_instances(InstanceManagerRef self, GroupId group);

enum class MoveGroupTargetKind { BeforeGroup, BeforeInstance, EndOfLibrary };
BOOST_DESCRIBE_ENUM(MoveGroupTargetKind, BeforeGroup, BeforeInstance, EndOfLibrary)
struct MoveGroupTarget : serde::Sum<MoveGroupTargetKind, GroupId, InstanceId, serde::Unit> {
    using Sum::Sum;
};

// Moves a folder at the library root; the shifts, the folder's own position
// and the `groupIndex` renumbering are one transaction.
rt::Task<Result<void>> move_group(InstanceManagerRef self, GroupId group, MoveGroupTarget target);

// "New Folder", or "New Folder (K)" with the smallest free K.
rt::Task<Result<std::string>> generate_unique_folder_name(InstanceManagerRef self, std::string base);
// Makes a folder at the place of `target` (when it stands at the library root)
// or at the end of the root, then moves the instances into it in list order,
// all in one transaction.
rt::Task<Result<GroupId>> create_folder_from_instances(InstanceManagerRef self, std::vector<InstanceId> instances,
                                                       std::optional<InstanceId> target);

enum class LibrarySortCriteria { Name, LastPlayed, MostPlayed, DateCreated };
BOOST_DESCRIBE_ENUM(LibrarySortCriteria, Name, LastPlayed, MostPlayed, DateCreated)

// One instance as the arrangement sorts it.
struct SortEntry {
    InstanceId id;
    std::string name;  // the row's name
    std::optional<std::chrono::system_clock::time_point> last_played;
    std::uint32_t seconds_played = 0;
};
// Stable sort of `entries` by `criteria`.
void sort_entries(std::vector<SortEntry>& entries, LibrarySortCriteria criteria);

// Folders first, by name, at root positions 0..G-1; then the root instances
// in the chosen order, both in one transaction.
rt::Task<Result<void>> arrange_library(InstanceManagerRef self, LibrarySortCriteria criteria);
// Rewrites the `index` of the group's instances in the chosen order.
rt::Task<Result<void>> arrange_group(InstanceManagerRef self, GroupId group, LibrarySortCriteria criteria);

inline constexpr std::size_t kMaxFavorites = 10;
// Sets or clears the favourite mark; a new mark is refused once
// kMaxFavorites other valid instances carry one. The row is written first;
// the registry follows only when that succeeded.
rt::Task<Result<void>> set_favorite(InstanceManagerRef self, InstanceId id, bool favorite);

}  // namespace tarnel::instance
