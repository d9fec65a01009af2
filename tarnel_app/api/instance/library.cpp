// The library procedures: listing, folders, moves, arrangement, favourites,
// and the instance-wide record procedures of this part (deletion, duplication,
// opening folders, modpack facts, icon by address).

#include "tarnel_app/api/instance/instance.hpp"

#include "tarnel_app/api/instance/describe.hpp"
#include "tarnel_app/api/instance/library_types.hpp"
#include "tarnel_app/api/rpc/Converted.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/Library.hpp"
#include "tarnel_app/managers/instance/LibraryOrder.hpp"
#include "tarnel_app/managers/instance/ModpackInfo.hpp"
#include "tarnel_app/managers/instance/RecordOperations.hpp"
#include "tarnel_core/serde/Convert.hpp"

namespace tarnel::api::instance {

namespace mgr = ::tarnel::instance;
using ::tarnel::domain::GroupId;
using ::tarnel::domain::InstanceId;

// Registers the library procedures as thin adapters that mostly hand the manager's own task back
// to the router. Inputs are turned into domain types by serde::convert or by wrapping an id. Where
// the answer needs another type, rpc::converted takes the task together with the wire type to
// produce. Errors are not examined in the handlers, and no state is kept between calls.
void mount_library(rpc::RouterBuilder& r) {
    r.query("getDefaultGroup", [](AppHandle app) {
        // The template argument names the type the client receives, here the group id as a bare
        // number.
        return rpc::converted<std::int32_t>(mgr::get_default_group(app->instance_manager(app)));
    });
    r.query("getGroups", [](AppHandle app) {
        return rpc::converted<std::vector<ListGroup>>(mgr::list_groups(app->instance_manager(app)));
    });
    r.query("getAllInstances", [](AppHandle app) {
        // The conversion covers the whole vector, so no loop is needed in the handler.
        return rpc::converted<std::vector<ListInstance>>(mgr::list_instances(app->instance_manager(app)));
    });
    r.mutation("loadIconUrl", [](AppHandle app, std::string url) {
        return mgr::stage_icon_url(app->instance_manager(app), std::move(url));
    });
    r.mutation("deleteGroup", [](AppHandle app, FEGroupId group) {
        // No conversion is needed, so the manager's task is returned directly, and its result is
        // the procedure's result.
        return mgr::delete_group(app->instance_manager(app), GroupId{group.value});
    });
    r.mutation("deleteGroupWithInstances", [](AppHandle app, FEGroupId group) {
        return mgr::delete_group_with_instances(app->instance_manager(app), GroupId{group.value});
    });
    r.mutation("renameGroup", [](AppHandle app, RenameGroup args) {
        return mgr::rename_group(app->instance_manager(app), GroupId{args.group.value}, std::move(args.name));
    });
    r.mutation("deleteInstance", [](AppHandle app, FEInstanceId id) -> rt::Task<void> {
        // The one handler here written as a coroutine. delete_instance gives no task to return, so
        // the lambda supplies one, and the reply carries no error.
        co_return mgr::delete_instance(app->instance_manager(app), InstanceId{id.value});
    });
    r.mutation("moveGroup", [](AppHandle app, MoveGroup args) {
        // The group id is read and the target moved in the same call. These are separate members
        // of args, so the order in which arguments are evaluated does not matter.
        return mgr::move_group(app->instance_manager(app), GroupId{args.group.value},
                               serde::convert<mgr::MoveGroupTarget>(std::move(args.target)));
    });
    r.mutation("moveInstance", [](AppHandle app, MoveInstance args) {
        // Same pattern as moveGroup, but converted to the target type for instances, which has its
        // own set of kinds.
        return mgr::move_instance(app->instance_manager(app), InstanceId{args.instance.value},
                                  serde::convert<mgr::MoveInstanceTarget>(std::move(args.target)));
    });
    r.mutation("createFolderFromInstances", [](AppHandle app, CreateFolderFromInstances args) {
        // The instance list is moved and converted as a whole, and a missing target stays an empty
        // optional. The id of the new folder comes back as an FEGroupId.
        return rpc::converted<FEGroupId>(mgr::create_folder_from_instances(
            app->instance_manager(app), serde::convert<std::vector<InstanceId>>(std::move(args.instances)),
            serde::convert<std::optional<InstanceId>>(args.target_instance_id)));
    });
    r.mutation("arrangeLibrary", [](AppHandle app, LibrarySortCriteria criteria) {
        // Takes only a criterion and no group, unlike arrangeGroup below.
        return mgr::arrange_library(app->instance_manager(app), serde::convert<mgr::LibrarySortCriteria>(criteria));
    });
    r.mutation("arrangeGroup", [](AppHandle app, ArrangeGroup args) {
        return mgr::arrange_group(app->instance_manager(app), GroupId{args.group.value},
                                  serde::convert<mgr::LibrarySortCriteria>(args.sort_by));
    });
    r.mutation("duplicateInstance", [](AppHandle app, DuplicateInstance args) {
        // The answer is the id of the copy, converted to the frontend's id type.
        return rpc::converted<FEInstanceId>(mgr::duplicate_instance(
            app->instance_manager(app), InstanceId{args.instance.value}, std::move(args.new_name)));
    });
    r.mutation("setFavorite", [](AppHandle app, SetFavorite args) {
        return mgr::set_favorite(app->instance_manager(app), InstanceId{args.instance.value}, args.favorite);
    });
    r.query("getModpackInfo", [](AppHandle app, std::optional<FEInstanceId> id) {
        // The optional is passed on even when empty, so the manager decides what a missing id
        // means. The result is returned in the manager's type, with no wire conversion.
        return mgr::get_modpack_info(app->instance_manager(app), serde::convert<std::optional<InstanceId>>(id));
    });
    r.mutation("openInstanceFolder", [](AppHandle app, OpenInstanceFolder args) {
        // The folder is passed without a conversion, so the type of args.folder must be one the
        // manager accepts directly.
        return mgr::open_instance_folder(app->instance_manager(app), InstanceId{args.instance_id.value}, args.folder);
    });
}

}  // namespace tarnel::api::instance
