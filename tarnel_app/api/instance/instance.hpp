#pragma once
// The instance procedures ("instance." keys) and the plain routes nested
// under "/instance". Each group of procedures registers itself from its own
// file (`mount_run` in run.cpp, `mount_logs` in logs.cpp, ...); this module
// merges them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_app/api/instance/library_types.hpp"
#include "tarnel_app/api/rpc/RouterBuilder.hpp"
#include "tarnel_app/managers/launch/logs/LogSearch.hpp"
#include "tarnel_app/http/Router.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"

namespace tarnel::api::instance {

// A game log's id: a bare JSON integer.
struct GameLogId {
    std::int32_t value = 0;
};
TARNEL_DESCRIBE_STRUCT(GameLogId, (), (value))
TARNEL_SERDE_CONFIG(GameLogId, c) { c.transparent(); }

// The argument of `launchInstance`; also accepted as [id] or [id, skip].
struct FELaunchInstanceArgs {
    FEInstanceId id;
    bool skip_memory_check = false;  // may be left out; null is refused
};
TARNEL_DESCRIBE_STRUCT(FELaunchInstanceArgs, (), (id, skip_memory_check))
TARNEL_SERDE_CONFIG(FELaunchInstanceArgs, c) {
    c.rename_all(serde::Case::Camel);
    c.field(&FELaunchInstanceArgs::skip_memory_check).use_default();
}

struct GameLogEntry {
    GameLogId id;
    FEInstanceId instance_id;
    bool active = false;
    std::string timestamp;  // decimal milliseconds since the Unix epoch
    std::optional<std::uint64_t> file_size;
};
TARNEL_DESCRIBE_STRUCT(GameLogEntry, (), (id, instance_id, active, timestamp, file_size))

struct SearchLogsQuery {
    std::int32_t log_id = 0;
    std::string query;
    bool match_case = false;
    bool match_whole_word = false;
    bool use_regex = false;
};
TARNEL_DESCRIBE_STRUCT(SearchLogsQuery, (), (log_id, query, match_case, match_whole_word, use_regex))

// A match of a log search: the manager's, named below for the descriptions.
using FESearchResult = ::tarnel::launch::LogSearchMatch;

struct OpenLogInFolder {
    FEInstanceId instance_id;
    GameLogId log_id;
};
TARNEL_DESCRIBE_STRUCT(OpenLogInFolder, (), (instance_id, log_id))

// The module's procedures, merged by the root router under "instance.".
rpc::RouterBuilder mount();
// Registrations of the module's parts.
void mount_run(rpc::RouterBuilder& r);
void mount_logs(rpc::RouterBuilder& r);
void mount_config(rpc::RouterBuilder& r);
void mount_content(rpc::RouterBuilder& r);
void mount_library(rpc::RouterBuilder& r);
void mount_import(rpc::RouterBuilder& r);
void mount_export(rpc::RouterBuilder& r);
void mount_share(rpc::RouterBuilder& r);

// The plain routes, nested under "/instance".
http::Router mount_plain_router(AppHandle app);
// GET /log?id=<log id>: a one-way WebSocket of the log's entries.
http::Handler log_route(AppHandle app);
// GET /instanceIcon, /modIcon, /modpackIcon and /loadIcon.
void mount_icon_routes(http::Router& router, const AppHandle& app);
// GET /shareInstance and GET /importShareInstance: server-sent events of a
// share upload and of an import by share code.
http::Handler share_instance_route(AppHandle app);
http::Handler import_share_instance_route(AppHandle app);

}  // namespace tarnel::api::instance

TARNEL_SERDE_DESCRIBED_AS(tarnel::api::instance::FESearchResult, "FESearchResult")
