/*
 * Remembers which process was started in a folder, and later decides whether that same process
 * still runs before handing it out or signalling it. Writing goes from record_process_blocking,
 * which samples the process, through write_process_record_blocking to an atomic write of the file.
 * Reading goes through check, which runs prove and removes a record that is not proven;
 * live_process_blocking returns the outcome and signal_recorded acts on it. The stamp of process
 * id and start time ties these paths together, since an id alone can be reused.
 */
#include "tarnel_app/domain/ProcessRecord.hpp"

#include <algorithm>
#include <variant>

#include <boost/describe/class.hpp>

#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_rt_path/RootDir.hpp"

namespace tarnel::domain {

// The file's form. A record of the earlier form has neither `bootId` nor
// `programs`.
struct StoredProgram {
    // Device and inode identify the file itself, so two names of one file compare as the same
    // program.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
BOOST_DESCRIBE_STRUCT(StoredProgram, (), (device, inode))

struct StoredProcessRecord {
    std::uint32_t pid = 0;
    std::uint64_t start_time = 0;
    std::int64_t started_at_ms = 0;
    // Present or absent together with `programs`; prove rejects a record that has just one of
    // them.
    std::optional<std::string> boot_id;
    std::optional<std::vector<StoredProgram>> programs;
};
BOOST_DESCRIBE_STRUCT(StoredProcessRecord, (), (pid, start_time, started_at_ms, boot_id, programs))
TARNEL_SERDE_CONFIG(StoredProcessRecord, c) {
    // Keys are written in camel case, so started_at_ms becomes startedAtMs. An absent optional is
    // left out rather than written as null.
    c.rename_all(serde::Case::Camel);
    c.field(&StoredProcessRecord::boot_id).skip_if_none();
    c.field(&StoredProcessRecord::programs).skip_if_none();
}

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kRecordLog = "tarnel_app::domain";
constexpr std::size_t kMaxRecordBytes = 4096;

// What the check found: the proven record, a process that has ended (its
// record goes without a word), or why the record is stale.
struct Ended {};
struct Stale {
    std::string why;
};
using Proof = std::variant<ProcessRecord, Ended, Stale>;

Result<StoredProcessRecord> read_record(const fs::path& file) {
    auto text = rt_path::read_regular_file(file, kMaxRecordBytes, rt_path::FinalLink::Refuse);
    if (!text.ok()) return std::move(text).error();
    return serde::from_str<StoredProcessRecord>(*text);
}

ProcessRecord from_stored(const StoredProcessRecord& stored) {
    ProcessRecord record{{stored.pid, stored.start_time},
                         std::chrono::system_clock::time_point(std::chrono::milliseconds(stored.started_at_ms)),
                         stored.boot_id,
                         {}};
    // A missing list and an empty one look alike in the result, so prove asks the stored form, not
    // this record, whether programs were given.
    if (stored.programs)
        for (const auto& p : *stored.programs) record.programs.push_back({p.device, p.inode});
    return record;
}

// Whether `inner` is `folder` or lies below it, component by component.
bool within(const fs::path& inner, const fs::path& folder) {
    // Only `folder` is resolved here. `inner` is compared as it stands, so it must already be
    // absolute and free of links.
    std::error_code ec;
    fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    // A trailing separator leaves an empty last component.
    if (!base.empty() && base.filename().empty()) base = base.parent_path();
    // /srv/a/b uses up every component of /srv/a and lies within it; /srv/ab differs at its second
    // name, which a plain text prefix test would miss. Equal paths count as within.
    auto [in_base, in_inner] = std::mismatch(base.begin(), base.end(), inner.begin(), inner.end());
    return in_base == base.end();
}

std::string process_name(const platform::ProcessStamp& stamp) { return "process " + std::to_string(stamp.pid); }

// Every step of the proof, in the header's order.
Proof prove(const fs::path& file, const fs::path& folder, RecordedProcess kind) {
    auto stored = read_record(file);
    if (!stored.ok()) return Stale{"it cannot be read: " + stored.error().display()};
    const ProcessRecord record = from_stored(*stored);
    const auto& stamp = record.stamp;
    // To kill(), 0 means the caller's own group and -1 every process it may signal, and -1 is what
    // group 1 becomes when negated. Such ids must not get any further.
    if (stamp.pid <= 1) return Stale{"it names process " + std::to_string(stamp.pid)};
    // The program check further down depends on the boot alone, so a record with programs but no
    // boot would slip past it.
    if (record.boot.has_value() != stored->programs.has_value())
        return Stale{"it names " + std::string(record.boot ? "a boot but no programs" : "programs but no boot")};
    // Process ids are handed out afresh after a boot, so an old stamp could fit a stranger.
    if (record.boot && record.boot != platform::boot_id()) return Stale{"it was written on another boot of the system"};
    // Asked before the steps that inspect the process, so that an ordinary end gives Ended and no
    // warning, rather than a failure to read its directory.
    if (!platform::process_alive(stamp)) return Ended{};
    if (kind == RecordedProcess::GroupLeader && !platform::leads_own_group(stamp))
        return Stale{process_name(stamp) + " leads no process group of its own"};
    const auto directory = platform::process_directory(stamp);
    if (!directory) return Stale{"the working directory of " + process_name(stamp) + " cannot be read"};
    if (!within(*directory, folder))
        return Stale{process_name(stamp) + " works in " + directory->string() + ", outside " + folder.string()};
    if (record.boot) {
        const auto program = platform::process_program(stamp);
        if (!program) return Stale{"the program of " + process_name(stamp) + " cannot be read"};
        if (std::find(record.programs.begin(), record.programs.end(), *program) == record.programs.end())
            return Stale{process_name(stamp) + " runs a program the record does not name"};
    }
    // Read before the process was found running: a process that ended
    // meanwhile has ended, whatever the steps above read.
    if (!platform::process_alive(stamp)) return Ended{};
    return record;
}

void remove_record_entry(const fs::path& file) {
    // A folder in the record's place would keep every later record out.
    (void)rt_path::remove_tree(file);
}

// The proof of the record in `folder`, none when there is no record. A stale
// or ended one is removed.
std::optional<Proof> check(const fs::path& folder, RecordedProcess kind) {
    const fs::path file = process_record_path(folder);
    std::error_code ec;
    // A dangling link in the record's place counts as present, goes on to prove, is refused there
    // and then removed.
    if (!fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
    Proof proof = prove(file, folder, kind);
    if (const auto* stale = std::get_if<Stale>(&proof))
        TLOG_WARN(kRecordLog, "Ignoring the process record {}, which names no process this service started: {}",
                  file.string(), stale->why);
    // The reason for a stale record is given once: with the file gone, the next check finds no
    // record.
    if (!std::holds_alternative<ProcessRecord>(proof)) remove_record_entry(file);
    return proof;
}

}  // namespace

fs::path process_record_path(const fs::path& folder) { return folder / "process.json"; }

Result<void> record_process_blocking(const fs::path& folder, std::uint32_t pid,
                                     std::chrono::system_clock::time_point started_at, const fs::path& program) {
    const auto stamp = platform::process_stamp(pid);
    if (!stamp) return ok();  // ended already
    ProcessRecord record{*stamp, started_at, platform::boot_id(), {}};
    // A wrapper that later becomes the Java gives two entries, what runs now and what it will run;
    // a direct start gives one, as duplicates are dropped. A program that cannot be identified is
    // left out.
    for (const auto& file : {platform::process_program(*stamp), platform::program_file(program)})
        if (file && std::find(record.programs.begin(), record.programs.end(), *file) == record.programs.end())
            record.programs.push_back(*file);
    // The facts above were read one after another. If the process ended in between they may not
    // belong together, so nothing is written.
    if (!platform::process_alive(*stamp)) return ok();
    return write_process_record_blocking(folder, record);
}

Result<void> write_process_record_blocking(const fs::path& folder, const ProcessRecord& record) {
    // Parts of a millisecond are cut off: 1.2345 s after the epoch is stored as 1234, so the time
    // read back can be slightly earlier than the one given.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(record.started_at.time_since_epoch()).count();
    StoredProcessRecord stored{record.stamp.pid, record.stamp.start_time, ms, record.boot, std::nullopt};
    // Programs are written only beside a boot, which keeps the both-or-neither rule that prove
    // enforces. When the boot is unknown the record takes the earlier form.
    if (record.boot) {
        stored.programs.emplace();
        for (const auto& p : record.programs) stored.programs->push_back({p.device, p.inode});
    }
    auto written = rt_path::write_atomic_blocking(process_record_path(folder), serde::to_string(stored));
    if (!written.ok()) return std::move(written).error().context("Failed to record the process");
    return {};
}

void remove_process_record_blocking(const fs::path& folder, std::uint32_t pid) {
    const fs::path file = process_record_path(folder);
    // If process 500 ends after 620 was recorded, the record of 620 stays. A record that cannot be
    // read is removed whatever `pid` is.
    if (auto stored = read_record(file); stored.ok() && stored->pid != pid) return;
    remove_record_entry(file);
}

// No record, an ended process and a stale record all give an empty result; only the log tells a
// stale one apart.
std::optional<ProcessRecord> live_process_blocking(const fs::path& folder, RecordedProcess kind) {
    auto proof = check(folder, kind);
    if (!proof) return std::nullopt;
    if (auto* record = std::get_if<ProcessRecord>(&*proof)) return std::move(*record);
    return std::nullopt;
}

namespace {

// The one path of a signal to a recorded process: the record proven again as
// `kind`, naming `stamp`; then its group (a leader) or the process alone.
Result<void> signal_recorded(const fs::path& folder, const platform::ProcessStamp& stamp, RecordedProcess kind,
                             platform::Signal signal) {
    const std::string refused = "Refused to signal " + process_name(stamp) + ": ";
    auto proof = check(folder, kind);
    if (!proof) return Error::msg(refused + "no process record names it in " + folder.string());
    if (auto* stale = std::get_if<Stale>(&*proof)) return Error::msg(refused + "its record is stale: " + stale->why);
    // Nothing is left to signal, so this succeeds. check has also removed the record, so a
    // repeated call gets the error for a missing one.
    if (std::holds_alternative<Ended>(*proof)) return ok();
    const auto& record = std::get<ProcessRecord>(*proof);
    // The record can be proven and still belong to a newer run than the one the caller means.
    if (record.stamp != stamp) return Error::msg(refused + "the record of " + folder.string() + " names another process");
    // A game shares the service's group, so a group signal meant for it would reach the service as
    // well.
    if (kind == RecordedProcess::GroupLeader) return platform::signal_group(stamp, signal);
    return platform::signal_process(stamp, signal);
}

}  // namespace

Result<void> signal_recorded_group_blocking(const fs::path& folder, const platform::ProcessStamp& stamp,
                                            platform::Signal signal) {
    return signal_recorded(folder, stamp, RecordedProcess::GroupLeader, signal);
}

Result<void> signal_recorded_game_blocking(const fs::path& folder, const platform::ProcessStamp& stamp,
                                           platform::Signal signal) {
    return signal_recorded(folder, stamp, RecordedProcess::GroupMember, signal);
}

}  // namespace tarnel::domain
