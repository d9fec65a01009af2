#pragma once
// The log of one game run: its entries in a watch channel (the launch owns
// the sender; readers subscribe through `game_logs` and are woken by every
// append) and the run's log file in the instance's `logs` folder. A
// `LogProcessor` (logs/LogProcessor.hpp) per output stream writes each chunk
// to the file and parses it into entries.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/domain/LaunchState.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/minecraft/LaunchLog.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::instance {
class InstanceManager;
}

namespace tarnel::launch {

class LaunchManager;

using domain::GameLogId;
using domain::InstanceId;
using instance::InstanceManager;

enum class LogSourceKind { System, StdOut, StdErr };
BOOST_DESCRIBE_ENUM(LogSourceKind, System, StdOut, StdErr)
enum class LogEntryLevel { Trace, Debug, Info, Warn, Error };
BOOST_DESCRIBE_ENUM(LogEntryLevel, Trace, Debug, Info, Warn, Error)

// On the wire: {"sourceKind", "logger", "timestamp", "thread", "level", "message"}.
struct LogEntry {
    LogSourceKind source_kind = LogSourceKind::System;
    std::string logger;
    std::uint64_t timestamp = 0;  // ms since the Unix epoch
    std::string thread;
    LogEntryLevel level = LogEntryLevel::Info;
    std::string message;

    // A message of the launcher itself, stamped now.
    static LogEntry system_message(std::string message);
};
BOOST_DESCRIBE_STRUCT(LogEntry, (), (source_kind, logger, timestamp, thread, level, message))
TARNEL_SERDE_CONFIG(LogEntry, c) { c.rename_all(serde::Case::Camel); }

// An entry whose texts live elsewhere (a reader's buffer, the parser's bytes),
// valid for the call it is handed to.
struct LogEntryView {
    LogSourceKind source_kind = LogSourceKind::System;
    std::string_view logger;
    std::uint64_t timestamp = 0;
    std::string_view thread;
    LogEntryLevel level = LogEntryLevel::Info;
    std::string_view message;

    static LogEntryView of(const LogEntry& e) { return {e.source_kind, e.logger, e.timestamp, e.thread, e.level, e.message}; }
    LogEntry owned() const {
        return LogEntry{source_kind, std::string(logger), timestamp, std::string(thread), level, std::string(message)};
    }
};

class LogStore;
class LogReader;

// Which entries a reader goes through: those of the log when it was made, or
// every later one too as it is appended.
enum class ReadBound { Now, Follow };

// The entries of one log, in order. A live log keeps its newest entries in
// memory (a window of about `LogStore::kWindowBytes`) and the older ones in an
// unnamed spill file; a stored log is parsed from its file each time it is
// read. Copies share the log.
class GameLog {
public:
    // A live log kept in memory only (no spill file).
    GameLog();
    // A live log that spills into an unnamed file in `spill_dir`.
    static GameLog live(std::filesystem::path spill_dir);
    // The log of a stored log file, read back the way live output is captured.
    static GameLog stored(std::filesystem::path file);

    // Appends to a live log and returns true; a stored log takes nothing.
    bool append(LogEntry entry) const;
    // Entries appended to a live log so far; a stored log counts none.
    std::size_t size() const;
    // A reader from the first entry.
    std::unique_ptr<LogReader> read(ReadBound bound) const;
    // Moves what a live log holds in memory to its spill file (for a log that takes no more entries).
    void seal() const;

private:
    GameLog(std::shared_ptr<LogStore> live, std::shared_ptr<const std::filesystem::path> stored)
        : live_(std::move(live)), stored_(std::move(stored)) {}
    std::shared_ptr<LogStore> live_;
    std::shared_ptr<const std::filesystem::path> stored_;
};

// Goes through a log's entries once, in order. Not thread-safe.
class LogReader {
public:
    using Visitor = std::function<void(const LogEntryView&)>;
    virtual ~LogReader() = default;
    // Hands the next entries to `visit` in order, as views valid during its
    // call only: about `max_bytes` of them as `LogStore::cost` counts them (a
    // stored log checks the bound between its reads of the file), at least
    // one when any is there. False when there was none: the end (of what is
    // there for now, when the log is followed).
    virtual bool visit(std::size_t max_bytes, const Visitor& visit) = 0;
    // The entries `visit` would hand out next, as copies; empty at the end.
    virtual std::vector<LogEntry> next(std::size_t max_bytes) = 0;
    // Whether `visit` and `next` may read the disk (and belong on a blocking thread).
    virtual bool reads_disk() const = 0;
};

using GameLogChannel = rt::Watch<GameLog>;
// The writing side, shared by the run's writers; the log closes when the last
// copy goes (and a live log then moves its window to its spill file).
using GameLogSender = std::shared_ptr<GameLogChannel::Sender>;
GameLogSender make_log_sender(GameLogChannel::Sender sender, GameLog log);

// A local start time: the UTC instant and the local offset at that instant.
struct LocalTime {
    std::chrono::system_clock::time_point utc{};
    std::int32_t offset_seconds = 0;

    static LocalTime now();
    // strftime-style formatting of the local wall-clock time.
    std::string format(const char* pattern) const;
    // The name of the run's log file: "%Y-%m-%d_%H-%M-%S.log".
    std::string log_file_name() const { return format("%Y-%m-%d_%H-%M-%S") + ".log"; }
    std::int64_t unix_ms() const;
};

struct GameLogRecord {
    InstanceId instance;
    LocalTime start;
    GameLogChannel::Receiver log;
    // The writing side: the log is active while it exists.
    std::weak_ptr<GameLogChannel::Sender> writer;

    bool active() const { return !writer.expired(); }
};

struct GameLogs {
    rt::RwLocked<std::unordered_map<GameLogId, GameLogRecord>> logs;
    // One loading of stored files, or deletion of a log, at a time.
    rt::AsyncMutex load_lock;
    // One search at a time, each on a thread of its own (search_in_log).
    rt::AsyncMutex search_lock;
};

// Appends a launcher message and wakes the log's readers.
void append_system_message(const GameLogSender& log, std::string message);

// The open log file of one run. Writes are whole (retrying short writes).
// After a failed write the file takes no more bytes, so it stays an unbroken
// start of the output: only that first failure is returned, later writes do
// nothing.
class LogFile {
public:
    // Creates or truncates the file; none when that fails.
    static std::shared_ptr<LogFile> create(const std::filesystem::path& path);
    // Creates the log file of a run starting at `start` in `dir`, never
    // replacing one: while the name is taken the start moves on by a second.
    // Returns the file and the start time its name carries; none on failure.
    static std::pair<std::shared_ptr<LogFile>, LocalTime> create_unique(const std::filesystem::path& dir,
                                                                        LocalTime start);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    Result<void> write_all(std::string_view bytes);
    // Flushes to the device and closes; later writes fail.
    void close();
    const std::filesystem::path& path() const { return path_; }

private:
    struct Open {
        int fd = -1;
        bool failed = false;  // a write failed: later writes are dropped
    };
    LogFile(int fd, std::filesystem::path path) : file_(Open{fd}), path_(std::move(path)) {}
    rt::Locked<Open> file_;
    std::filesystem::path path_;
};

// The handle the installation steps record their messages through; it
// writes only when the run has a log file (a failed write is told in the live log).
std::optional<minecraft::LaunchLog> make_launch_log(const GameLogSender& log,
                                                         const std::shared_ptr<LogFile>& file);

// Records a launcher message: into the live log, then (as a log4j event) the
// file; nothing without a file. A failed file write is returned, and told in
// the live log.
Result<void> record_message(const GameLogSender& log, LogFile* file, std::string_view message);

// The launcher message that tells the user the run's log file takes no more output.
std::string write_failure_message(const LogFile& file, const Error& error);

// Registers a new empty live log of `instance` under the next id and
// publishes `instance.getLogs`.
rt::Task<std::pair<GameLogId, GameLogSender>> create_log(ManagerRef<LaunchManager> self, InstanceId instance,
                                                         std::optional<LocalTime> start);
// Registers the closed log of a stored log file (read only when streamed or
// searched) under the next id and publishes `instance.getLogs`.
rt::Task<GameLogId> add_stored_log(ManagerRef<LaunchManager> self, InstanceId instance, LocalTime start,
                                   std::filesystem::path file);

}  // namespace tarnel::launch
