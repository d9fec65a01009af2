// The export procedures: the listing of an instance's game directory for the
// export dialog, and the export of a selection.

#include "tarnel_app/api/instance/instance.hpp"
#include "tarnel_app/api/instance/instance_describe.hpp"
#include "tarnel_app/api/instance/instance_transfer.hpp"
#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/Explore.hpp"
#include "tarnel_app/managers/instance/export/InstanceExportManager.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::api::instance {
namespace {

namespace ex = ::tarnel::instance::exports;
using ::tarnel::domain::InstanceId;

ex::ExportEntry to_domain(const ExportEntry& wire) {
    ex::ExportEntry out;
    for (const auto& [name, nested] : wire.entries) {
        if (nested && *nested) out.take(name, to_domain(**nested));
        else out.take(name);
    }
    return out;
}

ExploreEntry to_wire(::tarnel::instance::ExploreEntry e) {
    if (e.type == ::tarnel::instance::ExploreEntry::Type::Directory)
        return ExploreEntry{std::move(e.name), ExploreEntryType{serde::kind<ExploreEntryTypeKind::Directory>}};
    return ExploreEntry{std::move(e.name), ExploreEntryType{serde::kind<ExploreEntryTypeKind::File>, ExploreFile{e.size}}};
}

}  // namespace

void mount_export(rpc::RouterBuilder& r) {
    r.mutation("export", [](AppHandle app, ExportArgs args) -> rt::Task<Result<FETaskId>> {
        const auto bundling = args.self_contained_addons_bundling ? ex::AddonBundling::SelfContained
                                                                  : ex::AddonBundling::Reference;
        auto filter = to_domain(args.filter);
        CO_TRY(auto save_path, rt_path::absolute_path_from_ui(args.save_path, "save_path"));
        auto exporting = ex::export_instance(app->instance_export_manager(app), InstanceId{args.instance_id.value},
                                             serde::convert<ex::ExportTarget>(args.target), std::move(save_path), bundling, std::move(filter),
                                             std::move(args.version));
        CO_TRY(auto task, co_await std::move(exporting));
        co_return FETaskId{task};
    });
    r.query("explore", [](AppHandle app, ExploreQuery query) -> rt::Task<Result<std::vector<ExploreEntry>>> {
        auto exploring = ::tarnel::instance::explore_data(app->instance_manager(app), InstanceId{query.instance_id.value},
                                                          std::move(query.path));
        CO_TRY(auto listed, co_await std::move(exploring));
        std::vector<ExploreEntry> out;
        out.reserve(listed.size());
        for (auto& e : listed) out.push_back(to_wire(std::move(e)));
        co_return out;
    });
}

}  // namespace tarnel::api::instance
