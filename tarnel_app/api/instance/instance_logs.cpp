// The log procedures: list, search, delete and locate the game logs of an instance.

#include "tarnel_app/api/instance/instance.hpp"

#include "tarnel_app/api/instance/instance_describe.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
// GameLogListing.hpp needs GameLog.hpp before it.
#include "tarnel_app/managers/instance/run/GameLog.hpp"
#include "tarnel_app/managers/instance/run/logs/GameLogListing.hpp"
#include "tarnel_app/managers/instance/run/logs/LogOperations.hpp"

namespace tarnel::api::instance {
namespace {

namespace run = ::tarnel::instance::run;
using ::tarnel::domain::InstanceId;

// Serves the stored game logs of an instance: listing them, searching inside one, deleting one and
// giving its path. Handlers unwrap the wire ids, call the log functions with the instance manager
// and rebuild the results as wire types. Timestamps travel as decimal text of Unix milliseconds,
// so 1500 ms is sent as "1500".
GameLogEntry to_wire(const run::GameLogEntry& e) {
    return GameLogEntry{GameLogId{e.id}, FEInstanceId{e.instance_id.value}, e.active, std::to_string(e.timestamp.unix_ms()), e.file_size};
}

}  // namespace

void mount_logs(rpc::RouterBuilder& r) {
    r.query("getLogs", [](AppHandle app, FEInstanceId id) -> rt::Task<std::vector<GameLogEntry>> {
        const InstanceId instance_id{id.value};
        // get_logs yields a plain list and no Result, so this query has no error answer.
        auto listed = co_await run::get_logs(app->instance_manager(app), instance_id);
        std::vector<GameLogEntry> out;
        out.reserve(listed.size());
        for (const auto& e : listed) out.push_back(to_wire(e));
        co_return out;
    });
    r.query("searchLogs", [](AppHandle app, SearchLogsQuery q) -> rt::Task<Result<std::vector<FESearchResult>>> {
        // The three flags are passed by position: case, whole word, regex. Swapping two of them
        // would still compile.
        auto searching = run::search_in_log(app->instance_manager(app), q.log_id, std::move(q.query),
                                            {q.match_case, q.match_whole_word, q.use_regex});
        CO_TRY(auto matches, co_await std::move(searching));
        std::vector<FESearchResult> out;
        out.reserve(matches.size());
        // The wire fields are 32 bits wide, so index, position and length must stay below
        // 4294967296 to arrive unchanged.
        for (const auto& m : matches)
            out.push_back({static_cast<std::uint32_t>(m.entry_index), static_cast<std::uint32_t>(m.pos),
                           static_cast<std::uint32_t>(m.len)});
        co_return out;
    });
    r.mutation("deleteLog", [](AppHandle app, GameLogId id) -> rt::Task<Result<void>> {
        co_return co_await run::delete_log(app->instance_manager(app), id.value);
    });
    r.mutation("openLogInFolder", [](AppHandle app, OpenLogInFolder args) -> rt::Task<Result<std::string>> {
        const InstanceId instance_id{args.instance_id.value};
        // Answers with the path as text; this handler opens nothing itself.
        co_return co_await run::get_log_file_path(app->instance_manager(app), instance_id,
                                                        args.log_id.value);
    });
}

}  // namespace tarnel::api::instance
