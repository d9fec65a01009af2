#pragma once
// The local process of a dedicated server: the command line made from its
// launch configuration, the child with piped standard streams and the four
// tasks around it (standard-input writer, two output readers, exit waiter),
// and the handle through which the manager stops, kills and talks to it.
//
// A handle owns the sending ends of the command and kill queues. Dropping it
// closes both: the writer closes the child's input and the exit waiter kills a
// child that still runs, so a process never outlives its handle.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Process.hpp"
#include "tarnel_app/domain/server/LaunchConfig.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Mpsc.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::server {

// One start of a server; unique within a service run, first 1.
using RunId = std::uint32_t;

// Set once, when the process has ended and been reaped. Unlike a plain
// notifier it stays set: a waiter that comes after the exit returns at once.
// Copies share the latch.
class ExitLatch {
public:
    ExitLatch();
    void set() const;
    bool is_set() const;
    rt::Task<void> wait() const;
    // True when set within `limit`.
    rt::Task<bool> wait_for(std::chrono::steady_clock::duration limit) const;

private:
    std::shared_ptr<rt::Watch<bool>::Sender> state_;
};

struct Unit {};

// Child: started by this run of the service, with its standard streams piped.
// Adopted: started by an earlier run that ended without stopping it; known
// only by its process record, it takes no console commands and is stopped by
// a termination signal to its process group.
enum class Attachment { Child, Adopted };

struct ServerHandle {
    rt::Mpsc<Unit>::Sender kill_tx;            // capacity 1
    rt::Mpsc<std::string>::Sender command_tx;  // capacity 64
    ExitLatch exit;
    std::uint32_t pid = 0;
    RunId run = 0;
    Attachment attachment = Attachment::Child;
    // Adopted: the recorded process, the leader of the group a stop signals,
    // and the folder of its record, which is proven again before each signal.
    platform::ProcessStamp leader{};
    std::filesystem::path record_folder;
};

// Console lines of one run, from the readers and the exit waiter.
using ConsoleLineSender = rt::Mpsc<std::string>::Sender;
using ConsoleLineReceiver = rt::Mpsc<std::string>::Receiver;
// A queue of at most kConsoleQueueLines lines. A reader waits at most
// kConsoleQueueWait for room; past that it leaves lines out until there is
// room again, then tells how many in a line of its own ("[Vexlar] N lines of
// server output were left out of the console"). So the server never blocks on
// its output for long, and its own log file (which it writes itself) keeps
// every line.
inline constexpr std::size_t kConsoleQueueLines = 512;
inline constexpr std::chrono::milliseconds kConsoleQueueWait{1000};
std::pair<ConsoleLineSender, ConsoleLineReceiver> console_line_queue();

// The longest console line in bytes: a longer line is shown cut to it (at a
// character boundary, with a note), and the rest of it is read and dropped.
inline constexpr std::size_t kConsoleLineLimit = 8192;

struct LaunchParams {
    std::filesystem::path java;
    std::filesystem::path server_root;  // the data directory is its `server`
    std::int32_t xmx = 0, xms = 0;      // MiB
    std::string extra_java_args;        // split by shell rules; unsplittable text adds nothing
    domain::server::LaunchConfig config;
};

// The arguments after the Java executable; fails with "Server jar not found at "
// when the jar form finds neither its jar nor `server.jar`.
Result<std::vector<std::string>> server_arguments(const LaunchParams& params);

// Spawns the server as the leader of a process group of its own, and its four
// tasks; the console lines go to `console`. The readers read their pipes to the
// end, whatever becomes of the console. A kill reaches the whole group.
// Once the process has ended and been reaped, its process record (if it names
// this process) is removed, then the exit latch is set.
Result<ServerHandle> start_local_server(const LaunchParams& params, RunId run, ConsoleLineSender console);

// Takes over a server process recorded by an earlier run of the service, as
// `domain::live_process_blocking` proved it: its end is watched (then its
// record is removed and the exit latch set), and a kill request kills its
// process group. Its stop and its kill go through the record's proof again
// (domain::signal_recorded_group_blocking); one it refuses lets the process
// go unsignalled.
Result<ServerHandle> adopt_local_server(const platform::ProcessStamp& stamp, std::filesystem::path server_root, RunId run);

// Queue "stop", a command, or a kill signal; each waits only for room in its
// queue. An adopted process is asked to stop by a termination signal to its
// group, and takes no commands.
rt::Task<Result<void>> stop_process(const ServerHandle& handle);
rt::Task<Result<void>> kill_process(const ServerHandle& handle);
rt::Task<Result<void>> send_command(const ServerHandle& handle, std::string command);

}  // namespace tarnel::server
