/*
 * Gathers the steps of one change and settles them together. Committing drops the undos and runs
 * the commit work in order; rolling back drops the commit work and runs the undos from last to
 * first. The file helpers at the end note a step in the journal before they touch the disk and
 * register its undo once the step is in place. The journal also holds the decision, so that a
 * crash can be finished or undone at the next start. One of the two endings must run before the
 * object goes, because the destructor only logs unsettled steps.
 */
#include "tarnel_app/domain/Rollback.hpp"

#include <unistd.h>

#include "platform/Rename.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_rt_path/UnsettledCopies.hpp"

namespace tarnel::domain {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRollbackLog = "tarnel_app::domain::rollback";

// A dangling link counts as an entry, so set_aside moves it away and make_folder stops its climb
// at it.
bool exists_entry(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

Result<void> remove_entry(const fs::path& p) {
    TRY(rt_path::remove_tree(p));
    return ok();
}

}  // namespace

Rollback::Rollback(const fs::path& runtime, std::string what) : journal_(std::in_place, runtime, std::move(what)) {}

Rollback::~Rollback() {
    if (undos_.empty() && commits_.empty()) {
        // A first step refused: nothing of the change is left to settle.
        close_record();
        return;
    }
    std::string steps;
    for (const auto& e : undos_) steps += (steps.empty() ? "" : ", ") + e.step;
    for (const auto& e : commits_) steps += (steps.empty() ? "" : ", ") + e.step;
    TLOG_ERROR(kRollbackLog, "A change ended without settling its steps ({}); nothing was undone or finished", steps);
}

// Moving an optional leaves the source engaged, so each member is exchanged for an empty one.
// Otherwise the destructor of `other` would go on to close a journal that now belongs here.
Rollback::Rollback(Rollback&& other) noexcept
    : undos_(std::exchange(other.undos_, {})),
      commits_(std::exchange(other.commits_, {})),
      journal_(std::exchange(other.journal_, std::nullopt)) {}

void Rollback::adopt(Rollback&& other) {
    // The adopted steps go behind the present ones, so a roll-back undoes them first. The journal
    // of `other` is not taken over.
    for (auto& e : std::exchange(other.undos_, {})) undos_.push_back(std::move(e));
    for (auto& e : std::exchange(other.commits_, {})) commits_.push_back(std::move(e));
}

void Rollback::undo(std::string step, Step undo) { undos_.push_back({std::move(step), std::move(undo)}); }

void Rollback::on_commit(std::string step, Step work) { commits_.push_back({std::move(step), std::move(work)}); }

Result<void> Rollback::record(const ChangeStep& step) {
    // Without a journal, as in an object that was moved from, steps are kept in memory only and
    // recording succeeds.
    if (!journal_) return ok();
    return journal_->record(step);
}

Result<void> Rollback::steps_done_blocking() {
    if (!journal_) return ok();
    return journal_->decide(ChangeDecision::Commit);
}

rt::Task<Result<void>> Rollback::steps_done() {
    // With nothing written there is no decision to store, which saves a trip to the blocking pool.
    if (!journal_ || !journal_->written()) co_return ok();
    auto deciding = [this] { return steps_done_blocking(); };
    co_return co_await rt::spawn_blocking(std::move(deciding));
}

void Rollback::close_record() {
    if (!journal_) return;
    if (auto closed = journal_->close(); !closed.ok())
        TLOG_WARN(kRollbackLog, "After a change: removing its record failed: {}", closed.error().display_chain());
}

void Rollback::commit_blocking() {
    // The rows are written: a crash from here finishes the change.
    if (journal_ && journal_->decision() != ChangeDecision::Commit)
        if (auto decided = steps_done_blocking(); !decided.ok())
            TLOG_WARN(kRollbackLog, "After a change: {}", decided.error().display_chain());
    // Reached even when the decision could not be stored: the rows are already written, so the
    // change can only go forward. Emptying both lists also tells the destructor that the change is
    // settled.
    undos_.clear();
    auto work = std::exchange(commits_, {});
    for (auto& e : work)
        if (auto done = e.run(); !done.ok())
            TLOG_WARN(kRollbackLog, "After a change: {} failed: {}", e.step, done.error().display_chain());
    // Failed commit work is logged and does not hold back the rest, and the record is closed
    // either way.
    close_record();
}

void Rollback::roll_back_blocking() {
    // A crash from here goes on undoing at the next start.
    if (journal_)
        if (auto decided = journal_->decide(ChangeDecision::Undo); !decided.ok())
            TLOG_ERROR(kRollbackLog, "Undoing a failed change: {}", decided.error().display_chain());
    commits_.clear();
    auto undos = std::exchange(undos_, {});
    bool undone = true;
    // Later steps may rest on earlier ones: if a folder was made and a file then moved into it,
    // the file must go back before the folder is removed. A failed undo does not stop the ones
    // before it.
    for (auto it = undos.rbegin(); it != undos.rend(); ++it)
        if (auto result = it->run(); !result.ok()) {
            undone = false;
            TLOG_ERROR(kRollbackLog, "Undoing a failed change: {} failed: {}", it->step, result.error().display_chain());
        }
    // What could not be undone now is tried again at the next start.
    if (undone) close_record();
}

rt::Task<void> Rollback::commit() {
    if (commits_.empty() && (!journal_ || !journal_->written())) {
        // The undos are dropped here too, or the destructor would report them as unsettled.
        undos_.clear();
        co_return;
    }
    // The work runs on another thread through `this`, so the object must stay in place until the
    // await returns.
    auto committing = [this] { commit_blocking(); };
    co_await rt::spawn_blocking(std::move(committing));
}

rt::Task<void> Rollback::roll_back() {
    if (undos_.empty() && (!journal_ || !journal_->written())) {
        commits_.clear();
        co_return;
    }
    auto rolling_back = [this] { roll_back_blocking(); };
    co_await rt::spawn_blocking(std::move(rolling_back));
}

namespace {

// The undo and the finish of a recorded step are the ones the next start runs.
void undo_and_finish(Rollback& rollback, const ChangeStep& step, std::string what) {
    rollback.undo(what, [step] { return undo_change_step(step); });
    // These two kinds leave a copy beside the target that must go once the change holds; the
    // others leave nothing to clear.
    if (step.kind == ChangeStepKind::Kept || step.kind == ChangeStepKind::SetAside)
        rollback.on_commit("removing the copy of " + step.path.string(), [step] { return finish_change_step(step); });
}

}  // namespace

Result<void> keep_previous(Rollback& rollback, const fs::path& target) {
    std::error_code ec;
    const auto status = fs::symlink_status(target, ec);
    if (!fs::exists(status)) {
        // Recorded while the file is still absent, so a crash right after it is created can be
        // undone.
        const ChangeStep step{ChangeStepKind::Created, target, {}};
        TRY(rollback.record(step));
        undo_and_finish(rollback, step, "removing the new " + target.string());
        return ok();
    }
    if (fs::is_directory(status)) return Error::msg(target.string() + " is a folder, not a file");
    const ChangeStep step{ChangeStepKind::Kept, target, {}};
    TRY(rollback.record(step));
    // A leftover under this name is removed first, because create_hard_link fails when the name is
    // taken.
    const fs::path kept = kept_copy_of(target);
    TRY(rt_path::note_copy_made());
    (void)rt_path::remove_entry(kept);
    ec.clear();
    // A hard link shares its content with the target. The target must therefore be replaced by a
    // new file, as replace_file does, and not written in place, which would change the kept copy
    // too. Where linking fails a real copy is made, and a link is copied as a link.
    fs::create_hard_link(target, kept, ec);
    if (ec) {
        ec.clear();
        if (fs::is_symlink(status)) fs::copy_symlink(target, kept, ec);
        else fs::copy_file(target, kept, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) {
        (void)rt_path::remove_entry(kept);
        return rt_path::io_error(ec, "failed to keep " + target.string() + " for an undo");
    }
    // Registered only once the copy exists, as the undo needs it to put the target back.
    undo_and_finish(rollback, step, "putting back " + target.string());
    return ok();
}

Result<void> check_removable(const fs::path& dir) {
    // A link on the way is refused: nothing beyond it is the service's to remove.
    if (TRY(rt_path::entry_kind(dir)) != rt_path::EntryKind::Folder) return ok();
    std::error_code ec;
    const auto refused = [](const fs::path& d) {
        return rt_path::io_error(std::make_error_code(std::errc::permission_denied), "cannot remove " + d.string());
    };
    // Deleting an entry needs write and search permission on the folder that holds it, not on the
    // entry, so only folders are tested.
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return refused(dir);
    fs::recursive_directory_iterator it(dir, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code status_ec;
        // symlink_status keeps a link to a folder from being tested as one; the iterator does not
        // descend into such links either.
        if (fs::is_directory(it->symlink_status(status_ec)) && ::access(it->path().c_str(), W_OK | X_OK) != 0)
            return refused(it->path());
    }
    if (ec) return rt_path::io_error(ec, "cannot remove " + dir.string());
    return ok();
}

Result<void> set_aside(Rollback& rollback, const fs::path& entry) {
    if (!exists_entry(entry)) return ok();
    TRY(check_removable(entry));
    const ChangeStep step{ChangeStepKind::SetAside, entry, {}};
    TRY(rollback.record(step));
    // The entry is only renamed now and the copy is deleted by the commit step, so an undo still
    // has something to put back.
    const fs::path aside = removed_copy_of(entry);
    TRY(rt_path::note_copy_made());
    TRY(remove_entry(aside));
    if (auto moved = rt_path::move_entry(entry, aside); !moved.ok())
        return std::move(moved).error().context("failed to remove " + entry.string());
    undo_and_finish(rollback, step, "putting back " + entry.string());
    return ok();
}

rt::Task<Result<void>> replace_file(Rollback& rollback, fs::path target, std::string bytes) {
    auto replacing = [&rollback, target = std::move(target), bytes = std::move(bytes)]() -> Result<void> {
        // The undo is registered before the new bytes are written, so a failed write can still be
        // rolled back. `rollback` is held by reference and must outlive the await.
        TRY(keep_previous(rollback, target));
        return rt_path::write_atomic_blocking(target, bytes);
    };
    co_return co_await rt::spawn_blocking(std::move(replacing));
}

Result<void> make_folder(Rollback& rollback, const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return ok();
    // The outermost folder this call makes: the undo removes it with what it holds.
    fs::path first = dir;
    // For /a/b/c/d with only /a present, the climb passes /a/b/c and /a/b and stops at /a, so
    // `first` is /a/b. Comparing with `first` ends the loop at the root, which is its own parent.
    for (fs::path up = dir.parent_path(); !up.empty() && up != first && !exists_entry(up); up = up.parent_path())
        first = up;
    const ChangeStep step{ChangeStepKind::MadeFolder, first, {}};
    TRY(rollback.record(step));
    fs::create_directories(dir, ec);
    if (ec) return rt_path::io_error(ec, "failed to create " + dir.string());
    undo_and_finish(rollback, step, "removing " + first.string());
    return ok();
}

Result<void> move_entry(Rollback& rollback, const fs::path& from, const fs::path& to) {
    const ChangeStep step{ChangeStepKind::Moved, from, to};
    TRY(rollback.record(step));
    // An existing `to` makes the move fail instead of being overwritten, since the undo could not
    // bring it back.
    TRY(platform::rename_no_replace(from, to));
    undo_and_finish(rollback, step, "moving " + to.string() + " back to " + from.string());
    return ok();
}

}  // namespace tarnel::domain
