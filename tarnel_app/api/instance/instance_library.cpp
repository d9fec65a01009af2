// The library procedures: listing, folders, moves, arrangement, favourites,
// and the instance-wide record procedures of this part (deletion, duplication,
// opening folders, modpack facts, icon by address).

#include "tarnel_app/api/instance/instance.hpp"

#include "tarnel_app/api/instance/instance_describe.hpp"
#include "tarnel_app/api/instance/instance_library_types.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/Library.hpp"
#include "tarnel_app/managers/instance/LibraryOrder.hpp"
#include "tarnel_app/managers/instance/ModpackInfo.hpp"
#include "tarnel_app/managers/instance/RecordOperations.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::api::instance {

namespace mgr = ::tarnel::instance;
using ::tarnel::domain::GroupId;
using ::tarnel::domain::InstanceId;

// Carries library requests from the router to the instance managers and turns their answers into
// the types sent to the frontend. On the way in, the to_domain overloads and the id wrappers
// unwrap wire values. On the way out, the to_wire overloads and LaunchState::from_domain rebuild
// the manager's records as wire values. The handlers keep no state of their own: they reach the
// manager through the AppHandle they are given. Where a manager call yields a Result, its error
// goes back to the caller instead of a converted value.
LaunchState LaunchState::from_domain(const domain::LaunchState& state) {
    using K = domain::LaunchStateKind;
    // The alternative named in get must be the one kind() reported, so each payload is read only
    // inside its own case.
    switch (state.kind()) {
        case K::Inactive: {
            LaunchInactive inactive;
            // failed_task stays unset unless the domain state carries one. An inactive state with
            // failed task 7 becomes Inactive with FETaskId{7}.
            if (auto failed = state.get<K::Inactive>().failed_task) inactive.failed_task = FETaskId{*failed};
            return LaunchState{serde::kind<LaunchStateKind::Inactive>, inactive};
        }
        case K::Queued: return LaunchState{serde::kind<LaunchStateKind::Queued>, FETaskId{state.get<K::Queued>()}};
        case K::Preparing:
            return LaunchState{serde::kind<LaunchStateKind::Preparing>, FETaskId{state.get<K::Preparing>()}};
        case K::Running: {
            const auto& running = state.get<K::Running>();
            return LaunchState{serde::kind<LaunchStateKind::Running>, LaunchRunning{running.start_time, running.log_id}};
        }
        case K::Deleting: return LaunchState{serde::kind<LaunchStateKind::Deleting>};
    }
    // Reached only when kind() matches none of the cases above; the function must still return a
    // value, and Deleting needs no payload.
    return LaunchState{serde::kind<LaunchStateKind::Deleting>};
}

// The name is copied, because the group is only borrowed. The overload sits outside the unnamed
// namespace, unlike the to_domain helpers, so it has external linkage.
ListGroup to_wire(const mgr::ListGroup& group) {
    return ListGroup{FEGroupId{group.id.value}, group.name, group.library_position};
}

namespace {

// Maps by enumerator, not by number, so the two enums may be ordered differently. A criterion
// added to the wire enum needs its own case here, or it sorts by name.
mgr::LibrarySortCriteria to_domain(LibrarySortCriteria c) {
    switch (c) {
        case LibrarySortCriteria::Name: return mgr::LibrarySortCriteria::Name;
        case LibrarySortCriteria::LastPlayed: return mgr::LibrarySortCriteria::LastPlayed;
        case LibrarySortCriteria::MostPlayed: return mgr::LibrarySortCriteria::MostPlayed;
        case LibrarySortCriteria::DateCreated: return mgr::LibrarySortCriteria::DateCreated;
    }
    // Fallback for a value that equals none of the enumerators above.
    return mgr::LibrarySortCriteria::Name;
}

// The kind picks the id type as well as the target: BeforeGroup carries a group id, BeforeInstance
// an instance id, and EndOfLibrary carries nothing.
mgr::MoveGroupTarget to_domain(const MoveGroupTarget& t) {
    switch (t.kind()) {
        case MoveGroupTargetKind::BeforeGroup:
            return {serde::kind<mgr::MoveGroupTargetKind::BeforeGroup>, GroupId{t.get<MoveGroupTargetKind::BeforeGroup>().value}};
        case MoveGroupTargetKind::BeforeInstance:
            return {serde::kind<mgr::MoveGroupTargetKind::BeforeInstance>,
                    InstanceId{t.get<MoveGroupTargetKind::BeforeInstance>().value}};
        // Leaves the switch for the shared return below, which also takes a kind that matches no
        // case.
        case MoveGroupTargetKind::EndOfLibrary: break;
    }
    return {serde::kind<mgr::MoveGroupTargetKind::EndOfLibrary>};
}

// Two of the targets name an edge inside a group, while BeforeGroup names a place next to it. All
// three carry a GroupId, so the kind alone tells them apart: group 4 with EndOfGroup and group 4
// with BeforeGroup are different destinations.
mgr::MoveInstanceTarget to_domain(const MoveInstanceTarget& t) {
    using K = MoveInstanceTargetKind;
    using MK = mgr::MoveInstanceTargetKind;
    switch (t.kind()) {
        case K::BeforeInstance: return {serde::kind<MK::BeforeInstance>, InstanceId{t.get<K::BeforeInstance>().value}};
        case K::BeginningOfGroup: return {serde::kind<MK::BeginningOfGroup>, GroupId{t.get<K::BeginningOfGroup>().value}};
        case K::EndOfGroup: return {serde::kind<MK::EndOfGroup>, GroupId{t.get<K::EndOfGroup>().value}};
        // Handled after the switch so that the function ends in a return on every path.
        case K::BeforeGroup: break;
    }
    return {serde::kind<MK::BeforeGroup>, GroupId{t.get<K::BeforeGroup>().value}};
}

// Converts by number, unlike the other overloads. Both enums must give the same folder the same
// value: an enumerator inserted or reordered on one side alone still compiles, but selects another
// folder.
mgr::InstanceFolder to_domain(InstanceFolder f) {
    return static_cast<mgr::InstanceFolder>(static_cast<int>(f));
}

}  // namespace

// Copies from a borrowed record, so the manager's list stays intact. The fields common to all
// instances are filled in whatever the status; only the version, modloader, modpack and launch
// state depend on a valid configuration.
ListInstance to_wire(const mgr::ListInstance& i) {
    ListInstance out;
    out.id = FEInstanceId{i.id.value};
    out.group_id = FEGroupId{i.group_id.value};
    out.index = i.index;
    out.library_position = i.library_position;
    out.name = i.name;
    out.favorite = i.favorite;
    // get_if yields null when the status holds another alternative, which makes this both the test
    // and the access.
    if (const auto* valid = std::get_if<mgr::ListInstanceValid>(&i.status)) {
        ValidListInstance v;
        v.mc_version = valid->mc_version;
        // An absent modloader stays absent; a present one is converted to the frontend's enum
        // inside the optional.
        v.modloader = serde::convert<std::optional<FEInstanceModloaderType>>(valid->modloader);
        v.modloader_version = valid->modloader_version;
        // Without a modpack the wire field keeps its empty default.
        if (valid->modpack) v.modpack = to_wire(*valid->modpack);
        v.state = LaunchState::from_domain(valid->state);
        out.status = ListInstanceStatus{serde::kind<ListInstanceStatusKind::Valid>, std::move(v)};
    } else {
        // The only other alternative expected is InvalidConfiguration, passed on as it is. If the
        // variant gained a third one, std::get would throw std::bad_variant_access here.
        out.status = ListInstanceStatus{serde::kind<ListInstanceStatusKind::Invalid>,
                                        std::get<mgr::InvalidConfiguration>(i.status)};
    }
    out.icon_revision = i.icon_revision;
    out.last_played = i.last_played;
    out.date_created = i.date_created;
    out.date_updated = i.date_updated;
    out.seconds_played = i.seconds_played;
    out.locked = i.locked;
    return out;
}

// Registers the procedures under the names callers use, so renaming a string breaks its callers
// even though the code still compiles. Reads are registered as queries and changes as mutations. A
// handler's parameter after app is the call's input.
void mount_library(rpc::RouterBuilder& r) {
    r.query("getDefaultGroup", [](AppHandle app) -> rt::Task<Result<std::int32_t>> {
        // CO_TRY binds the value on success and otherwise ends the coroutine with the error, so
        // the line after it sees only a real group id.
        CO_TRY(const GroupId group, co_await mgr::get_default_group(app->instance_manager(app)));
        co_return group.value;
    });
    r.query("getGroups", [](AppHandle app) -> rt::Task<Result<std::vector<ListGroup>>> {
        CO_TRY(const auto groups, co_await mgr::list_groups(app->instance_manager(app)));
        std::vector<ListGroup> out;
        out.reserve(groups.size());
        // Order is kept as the manager returned it; an empty list gives an empty vector, not an
        // error.
        for (const auto& g : groups) out.push_back(to_wire(g));
        co_return out;
    });
    r.query("getAllInstances", [](AppHandle app) -> rt::Task<Result<std::vector<ListInstance>>> {
        CO_TRY(const auto instances, co_await mgr::list_instances(app->instance_manager(app)));
        std::vector<ListInstance> out;
        out.reserve(instances.size());
        // One wire record is pushed per instance, including those with an invalid configuration,
        // which to_wire marks in their status.
        for (const auto& i : instances) out.push_back(to_wire(i));
        co_return out;
    });
    r.mutation("loadIconUrl", [](AppHandle app, std::string url) {
        // Not a coroutine: the manager's task is handed straight to the router, so its result type
        // is also the procedure's.
        return mgr::stage_icon_url(app->instance_manager(app), std::move(url));
    });
    r.mutation("deleteGroup", [](AppHandle app, FEGroupId group) -> rt::Task<Result<void>> {
        const GroupId group_id{group.value};
        co_return co_await mgr::delete_group(app->instance_manager(app), group_id);
    });
    // A separate procedure from deleteGroup, with the same input; the manager function called is
    // the only difference between them.
    r.mutation("deleteGroupWithInstances", [](AppHandle app, FEGroupId group) -> rt::Task<Result<void>> {
        const GroupId group_id{group.value};
        co_return co_await mgr::delete_group_with_instances(app->instance_manager(app), group_id);
    });
    r.mutation("renameGroup", [](AppHandle app, RenameGroup args) -> rt::Task<Result<void>> {
        // The task is made in one statement and awaited in the next. The temporary GroupId is gone
        // by then, so the manager function must not hold on to a reference to it.
        auto renaming = mgr::rename_group(app->instance_manager(app), GroupId{args.group.value}, std::move(args.name));
        co_return co_await std::move(renaming);
    });
    r.mutation("deleteInstance", [](AppHandle app, FEInstanceId id) -> rt::Task<void> {
        // Called without an await, and the reply has no Result, so this procedure reports no
        // failure to the caller. Its completion says only that the call has returned.
        mgr::delete_instance(app->instance_manager(app), InstanceId{id.value});
        co_return;
    });
    r.mutation("moveGroup", [](AppHandle app, MoveGroup args) -> rt::Task<Result<void>> {
        // The type of args.target selects the to_domain overload, here the one for groups.
        auto target = to_domain(args.target);
        auto moving = mgr::move_group(app->instance_manager(app), GroupId{args.group.value}, std::move(target));
        co_return co_await std::move(moving);
    });
    r.mutation("moveInstance", [](AppHandle app, MoveInstance args) -> rt::Task<Result<void>> {
        auto target = to_domain(args.target);
        auto moving = mgr::move_instance(app->instance_manager(app), InstanceId{args.instance.value}, std::move(target));
        co_return co_await std::move(moving);
    });
    r.mutation("createFolderFromInstances", [](AppHandle app, CreateFolderFromInstances args) -> rt::Task<Result<FEGroupId>> {
        std::vector<InstanceId> ids;
        ids.reserve(args.instances.size());
        // Ids are passed on in the order given, duplicates included; nothing is filtered here.
        for (const auto id : args.instances) ids.push_back(InstanceId{id.value});
        std::optional<InstanceId> target;
        // Without a target from the caller the optional stays empty, and the manager receives it
        // that way.
        if (args.target_instance_id) target = InstanceId{args.target_instance_id->value};
        auto creating = mgr::create_folder_from_instances(app->instance_manager(app), std::move(ids), target);
        CO_TRY(const GroupId folder, co_await std::move(creating));
        co_return FEGroupId{folder.value};
    });
    r.mutation("arrangeLibrary", [](AppHandle app, LibrarySortCriteria criteria) -> rt::Task<Result<void>> {
        co_return co_await mgr::arrange_library(app->instance_manager(app), to_domain(criteria));
    });
    r.mutation("arrangeGroup", [](AppHandle app, ArrangeGroup args) -> rt::Task<Result<void>> {
        auto arranging = mgr::arrange_group(app->instance_manager(app), GroupId{args.group.value}, to_domain(args.sort_by));
        co_return co_await std::move(arranging);
    });
    r.mutation("duplicateInstance", [](AppHandle app, DuplicateInstance args) -> rt::Task<Result<FEInstanceId>> {
        // The new name is moved out of args, which is not used for it again. The id returned is
        // that of the copy, not of the source instance.
        auto copying = mgr::duplicate_instance(app->instance_manager(app), InstanceId{args.instance.value},
                                               std::move(args.new_name));
        CO_TRY(const InstanceId created, co_await std::move(copying));
        co_return FEInstanceId{created.value};
    });
    r.mutation("setFavorite", [](AppHandle app, SetFavorite args) -> rt::Task<Result<void>> {
        auto setting = mgr::set_favorite(app->instance_manager(app), InstanceId{args.instance.value}, args.favorite);
        co_return co_await std::move(setting);
    });
    r.query("getModpackInfo", [](AppHandle app, std::optional<FEInstanceId> id)
                                   -> rt::Task<Result<std::optional<LibraryModpackInfo>>> {
        // No id means no modpack info: the answer is an empty optional, given without asking the
        // manager.
        if (!id) co_return std::optional<LibraryModpackInfo>{};
        const InstanceId instance_id{id->value};
        CO_TRY(auto info, co_await mgr::get_modpack_info(app->instance_manager(app), instance_id));
        // An instance for which the manager has no info gives the same empty answer as a missing
        // id. A failed lookup differs: CO_TRY has already returned it as an error.
        if (!info) co_return std::optional<LibraryModpackInfo>{};
        // The strings are moved because info is a local that ends here.
        co_return std::optional<LibraryModpackInfo>(
            LibraryModpackInfo{std::move(info->name), std::move(info->version_name), std::move(info->url_slug), info->has_image});
    });
    r.mutation("openInstanceFolder", [](AppHandle app, OpenInstanceFolder args) -> rt::Task<Result<void>> {
        // The folder goes through the numeric to_domain cast, so this call depends on the two
        // InstanceFolder enums agreeing.
        auto opening = mgr::open_instance_folder(app->instance_manager(app), InstanceId{args.instance_id.value},
                                                 to_domain(args.folder));
        co_return co_await std::move(opening);
    });
}

}  // namespace tarnel::api::instance
