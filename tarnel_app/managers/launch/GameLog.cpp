/*
 * Keeps the logs of games in memory or as stored files and hands them out under ids. A GameLog is
 * a handle whose copies share one store, so what a sender appends is seen by the record kept in
 * the manager and by each reader. Registration makes the channel and the sender, stores the record
 * and returns the sender to its user. When the last owning sender goes, the log is sealed. The
 * LogFile on disk is written separately, and trouble with it is reported into the live log.
 */
#include "tarnel_app/managers/launch/GameLog.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <limits>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_app/managers/launch/logs/LogProcessor.hpp"
#include "tarnel_app/managers/launch/logs/LogStore.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"
#include "tarnel_rt_path/TempPath.hpp"

namespace tarnel::launch {

namespace keys = instance::keys;

namespace {

// Unique within one run of the process and starting again at 0 with the next: the first log gets
// 0, the second 1.
std::atomic<GameLogId> g_next_log_id{0};

std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}


}  // namespace

LogEntry LogEntry::system_message(std::string message) {
    return LogEntry{LogSourceKind::System, "Vexlar", now_ms(), "N/A", LogEntryLevel::Info, std::move(message)};
}

namespace {

// A live log's reader: its own cursor over the shared store.
class LiveLogReader final : public LogReader {
public:
    LiveLogReader(std::shared_ptr<LogStore> store, std::size_t end) : store_(std::move(store)), end_(end) {}
    // Shares its cursor with `next`, so entries visited here are not returned there again.
    bool visit(std::size_t max_bytes, const Visitor& visit) override {
        return store_->visit(cursor_, end_, max_bytes, visit);
    }
    std::vector<LogEntry> next(std::size_t max_bytes) override { return store_->read(cursor_, end_, max_bytes); }
    // Depends on where the cursor stands, so the answer can change from one read to the next.
    bool reads_disk() const override { return store_->spilled_at(cursor_); }

private:
    std::shared_ptr<LogStore> store_;
    std::size_t end_;
    LogStore::Cursor cursor_;
};

}  // namespace

// Without a spill folder, the entries have no place on disk to go to.
GameLog::GameLog() : live_(std::make_shared<LogStore>(std::nullopt)) {}

// This factory and `stored` below each set one of the two pointers; the other methods tell the
// kinds apart by that.
GameLog GameLog::live(std::filesystem::path spill_dir) {
    return GameLog(std::make_shared<LogStore>(std::move(spill_dir)), nullptr);
}

GameLog GameLog::stored(std::filesystem::path file) {
    return GameLog(nullptr, std::make_shared<const std::filesystem::path>(std::move(file)));
}

// Const because the handle stays as it is: the entry goes into the shared store, where copies of
// this log see it too. A stored log takes no entries and answers false.
bool GameLog::append(LogEntry entry) const {
    if (!live_) return false;
    live_->append(std::move(entry));
    return true;
}

// A stored log reports 0 whatever its file holds.
std::size_t GameLog::size() const { return live_ ? live_->size() : 0; }

std::unique_ptr<LogReader> GameLog::read(ReadBound bound) const {
    if (stored_) return std::make_unique<StoredLogReader>(*stored_);
    // With a size of 120 at this call, a reader bound to Now stops at 120 even if more is appended
    // meanwhile; otherwise the end is out of reach and the reader goes on with later entries.
    const std::size_t end = bound == ReadBound::Now ? live_->size() : std::numeric_limits<std::size_t>::max();
    return std::make_unique<LiveLogReader>(live_, end);
}

void GameLog::seal() const {
    if (live_) live_->seal();
}

GameLogSender make_log_sender(GameLogChannel::Sender sender, GameLog log) {
    return GameLogSender(new GameLogChannel::Sender(std::move(sender)), [log](GameLogChannel::Sender* s) {
        // The channel is closed first and the log sealed after it, so nothing can be sent through
        // this sender once the log is sealed. The captured copy keeps the store alive until then.
        delete s;
        log.seal();
    });
}

LocalTime LocalTime::now() {
    LocalTime t;
    t.utc = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(t.utc);
    std::tm local{};
    ::localtime_r(&secs, &local);
    // The offset in force at this moment is kept with the time, so a later daylight-saving change
    // does not alter how the time is written.
    t.offset_seconds = static_cast<std::int32_t>(local.tm_gmtoff);
    return t;
}

std::int64_t LocalTime::unix_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(utc.time_since_epoch()).count();
}

std::string LocalTime::format(const char* pattern) const {
    // Shifts the time and then formats it as if it were UTC: 12:00:00 UTC with an offset of 7200
    // comes out as 14:00:00. The shifted value is not a real instant and must not leave this
    // method.
    const std::time_t secs = std::chrono::system_clock::to_time_t(utc) + offset_seconds;
    std::tm wall{};
    ::gmtime_r(&secs, &wall);
    char buf[128];
    // Gives 0 when the text does not fit the buffer, and the result is then an empty string.
    const std::size_t n = std::strftime(buf, sizeof buf, pattern, &wall);
    return std::string(buf, n);
}

void append_system_message(const GameLogSender& log, std::string message) {
    if (!log) return;
    auto entry = LogEntry::system_message(std::move(message));
    // Appended through the channel, not directly, so that those who wait on its receivers learn of
    // the new entry.
    log->send_modify([&](GameLog& g) { g.append(std::move(entry)); });
}

std::shared_ptr<LogFile> LogFile::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return std::shared_ptr<LogFile>(new LogFile(fd, path));
}

std::pair<std::shared_ptr<LogFile>, LocalTime> LogFile::create_unique(const std::filesystem::path& dir,
                                                                       LocalTime start) {
    // A later second in another daylight-saving offset is still a later name.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto path = dir / start.log_file_name();
        // O_EXCL makes the test for a free name and the creation one step, so two launches in the
        // same second cannot share a file. If the name for 12:00:05 is taken, 12:00:06 is tried,
        // and the shifted start is returned to match the name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return {std::shared_ptr<LogFile>(new LogFile(fd, path)), start};
        // A missing folder or denied access would not improve with another name, so the search
        // ends.
        if (errno != EEXIST) break;
        start.utc += std::chrono::seconds(1);
    }
    return {nullptr, start};
}

LogFile::~LogFile() { close(); }

Result<void> LogFile::write_all(std::string_view bytes) {
    auto file = file_.lock();
    // After one failed write the rest is dropped and reported as success. Callers thus show the
    // failure once instead of for every line.
    if (file->failed) return {};
    if (file->fd < 0) return rt_path::IoError(std::error_code(EBADF, std::system_category()));
    auto written = rt_path::write_all(file->fd, bytes);
    if (!written.ok()) file->failed = true;
    return written;
}

void LogFile::close() {
    auto file = file_.lock();
    if (file->fd < 0) return;
    ::fsync(file->fd);
    ::close(file->fd);
    // Marks the file as closed: a second close, such as the destructor's, does nothing, and a late
    // write gets EBADF instead of reaching a descriptor number the system has reused.
    file->fd = -1;
}

std::optional<minecraft::LaunchLog> make_launch_log(const GameLogSender& log,
                                                         const std::shared_ptr<LogFile>& file) {
    if (!file) return std::nullopt;
    minecraft::LaunchLog out;
    // The closure shares ownership of the file, so the file stays open as long as the launch log
    // is held.
    out.write_file = [file, log](std::string_view text) {
        auto written = file->write_all(text);
        if (!written.ok()) append_system_message(log, write_failure_message(*file, written.error()));
        return written;
    };
    if (log) out.append_system_message = [log](std::string_view message) {
        append_system_message(log, std::string(message));
    };
    return out;
}

Result<void> record_message(const GameLogSender& log, LogFile* file, std::string_view message) {
    // Without a file the message is not shown in the live log either.
    if (!file) return {};
    append_system_message(log, std::string(message));
    auto written = file->write_all(minecraft::format_message_as_log4j_event(message));
    if (!written.ok()) append_system_message(log, write_failure_message(*file, written.error()));
    return written;
}

std::string write_failure_message(const LogFile& file, const Error& error) {
    return "The log file " + file.path().filename().string() + " could not be written (" + error.display() +
           "); the output goes on here but is not saved any more.";
}

namespace {

rt::Task<std::pair<GameLogId, GameLogSender>> register_log(LaunchManagerRef self, InstanceId instance,
                                                           LocalTime start, GameLog log) {
    auto [tx, rx] = GameLogChannel::channel(log);
    auto sender = make_log_sender(std::move(tx), std::move(log));
    // Taken after the sender exists, so an early end of this task still seals the log.
    const GameLogId id = g_next_log_id.fetch_add(1);
    {
        auto guard = co_await self->game_logs()->logs.write();
        guard->emplace(id, GameLogRecord{instance, start, std::move(rx), sender});
    }
    // Sent after the write lock is released, so a client that fetches at once finds the record and
    // does not wait on this task.
    self.app->invalidate(keys::kGetLogs);
    co_return std::pair{id, std::move(sender)};
}

}  // namespace

rt::Task<std::pair<GameLogId, GameLogSender>> create_log(LaunchManagerRef self, InstanceId instance,
                                                         std::optional<LocalTime> start) {
    // A long log may spill into the runtime's temp folder, which keeps it out of the instance's
    // own files.
    auto log = GameLog::live(rt_path::RuntimePath(self.app->runtime_path).get_temp().to_path());
    auto registering = register_log(self, instance, start.value_or(LocalTime::now()), std::move(log));
    co_return co_await std::move(registering);
}

rt::Task<GameLogId> add_stored_log(LaunchManagerRef self, InstanceId instance, LocalTime start,
                                   std::filesystem::path file) {
    auto registering = register_log(self, instance, start, GameLog::stored(std::move(file)));
    auto [id, sender] = co_await std::move(registering);
    co_return id;  // the sender goes here: the log is closed
}

}  // namespace tarnel::launch
