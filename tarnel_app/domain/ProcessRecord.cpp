#include "tarnel_app/domain/ProcessRecord.hpp"

#include <boost/describe/class.hpp>

#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/RegularFile.hpp"

namespace tarnel::domain {

// The file's form.
struct StoredProcessRecord {
    std::uint32_t pid = 0;
    std::uint64_t start_time = 0;
    std::int64_t started_at_ms = 0;
};
BOOST_DESCRIBE_STRUCT(StoredProcessRecord, (), (pid, start_time, started_at_ms))
TARNEL_SERDE_CONFIG(StoredProcessRecord, c) { c.rename_all(serde::Case::Camel); }

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kRecordLog = "tarnel_app::domain";
constexpr std::size_t kMaxRecordBytes = 4096;

std::optional<StoredProcessRecord> read_record(const fs::path& file) {
    auto text = rt_path::read_regular_file(file, kMaxRecordBytes, rt_path::FinalLink::Refuse);
    if (!text.ok()) return std::nullopt;
    auto stored = serde::from_str<StoredProcessRecord>(*text);
    if (!stored.ok()) {
        TLOG_WARN(kRecordLog, "Ignoring the damaged process record {}: {}", file.string(), stored.error().display());
        return std::nullopt;
    }
    return *stored;
}

}  // namespace

fs::path process_record_path(const fs::path& folder) { return folder / "process.json"; }

Result<void> write_process_record_blocking(const fs::path& folder, const ProcessRecord& record) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(record.started_at.time_since_epoch()).count();
    const StoredProcessRecord stored{record.stamp.pid, record.stamp.start_time, ms};
    auto written = rt_path::write_atomic_blocking(process_record_path(folder), serde::to_string(stored));
    if (!written.ok()) return std::move(written).error().context("Failed to record the process");
    return {};
}

void remove_process_record_blocking(const fs::path& folder, std::uint32_t pid) {
    const fs::path file = process_record_path(folder);
    if (auto stored = read_record(file); stored && stored->pid != pid) return;
    std::error_code ec;
    fs::remove(file, ec);
}

std::optional<ProcessRecord> live_process_blocking(const fs::path& folder, RecordedProcess kind) {
    const fs::path file = process_record_path(folder);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
    const auto stored = read_record(file);
    const platform::ProcessStamp stamp{stored ? stored->pid : 0, stored ? stored->start_time : 0};
    std::optional<std::string> foreign;
    if (stored && stamp.pid <= 1) foreign = "it names process " + std::to_string(stamp.pid);
    else if (stored && kind == RecordedProcess::GroupLeader && platform::process_alive(stamp) &&
             !platform::leads_own_group(stamp))
        foreign = "process " + std::to_string(stamp.pid) + " leads no process group of its own";
    if (foreign)
        TLOG_WARN(kRecordLog, "Ignoring the process record {}, which names no process this service started: {}",
                  file.string(), *foreign);
    if (!stored || foreign || !platform::process_alive(stamp)) {
        fs::remove(file, ec);
        return std::nullopt;
    }
    return ProcessRecord{stamp, std::chrono::system_clock::time_point(std::chrono::milliseconds(stored->started_at_ms))};
}

}  // namespace tarnel::domain
