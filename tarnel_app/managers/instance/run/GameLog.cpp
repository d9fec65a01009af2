#include "tarnel_app/managers/instance/run/GameLog.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::instance::run {
namespace {

std::atomic<GameLogId> g_next_log_id{0};

std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}


// Decodes one code point at `i`; U+FFFD (consuming the longest invalid prefix, at least one byte) on error.
char32_t decode_utf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, cp = b0 & 0x1F, min = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, cp = b0 & 0x0F, min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, cp = b0 & 0x07, min = 0x10000;
    else {
        ++i;
        return 0xFFFD;
    }
    std::size_t j = i + 1;
    for (int k = 1; k < len; ++k, ++j) {
        if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
            i = j;
            return 0xFFFD;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    i = j;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

}  // namespace

LogEntry LogEntry::system_message(std::string message) {
    return LogEntry{LogSourceKind::System, "Vexlar", now_ms(), "N/A", LogEntryLevel::Info, std::move(message)};
}

LocalTime LocalTime::now() {
    LocalTime t;
    t.utc = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(t.utc);
    std::tm local{};
    ::localtime_r(&secs, &local);
    t.offset_seconds = static_cast<std::int32_t>(local.tm_gmtoff);
    return t;
}

std::string LocalTime::format(const char* pattern) const {
    const std::time_t secs = std::chrono::system_clock::to_time_t(utc) + offset_seconds;
    std::tm wall{};
    ::gmtime_r(&secs, &wall);
    char buf[128];
    const std::size_t n = std::strftime(buf, sizeof buf, pattern, &wall);
    return std::string(buf, n);
}

void append_system_message(const GameLogSender& log, std::string message) {
    if (!log) return;
    auto entry = LogEntry::system_message(std::move(message));
    log->send_modify([&](GameLog& g) { g.entries.push_back(std::move(entry)); });
}

std::shared_ptr<LogFile> LogFile::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return std::shared_ptr<LogFile>(new LogFile(fd, path));
}

LogFile::~LogFile() { close(); }

Result<void> LogFile::write_all(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return rt_path::IoError(std::error_code(EBADF, std::system_category()));
    std::size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return rt_path::IoError(std::error_code(errno, std::system_category()));
        }
        if (n == 0) return Error::msg("failed to write whole buffer");
        off += static_cast<std::size_t>(n);
    }
    return {};
}

void LogFile::close() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return;
    ::fsync(fd_);
    ::close(fd_);
    fd_ = -1;
}

std::optional<minecraft::LaunchLog> make_launch_log(const GameLogSender& log,
                                                         const std::shared_ptr<LogFile>& file) {
    if (!file) return std::nullopt;
    minecraft::LaunchLog out;
    out.write_file = [file](std::string_view text) { return file->write_all(text); };
    if (log) out.append_system_message = [log](std::string_view message) {
        append_system_message(log, std::string(message));
    };
    return out;
}

Result<void> record_message(const GameLogSender& log, LogFile* file, std::string_view message) {
    if (!file) return {};
    append_system_message(log, std::string(message));
    return file->write_all(minecraft::format_message_as_log4j_event(message));
}

std::string strip_terminal_sequences(std::string_view bytes) {
    enum class St { Ground, Escape, EscInter, Csi, Osc, OscEsc, Str, StrEsc };
    St st = St::Ground;
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char32_t c = decode_utf8(bytes, i);
        switch (st) {
            case St::Ground:
                if (c == 0x1B) st = St::Escape;
                else if (c == 0x9B) st = St::Csi;
                else if (c == 0x9D) st = St::Osc;
                else if (c == 0x90 || c == 0x98 || c == 0x9E || c == 0x9F) st = St::Str;
                else if (c == '\n' || (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0))) text::append_utf8(out, c);
                break;
            case St::Escape:
                if (c == '[') st = St::Csi;
                else if (c == ']') st = St::Osc;
                else if (c == 'P' || c == 'X' || c == '^' || c == '_') st = St::Str;
                else if (c >= 0x20 && c <= 0x2F) st = St::EscInter;
                else if (c == 0x1B) st = St::Escape;
                else if (c >= 0x30 && c <= 0x7E) st = St::Ground;
                else if (c == 0x18 || c == 0x1A) st = St::Ground;
                break;
            case St::EscInter:
                if (c >= 0x30 && c <= 0x7E) st = St::Ground;
                else if (c == 0x18 || c == 0x1A) st = St::Ground;
                else if (c == 0x1B) st = St::Escape;
                break;
            case St::Csi:
                if (c >= 0x40 && c <= 0x7E) st = St::Ground;
                else if (c == 0x18 || c == 0x1A) st = St::Ground;
                else if (c == 0x1B) st = St::Escape;
                break;
            case St::Osc:
                if (c == 0x07 || c == 0x9C || c == 0x18 || c == 0x1A) st = St::Ground;
                else if (c == 0x1B) st = St::OscEsc;
                break;
            case St::OscEsc:
                st = c == '\\' ? St::Ground : (c == 0x1B ? St::OscEsc : St::Osc);
                break;
            case St::Str:
                if (c == 0x9C || c == 0x18 || c == 0x1A) st = St::Ground;
                else if (c == 0x1B) st = St::StrEsc;
                break;
            case St::StrEsc:
                st = c == '\\' ? St::Ground : (c == 0x1B ? St::StrEsc : St::Str);
                break;
        }
    }
    return out;
}

Result<void> LogProcessor::process_data(std::span<const std::uint8_t> chunk, LogFile* file) {
    const std::string_view bytes(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    if (file) {
        if (auto w = file->write_all(bytes); !w.ok()) return w;
    }
    auto text = strip_terminal_sequences(bytes);
    if (text.empty() || !log_) return {};
    LogEntry entry{kind_, "N/A", now_ms(), "N/A", LogEntryLevel::Info, std::move(text)};
    log_->send_modify([&](GameLog& g) { g.entries.push_back(std::move(entry)); });
    return {};
}

rt::Task<std::pair<GameLogId, GameLogSender>> create_log(ManagerRef<InstanceManager> self, InstanceId instance,
                                                         std::optional<LocalTime> start) {
    auto [tx, rx] = GameLogChannel::channel(GameLog{});
    const GameLogId id = g_next_log_id.fetch_add(1);
    {
        auto guard = co_await self->game_logs->lock.write();
        self->game_logs->logs.emplace(id, GameLogRecord{instance, start.value_or(LocalTime::now()), std::move(rx)});
    }
    self.app->invalidate(keys::kGetLogs);
    co_return std::pair{id, std::make_shared<GameLogChannel::Sender>(std::move(tx))};
}

}  // namespace tarnel::instance::run
