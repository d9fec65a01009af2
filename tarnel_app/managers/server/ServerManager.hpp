#pragma once
// The dedicated game servers while the service runs, as other libraries see
// them: the run states of a server, the policies the manager is made with,
// and the manager itself only by name. Its state (the registry of servers,
// the leases on them, the consoles, the locks) is internal/ServerManager.hpp,
// which only this library includes; other libraries reach it through the
// operations of the library's headers (Records.hpp, ServerRuntime.hpp, ...).

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "tarnel_app/domain/Task.hpp"
#include "tarnel_app/domain/server/ServerId.hpp"
#include "tarnel_app/error/FeErrorCode.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/server/ServerProcess.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::server {

using domain::server::ServerId;
using domain::VisualTaskId;
using Clock = std::chrono::system_clock;

// The run states, in the order of their wire form; the variant keys stay snake_case.
struct Stopped {
    std::optional<VisualTaskId> failed_task;  // left out of the wire form when none (described as optional)
    bool operator==(const Stopped&) const = default;
};
BOOST_DESCRIBE_STRUCT(Stopped, (), (failed_task))
TARNEL_SERDE_CONFIG(Stopped, c) { c.field(&Stopped::failed_task).skip_if_none(); }
struct Installing {
    VisualTaskId task_id = 0;
    bool operator==(const Installing&) const = default;
};
BOOST_DESCRIBE_STRUCT(Installing, (), (task_id))
struct Starting {
    bool operator==(const Starting&) const = default;
};
struct Running {
    RunId run = 0;
    std::uint32_t pid = 0;
    Clock::time_point started_at;
    bool operator==(const Running&) const = default;
};
struct Stopping {
    bool operator==(const Stopping&) const = default;
};
struct Deleting {
    bool operator==(const Deleting&) const = default;
};
using ServerState = std::variant<Stopped, Installing, Starting, Running, Stopping, Deleting>;

// A running server as read now: whole seconds since it started, and its process.
struct RunningStatus {
    std::int32_t uptime_seconds = 0;
    std::uint32_t process_id = 0;
};
BOOST_DESCRIBE_STRUCT(RunningStatus, (), (uptime_seconds, process_id))
RunningStatus status_now(const Running& running);

// "stopped", "installing", ... (the `status` of the wire form).
std::string_view status_name(const ServerState& state);

// The console of one run: its lines, oldest first, and what they weigh in a
// console frame (each line as a JSON string with its comma).
struct ConsoleBuffer {
    std::vector<std::string> lines;
    std::size_t frame_bytes = 0;
};
using ConsoleSender = std::shared_ptr<rt::Watch<ConsoleBuffer>::Sender>;

// The auto-restart policy: the pause before the n-th restart in a row is
// `first_delay` doubled (n - 1) times, at most `max_delay`; a run that lasted
// `stable_after` clears the streak; after `max_restarts` restarts in a row the
// server stays stopped.
struct RestartPolicy {
    std::chrono::milliseconds first_delay{3000};
    std::chrono::milliseconds max_delay{60000};
    std::chrono::milliseconds stable_after{60000};
    int max_restarts = 5;
};
// The stop sequence: how long "stop" is given, then how long a kill; and how
// long "stop" or a console command waits for room in the command queue of a
// server that does not read its input.
struct StopTimes {
    std::chrono::milliseconds graceful{30000};
    std::chrono::milliseconds after_kill{5000};
    std::chrono::milliseconds queue_wait{5000};
};

class ServerManager;
using ServerManagerRef = ManagerRef<ServerManager>;

// Refusal of a start while the EULA is not accepted; the UI knows it by its code.
class EulaNotAcceptedError final : public ErrorValue, public FeErrorCode {
public:
    explicit EulaNotAcceptedError(ServerId id) : server_id(id) {}
    ServerId server_id;
    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "EulaNotAcceptedError"; }
    std::string error_code() const override { return "EULA_NOT_ACCEPTED"; }
    std::optional<Json> error_data() const override;
};

// A copy of the state of `id`; none without an entry.
rt::Task<std::optional<ServerState>> server_state(ServerManagerRef self, ServerId id);

}  // namespace tarnel::server
