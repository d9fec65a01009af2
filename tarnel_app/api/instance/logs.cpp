// The log procedures: list, search, delete and locate the game logs of an instance.

#include "tarnel_app/api/instance/instance.hpp"

#include "tarnel_app/api/instance/describe.hpp"
#include "tarnel_app/api/rpc/Converted.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
// GameLogListing.hpp needs GameLog.hpp before it.
#include "tarnel_app/managers/launch/GameLog.hpp"
#include "tarnel_app/managers/launch/logs/GameLogListing.hpp"
#include "tarnel_app/managers/launch/logs/LogOperations.hpp"

namespace tarnel::api::instance {
namespace {

using ::tarnel::domain::InstanceId;

// A log's time is written as decimal milliseconds.
constexpr auto unix_ms_text = [](const launch::LocalTime& t) { return std::to_string(t.unix_ms()); };

}  // namespace

void mount_logs(rpc::RouterBuilder& r) {
    // The conversion to GameLogEntry needs unix_ms_text because a LocalTime has no direct text
    // form on the wire: a time 1.5 seconds after the epoch becomes "1500".
    r.query("getLogs", [](AppHandle app, FEInstanceId id) {
        return rpc::converted<std::vector<GameLogEntry>>(
            launch::get_logs(app->launch_manager(app), InstanceId{id.value}), unix_ms_text);
    });
    // The search text is moved out of the arguments, while the three flags are passed as one
    // options value in the order case, whole word, regex; swapping two would still compile.
    r.query("searchLogs", [](AppHandle app, SearchLogsQuery q) {
        return launch::search_in_log(app->launch_manager(app), q.log_id, std::move(q.query),
                                     {q.match_case, q.match_whole_word, q.use_regex});
    });
    // The lambda is itself a coroutine, so its app parameter stays alive in the frame until the
    // deletion has finished.
    r.mutation("deleteLog", [](AppHandle app, GameLogId id) -> rt::Task<Result<void>> {
        co_return co_await launch::delete_log(app->launch_manager(app), id.value);
    });
    // The reply is the path of the log file as text, looked up by both the instance and the log
    // id.
    r.mutation("openLogInFolder", [](AppHandle app, OpenLogInFolder args) -> rt::Task<Result<std::string>> {
        co_return co_await launch::get_log_file_path(app->launch_manager(app), InstanceId{args.instance_id.value},
                                                     args.log_id.value);
    });
}

}  // namespace tarnel::api::instance
