#include "tarnel_app/api/vtask/vtask.hpp"

#include "tarnel_app/api/shared/wire_describe.hpp"
#include "tarnel_app/error/FeError.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"

namespace tarnel::api {
namespace {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};

Progress to_wire(const domain::TaskProgress& p) {
    return std::visit(
        Overload{
            [](const domain::ProgressIndeterminate&) { return Progress{serde::kind<ProgressKind::Indeterminate>}; },
            [](const domain::ProgressKnown& k) { return Progress{serde::kind<ProgressKind::Known>, k.value}; },
            [](const domain::ProgressFailed& f) {
                return Progress{serde::kind<ProgressKind::Failed>, FeError::from_error_chain(f.error)};
            },
        },
        p);
}

FESubtaskProgress to_wire(const domain::SubtaskSnapshotProgress& p) {
    return std::visit(Overload{
                          [](const domain::DownloadSnapshot& d) {
                              return FESubtaskProgress{serde::kind<FESubtaskProgressKind::Download>,
                                                       FEDownloadProgress{d.downloaded, d.total}};
                          },
                          [](const domain::ItemSnapshot& i) {
                              return FESubtaskProgress{serde::kind<FESubtaskProgressKind::Item>,
                                                       FEItemProgress{i.current, i.total}};
                          },
                          [](const domain::OpaqueSnapshot&) {
                              return FESubtaskProgress{serde::kind<FESubtaskProgressKind::Opaque>};
                          },
                      },
                      p);
}

}  // namespace

FETask FETask::from_domain(const domain::Task& task) {
    FETask out;
    out.id = task.id;
    out.name = task.name;
    out.progress = to_wire(task.progress);
    out.downloaded = task.downloaded;
    out.download_total = task.download_total;
    for (const auto& s : task.active_subtasks) out.active_subtasks.push_back({s.name, to_wire(s.progress)});
    return out;
}

namespace vtask {

rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::vtask");
    r.query("getTasks", [](AppHandle app) -> rt::Task<Result<std::vector<FETask>>> {
        auto tasks = co_await tarnel::vtask::get_tasks(app->visual_task_manager(app));
        std::vector<FETask> out;
        out.reserve(tasks.size());
        for (const auto& t : tasks) out.push_back(FETask::from_domain(t));
        co_return out;
    });
    r.query("getTask", [](AppHandle app, FETaskId id) -> rt::Task<Result<std::optional<FETask>>> {
        auto task = co_await tarnel::vtask::get_task(app->visual_task_manager(app), id.value);
        if (!task) co_return std::optional<FETask>{};
        co_return std::optional<FETask>{FETask::from_domain(*task)};
    });
    r.mutation("dismissTask", [](AppHandle app, FETaskId id) -> rt::Task<Result<void>> {
        co_return co_await tarnel::vtask::dismiss_task(app->visual_task_manager(app), id.value);
    });
    return r;
}

}  // namespace vtask
}  // namespace tarnel::api
