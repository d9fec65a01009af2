/*
 * Keeps a running change's file steps in a JSON record rewritten whole at each step, and settles
 * from such records what a crash left behind. ChangeJournal holds the steps and the decision in
 * memory; record and decide both end in write, which picks the file name once and replaces that
 * file afterwards. recover_changes reads the records back, checks each path again and passes the
 * steps to undo_change_step or finish_change_step. The copies of records that stay unsettled are
 * gathered in one set, which the sweep for stray copies must not touch, so the records have to be
 * settled before the sweep starts.
 */
#include "tarnel_app/domain/ChangeJournal.hpp"

#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_rt_path/UnsettledCopies.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "platform/Rename.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RecordFile.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::domain {

// The enumerator names are the file format: SetAside is stored as "set_aside". After renaming one,
// a record written earlier would no longer decode, and settle_record drops what it cannot read.
BOOST_DESCRIBE_ENUM(ChangeStepKind, Created, Kept, SetAside, Moved, MadeFolder)
TARNEL_SERDE_CONFIG(ChangeStepKind, c) { c.rename_all(serde::Case::Snake); }
BOOST_DESCRIBE_ENUM(ChangeDecision, Steps, Commit, Undo)
TARNEL_SERDE_CONFIG(ChangeDecision, c) { c.rename_all(serde::Case::Snake); }

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kJournalLog = "tarnel_app::domain::change_journal";
constexpr std::size_t kMaxChangeRecordBytes = 256 * 1024;
// How deep below the instance, server and Java folders copies are looked for:
// `servers/<name>/server/world/datapacks/<copy>`.
constexpr int kTidyDepth = 4;

// The file's form: paths relative to the runtime folder.
struct StoredStep {
    ChangeStepKind kind = ChangeStepKind::Created;
    std::string path;
    // Set for Moved steps; for the other kinds it is empty and left out of the JSON.
    std::optional<std::string> to;
};
BOOST_DESCRIBE_STRUCT(StoredStep, (), (kind, path, to))
TARNEL_SERDE_CONFIG(StoredStep, c) { c.field(&StoredStep::to).skip_if_none(); }

struct StoredChange {
    std::string what;
    ChangeDecision decision = ChangeDecision::Steps;
    std::vector<StoredStep> steps;
};
BOOST_DESCRIBE_STRUCT(StoredChange, (), (what, decision, steps))

std::atomic<std::uint64_t> g_record_counter{0};

fs::path journals_of(const fs::path& runtime) { return rt_path::RuntimePath(runtime).get_change_journals(); }

// Appends to the whole file name and keeps the extension: "a.jar" becomes "a.jar.__vxl_kept~". The
// copy stays in the entry's own folder, so swapping the two is a plain rename.
fs::path suffixed(const fs::path& entry, std::string_view suffix) {
    fs::path out = entry;
    out += std::string(suffix);
    return out;
}

// Strictly longer, so a name that is nothing but the suffix does not match and tidy_copy cannot
// arrive at an empty entry name.
bool named_with(std::string_view s, std::string_view suffix) {
    return s.size() > suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Looks at the entry itself and follows no link, so a dangling link still counts as present.
fs::file_status entry_status(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec);
}
bool entry_present(const fs::path& p) { return fs::exists(entry_status(p)); }

// A link is removed as a link; a folder with what it holds.
Result<void> erase_entry(const fs::path& p) {
    TRY(rt_path::remove_tree(p));
    return ok();
}

// The rename that does not replace: an entry that has since appeared at `to` makes this fail
// instead of being overwritten.
Result<void> move_entry_back(const fs::path& from, const fs::path& to) {
    auto moved = platform::rename_no_replace(from, to);
    if (!moved.ok()) return std::move(moved).error().context("failed to move " + from.string() + " back");
    return ok();
}

// Works on the text alone, without touching the disk. With runtime /r, /r/instances/a/x.jar gives
// "instances/a/x.jar"; /other/x gives "../other/x" and is refused, and so is /r itself, which
// gives ".".
std::optional<std::string> plain_relative(const fs::path& runtime, const fs::path& path) {
    const fs::path rel = path.lexically_normal().lexically_relative(runtime.lexically_normal());
    if (rel.empty() || rel.is_absolute()) return std::nullopt;
    for (const auto& part : rel)
        if (part == ".." || part == "." || part.empty()) return std::nullopt;
    return rel.string();
}

// `path` as recorded: relative to `runtime`, and beneath it (also when one of
// the two was spelt through a link to the other's folders).
std::optional<std::string> recorded_form(const fs::path& runtime, const fs::path& path) {
    if (auto rel = plain_relative(runtime, path)) return rel;
    std::error_code ec, path_ec;
    const fs::path real_runtime = fs::weakly_canonical(runtime, ec);
    // Resolves the parent folder and keeps the last name as given: when the entry is itself a
    // link, the step is about the link, not its target. The weak form is needed because parts of
    // the path may not exist yet.
    const fs::path real_parent = fs::weakly_canonical(path.parent_path(), path_ec);
    if (ec || path_ec) return std::nullopt;
    return plain_relative(real_runtime, real_parent / path.filename());
}

// A recorded path read back: plain components only, joined to `runtime`.
std::optional<fs::path> recorded_beneath(const fs::path& runtime, std::string_view recorded) {
    // Joining an absolute path would discard `runtime` altogether, and a NUL would cut the path
    // short at the system call. The loop below refuses "..", with which "a/../../x" would climb
    // out of the folder.
    if (recorded.empty() || recorded.front() == '/' || recorded.find('\0') != std::string_view::npos) return std::nullopt;
    const fs::path rel(recorded);
    for (const auto& part : rel)
        if (part == ".." || part == "." || part.empty()) return std::nullopt;
    return runtime / rel;
}

std::optional<ChangeStep> stored_step_of(const fs::path& runtime, const StoredStep& stored) {
    auto path = recorded_beneath(runtime, stored.path);
    if (!path) return std::nullopt;
    ChangeStep step{stored.kind, std::move(*path), {}};
    if (stored.kind == ChangeStepKind::Moved) {
        auto to = stored.to ? recorded_beneath(runtime, *stored.to) : std::nullopt;
        if (!to) return std::nullopt;
        step.to = std::move(*to);
    }
    return step;
}

// The copies a step leaves beside its entry while the change runs.
void add_copies(const ChangeStep& step, std::set<fs::path>& out) {
    if (step.kind == ChangeStepKind::Kept) out.insert(kept_copy_of(step.path));
    if (step.kind == ChangeStepKind::SetAside) out.insert(removed_copy_of(step.path));
}

// Left means the record file stays on disk; Dropped is an unreadable record, which recover_changes
// adds to no count.
enum class Settled { Finished, Undone, Left, Dropped };

// One record: undone (newest step first) or finished (in order).
Settled settle_record(const fs::path& runtime, const fs::path& file, std::set<fs::path>& left_copies) {
    auto read = rt_path::read_record<StoredChange>(file, kMaxChangeRecordBytes);
    if (!read.ok()) {
        // A record that cannot be read names no step sound to act on.
        TLOG_ERROR(kJournalLog, "Dropping the unreadable change record {}: {}", file.string(), read.error().display_chain());
        // Something under a record's name that is not a regular file is not erased. Any other
        // unreadable record goes, so that it does not come up again at the next start.
        if (!read.error().is<rt_path::NotRegularFileError>()) (void)erase_entry(file);
        return Settled::Dropped;
    }
    const StoredChange& change = read->value;
    std::vector<ChangeStep> steps;
    for (const auto& stored : change.steps) {
        auto step = stored_step_of(runtime, stored);
        if (!step) {
            TLOG_ERROR(kJournalLog, "Change record {} names a path outside the runtime folder ({}); passed over",
                       file.string(), text::utf8_lossy(stored.path));
            continue;
        }
        steps.push_back(std::move(*step));
    }
    const bool finish = change.decision == ChangeDecision::Commit;
    bool settled = true;
    // A failed step does not end the run: the remaining ones are still tried. The record then
    // stays whole, and the next start runs all its steps again, which works because each step
    // first looks at what is on disk.
    auto run = [&](const ChangeStep& step) {
        auto done = finish ? finish_change_step(step) : undo_change_step(step);
        if (done.ok()) return;
        settled = false;
        TLOG_ERROR(kJournalLog, "{} \"{}\" after a crash: {}", finish ? "Finishing" : "Undoing",
                   text::utf8_lossy(change.what), done.error().display_chain());
    };
    // Later steps can rest on earlier ones. After MadeFolder `a` and Created `a/x`, the undo has
    // to remove `a/x` before it removes `a`.
    if (finish) std::for_each(steps.begin(), steps.end(), run);
    else std::for_each(steps.rbegin(), steps.rend(), run);
    if (!settled) {
        // Takes the copies of all steps, not just the failed ones. Without this the sweep would
        // find a kept copy next to the new file, erase it as superseded, and the undo at the next
        // start would have nothing to put back.
        for (const auto& step : steps) add_copies(step, left_copies);
        return Settled::Left;
    }
    if (auto removed = erase_entry(file); !removed.ok())
        TLOG_WARN(kJournalLog, "Failed to remove the change record: {}", removed.error().display_chain());
    TLOG_WARN(kJournalLog, "\"{}\" was cut short; {}", text::utf8_lossy(change.what),
              finish ? "finished it" : "undid it");
    return finish ? Settled::Finished : Settled::Undone;
}

// A copy no record names: a temporary one goes; a kept or removed one goes
// back when nothing is in its place, else it goes.
bool tidy_copy(const fs::path& copy, const std::string& name) {
    if (named_with(name, kTempSuffix)) {
        // A folder or a link under a temporary name is left alone and not counted.
        if (!fs::is_regular_file(entry_status(copy))) return false;
        return erase_entry(copy).ok();
    }
    // The caller passes only names with one of the three suffixes, so what is neither temporary
    // nor kept is a removed copy. "a.jar.__vxl_kept~" has 17 characters, its suffix 12, which
    // leaves the 5 of "a.jar".
    const std::string_view suffix = named_with(name, kKeptSuffix) ? kKeptSuffix : kRemovedSuffix;
    const fs::path entry = copy.parent_path() / name.substr(0, name.size() - suffix.size());
    auto done = entry_present(entry) ? erase_entry(copy) : move_entry_back(copy, entry);
    if (!done.ok()) TLOG_WARN(kJournalLog, "Failed to settle {}: {}", copy.string(), done.error().display_chain());
    return done.ok();
}

std::size_t tidy_below(const fs::path& dir, int depth, const std::set<fs::path>& left_copies) {
    std::size_t tidied = 0;
    // Both lists are filled before anything is changed: whether a directory iterator shows entries
    // renamed or removed during its walk is unspecified.
    std::vector<fs::path> folders;
    std::vector<std::pair<fs::path, std::string>> copies;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (named_with(name, kTempSuffix) || named_with(name, kKeptSuffix) || named_with(name, kRemovedSuffix)) {
            // A comparison of path texts, so the set and the folders walked must be spelt from the
            // same `runtime`.
            if (!left_copies.contains(it->path())) copies.emplace_back(it->path(), name);
            continue;
        }
        std::error_code status_ec;
        // The type is that of the entry itself, so a link to a folder is not followed and the
        // sweep stays beneath its root.
        if (depth > 0 && it->symlink_status(status_ec).type() == fs::file_type::directory) folders.push_back(it->path());
    }
    for (const auto& [copy, name] : copies)
        if (tidy_copy(copy, name)) {
            ++tidied;
            TLOG_INFO(kJournalLog, "Settled {}, left by a change cut short", copy.string());
        }
    // From the servers folder at depth 4, `<name>` is listed at 3, `server` at 2, `world` at 1 and
    // `datapacks` at 0, where copies are still settled but no folder is entered.
    for (const auto& folder : folders) tidied += tidy_below(folder, depth - 1, left_copies);
    return tidied;
}

}  // namespace

fs::path kept_copy_of(const fs::path& entry) { return suffixed(entry, kKeptSuffix); }
fs::path removed_copy_of(const fs::path& entry) { return suffixed(entry, kRemovedSuffix); }

ChangeJournal::ChangeJournal(fs::path runtime, std::string what) : runtime_(std::move(runtime)), what_(std::move(what)) {}

// The caller may do the step only after this has succeeded. The step joins the list first because
// write stores the whole list; if the write fails it is taken out again, so that a later write
// does not name a step that was refused.
Result<void> ChangeJournal::record(const ChangeStep& step) {
    auto path = recorded_form(runtime_, step.path);
    auto to = step.kind == ChangeStepKind::Moved ? recorded_form(runtime_, step.to) : std::optional<std::string>();
    if (!path || (step.kind == ChangeStepKind::Moved && !to))
        return Error::msg("refusing a change outside the runtime folder: " + step.path.string());
    steps_.push_back(StoredStepText{step.kind, std::move(*path), std::move(to)});
    auto written = write();
    if (!written.ok()) steps_.pop_back();
    return written;
}

// Before the first step there is no file, so the decision changes in memory only and goes out with
// the first record. When the write fails, the former decision is restored.
Result<void> ChangeJournal::decide(ChangeDecision decision) {
    const ChangeDecision before = std::exchange(decision_, decision);
    if (!file_) return ok();
    auto written = write();
    if (!written.ok()) decision_ = before;
    return written;
}

Result<void> ChangeJournal::close() {
    if (!file_) return ok();
    const fs::path file = *std::exchange(file_, std::nullopt);
    TRY(erase_entry(file));
    steps_.clear();
    return ok();
}

Result<void> ChangeJournal::write() {
    StoredChange stored{what_, decision_, {}};
    for (const auto& step : steps_) stored.steps.push_back(StoredStep{step.kind, step.path, step.to});
    if (!file_) {
        const fs::path dir = journals_of(runtime_);
        std::error_code ec;
        if (!fs::is_directory(entry_status(dir))) {
            fs::create_directories(dir, ec);
            if (ec) return rt_path::io_error(ec, "failed to create " + dir.string());
            // Makes the new folder's own entry durable; a synced record would be of no use if its
            // folder were lost in the crash.
            TRY(rt_path::sync_dir(runtime_));
        }
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
        // The stamp comes first because recover_changes orders records by name: present nanosecond
        // counts all have 19 digits, so text order is time order. The process id and the counter
        // keep two records with the same stamp apart.
        file_ = dir / (std::to_string(stamp) + "-" + std::to_string(::getpid()) + "-" +
                       std::to_string(g_record_counter.fetch_add(1)) + ".json");
    }
    auto written = rt_path::write_atomic_blocking(*file_, serde::to_string(stored));
    if (!written.ok()) return std::move(written).error().context("failed to record the change " + what_);
    return ok();
}

Result<void> undo_change_step(const ChangeStep& step) {
    switch (step.kind) {
        case ChangeStepKind::Created: {
            const auto status = entry_status(step.path);
            // Nothing there means the step was recorded but not done. A folder is not what a
            // Created step makes, so it stays.
            if (!fs::exists(status) || fs::is_directory(status)) return ok();
            TRY(rt_path::remove_entry(step.path));
            return ok();
        }
        case ChangeStepKind::Kept: {
            // Without the copy the file was not replaced yet.
            const fs::path kept = kept_copy_of(step.path);
            if (!entry_present(kept)) return ok();
            // The new file may still stand at `step.path` and has to give way, which is why
            // move_entry_back, with its rename that does not replace, is not used here.
            auto moved = rt_path::move_entry(kept, step.path);
            if (!moved.ok()) return std::move(moved).error().context("failed to move " + kept.string() + " back");
            return ok();
        }
        case ChangeStepKind::SetAside: {
            const fs::path aside = removed_copy_of(step.path);
            // No copy means that the entry was not set aside yet, or that an earlier undo already
            // put it back.
            if (!entry_present(aside)) return ok();
            return move_entry_back(aside, step.path);
        }
        case ChangeStepKind::Moved:
            // Only what this step moved goes back: an entry that was at the
            // target before (the move refused) stays where it is.
            if (entry_present(step.path) || !entry_present(step.to)) return ok();
            return move_entry_back(step.to, step.path);
        case ChangeStepKind::MadeFolder:
            if (!entry_present(step.path)) return ok();
            return erase_entry(step.path);
    }
    return ok();
}

// Only Kept and SetAside leave a second entry behind; the other kinds already have their final
// state once the step is done.
Result<void> finish_change_step(const ChangeStep& step) {
    switch (step.kind) {
        case ChangeStepKind::Kept: return erase_entry(kept_copy_of(step.path));
        case ChangeStepKind::SetAside: return erase_entry(removed_copy_of(step.path));
        case ChangeStepKind::Created:
        case ChangeStepKind::Moved:
        case ChangeStepKind::MadeFolder: return ok();
    }
    return ok();
}

ChangeRecovery recover_changes(const fs::path& runtime) {
    ChangeRecovery out;
    std::set<fs::path> left_copies;
    const fs::path dir = journals_of(runtime);
    std::vector<fs::path> records;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A record write that did not reach its rename. The record under its proper name, if there
        // is one, still holds the last complete state.
        if (named_with(name, kTempSuffix)) (void)erase_entry(it->path());
        else records.push_back(it->path());
    }
    // Newest first, the reverse of the order they were made in.
    std::sort(records.begin(), records.end());
    // A later change may have built on the result of an earlier one, so it has to be settled
    // first.
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        switch (settle_record(runtime, *r, left_copies)) {
            case Settled::Finished: ++out.finished; break;
            case Settled::Undone: ++out.undone; break;
            case Settled::Left: ++out.left; break;
            case Settled::Dropped: break;
        }
    }
    // Copies no record names are looked for only after a run that may have
    // left some: one that made a copy and did not end cleanly.
    const rt_path::RuntimePath layout(runtime);
    if (!rt_path::copies_may_remain(layout.get_unsettled_copies())) return out;
    for (const fs::path& root : {layout.get_instances().to_path(), layout.get_servers().to_path()})
        out.tidied += tidy_below(root, kTidyDepth, left_copies);
    // Depth 0: only copies lying directly in this folder are settled, and no Java installation is
    // searched.
    out.tidied += tidy_below(layout.get_managed_javas().to_path(), 0, left_copies);
    // The marker stays while a record left over still names copies; otherwise the next start would
    // return above without sweeping.
    if (left_copies.empty()) (void)rt_path::remove_entry(layout.get_unsettled_copies());
    return out;
}

}  // namespace tarnel::domain
