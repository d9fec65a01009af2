#pragma once
// The visual task procedures ("getTasks", "getTask", "dismissTask") and their wire types.

#include <cstdint>
#include <vector>

#include "tarnel_app/api/rpc/RouterBuilder.hpp"
#include "tarnel_app/domain/Translation.hpp"
#include "tarnel_app/domain/Task.hpp"
#include "tarnel_app/error/FeError.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::api {

// A task id: a plain JSON integer; debug form "FETaskId(5)".
struct FETaskId {
    std::int32_t value = 0;
};
TARNEL_DESCRIBE_STRUCT(FETaskId, (), (value))

enum class ProgressKind { Indeterminate, Known, Failed };
TARNEL_DESCRIBE_ENUM(ProgressKind, Indeterminate, Known, Failed)
// Known: the fraction, null when not finite; Failed: the FeError object.
struct Progress : serde::Sum<ProgressKind, serde::Unit, float, FeError> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(Progress, c) { c.adjacent("type", "value"); }

// The snapshot's records, written as they are (named below for the descriptions).
using FEDownloadProgress = domain::DownloadSnapshot;
using FEItemProgress = domain::ItemSnapshot;

enum class FESubtaskProgressKind { Download, Item, Opaque };
TARNEL_DESCRIBE_ENUM(FESubtaskProgressKind, Download, Item, Opaque)
TARNEL_SERDE_CONFIG(FESubtaskProgressKind, c) { c.rename_all(serde::Case::Lower); }
// {"download": {...}}, {"item": {...}} or "opaque".
struct FESubtaskProgress : serde::Sum<FESubtaskProgressKind, FEDownloadProgress, FEItemProgress, serde::Unit> {
    using Sum::Sum;
};

struct FESubtask {
    domain::Translation name;
    FESubtaskProgress progress;
};
TARNEL_DESCRIBE_STRUCT(FESubtask, (), (name, progress))

struct FETask {
    std::int32_t id = 0;
    domain::Translation name;
    Progress progress;
    std::uint32_t downloaded = 0;
    std::uint32_t download_total = 0;
    std::vector<FESubtask> active_subtasks;
};
TARNEL_DESCRIBE_STRUCT(FETask, (), (id, name, progress, downloaded, download_total, active_subtasks))

namespace vtask {
// The module's procedures, merged by the root router under "vtask.".
rpc::RouterBuilder mount();
}  // namespace vtask

}  // namespace tarnel::api

TARNEL_SERDE_DESCRIBED_AS(tarnel::api::FEDownloadProgress, "FEDownloadProgress")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::FEItemProgress, "FEItemProgress")

namespace tarnel::serde {
template <class To, class From>
struct ConvertAdapter;
// A task's failure reaches the UI as its error chain's FeError.
template <>
struct ConvertAdapter<FeError, domain::ProgressFailed> {
    static FeError convert(const domain::ProgressFailed& failed) { return FeError::from_error_chain(failed.error); }
};
template <>
struct Adapter<api::FETaskId> {
    static bool decode(Decoder& d, api::FETaskId& out) { return serde::decode(d, out.value); }
    static void encode(Encoder& e, const api::FETaskId& id) { e.write_i64(id.value); }
    static void debug(std::string& out, const api::FETaskId& id) { out += "FETaskId(" + std::to_string(id.value) + ")"; }
};
}  // namespace tarnel::serde
