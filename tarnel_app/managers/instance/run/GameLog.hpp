#pragma once
// The log of one game run: the live list of entries in a watch channel (the
// launch owns the sender; readers subscribe through `game_logs`) and the
// run's log file in the instance's `logs` folder. A `LogProcessor` per
// output stream writes each chunk to the file and parses it into entries.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/domain/LaunchState.hpp"
#include "tarnel_app/managers/ManagerRef.hpp"
#include "tarnel_app/managers/minecraft/LaunchLog.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_parsing/log/LogParser.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/AsyncRwLock.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::instance {
class InstanceManager;
}

namespace tarnel::instance::run {

using domain::GameLogId;
using domain::InstanceId;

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

struct GameLog {
    std::vector<LogEntry> entries;
};

using GameLogChannel = rt::Watch<GameLog>;
// The writing side, shared by the run's writers; the log closes when the last copy goes.
using GameLogSender = std::shared_ptr<GameLogChannel::Sender>;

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
    rt::AsyncRwLock lock;
    std::unordered_map<GameLogId, GameLogRecord> logs;  // guarded by `lock`
    // Stored log files whose log was deleted, by instance: never loaded again
    // in this process. Guarded by `lock`.
    std::unordered_map<InstanceId, std::unordered_set<std::string>> deleted_files;
    // One loading of stored files at a time.
    rt::AsyncMutex load_lock;
};

// Appends a launcher message and wakes the log's readers.
void append_system_message(const GameLogSender& log, std::string message);

// The open log file of one run. Writes are whole (retrying short writes).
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
    LogFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    std::mutex mutex_;
    int fd_ = -1;
    std::filesystem::path path_;
};

// The handle the installation steps record their messages through; it
// writes only when the run has a log file.
std::optional<minecraft::LaunchLog> make_launch_log(const GameLogSender& log,
                                                         const std::shared_ptr<LogFile>& file);

// Records a launcher message: into the live log, then (as a log4j event) the
// file; nothing without a file. A failed file write is returned.
Result<void> record_message(const GameLogSender& log, LogFile* file, std::string_view message);

// Turns the raw output of one stream into log entries.
class LogProcessor {
public:
    LogProcessor(LogSourceKind kind, GameLogSender log) : kind_(kind), log_(std::move(log)) {}
    // Writes the chunk to `file` unchanged, then parses its text (without
    // terminal control sequences) and appends one entry per item. An event
    // that fails to decode becomes an entry of its raw text and parsing goes
    // on; the first such error is returned once the chunk is done.
    Result<void> process_data(std::span<const std::uint8_t> chunk, LogFile* file);
    Result<void> process_data(std::string_view chunk, LogFile* file);

private:
    void append(LogEntry entry);
    void append_plain(std::string_view text);

    LogSourceKind kind_;
    GameLogSender log_;
    parsing::log::LogParser parser_;
    // Plain output: the level of the last `[time] [thread/LEVEL]:` line, and
    // whether the last text ended inside a line.
    LogEntryLevel plain_level_ = LogEntryLevel::Info;
    bool mid_line_ = false;
};

// The captured entry of a decoded event: FATAL and unrecognised levels become
// Error; a logged exception's stack trace follows the message on its own lines.
LogEntry entry_from_event(LogSourceKind kind, parsing::log::LogEntry event);

// The level of a plain line in the `[time] [thread/LEVEL]: message` form.
std::optional<LogEntryLevel> plain_line_level(std::string_view line);

// The text of a chunk as a terminal shows it: escape, control and operating-
// system sequences and other control characters (carriage return included)
// dropped, line feeds and tabs kept, invalid UTF-8 replaced by U+FFFD.
std::string strip_terminal_sequences(std::string_view bytes);

// Registers a new empty log of `instance` under the next id and publishes
// `instance.getLogs`.
rt::Task<std::pair<GameLogId, GameLogSender>> create_log(ManagerRef<InstanceManager> self, InstanceId instance,
                                                         std::optional<LocalTime> start);

}  // namespace tarnel::instance::run
