#pragma once
// An operation that changes several places (rows, a file, a folder) changes
// all of them or none, as seen after its answer and after a restart. Its steps
// on files and folders come first, each recording here its undo right after
// it changed something; its rows come last, in one transaction: the commit
// point, which needs no undo of its own. The operation then settles once,
// with its outcome:
//   - success: the undos are dropped and the work kept for the commit runs, in
//     order (dropping what the change replaced or set aside, clearing a
//     marker); one that fails is logged only: the change stands, and what it
//     left is harmless or the next start's to finish;
//   - failure: the undos run, newest first; one that fails is logged and the
//     others still run.
// Undos and commit work are blocking (settling runs them on the blocking pool)
// and never touch the database, so an undo never meets the fault that failed
// the operation. A Rollback dropped unsettled with steps recorded is a fault
// of its caller: it is logged, nothing is run (its intent record stays for the
// next start).
//
// A change made outside a folder it places itself is recorded
// (ChangeJournal.hpp): each usual step below is written to its intent record
// before it is done, and `steps_done` says, before the rows, that a crash from
// then on finishes the change instead of undoing it. The next start settles
// what a crash left from the record alone; steps given as closures (`undo`,
// `on_commit`) are not recorded, so a recorded change uses them only for work
// a record of its own covers (a marker in the folder).
//
//   Rollback rollback(app->runtime_path, "renaming instance 3");
//   auto changing = change_files_and_row(self, draft, rollback);  // steps, steps_done, rows last
//   auto changed = co_await std::move(changing);
//   auto settling = rollback.settle(std::move(changed));
//   CO_TRY_VOID(co_await std::move(settling));
//
// The usual steps are written once: a file replaced keeps the previous one
// (`keep_previous`, `replace_file`), an entry removed is set aside until the
// commit (`set_aside`), a folder made (`make_folder`), an entry moved
// (`move_entry`); a folder placed or about to lose its row is marked
// (PendingFolder.hpp).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/domain/ChangeJournal.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::domain {

class Rollback {
public:
    // Blocking; run on the blocking pool.
    using Step = std::function<Result<void>()>;

    // Not recorded: a change whose steps all lie in a folder it places (whose
    // marker the next start settles), or an install's many small steps joined
    // by `adopt` (the copies a crash leaves of them are settled at the next
    // start as copies no record names).
    Rollback() = default;
    // Recorded in an intent record of the runtime folder `runtime`; `what`
    // names the change in the log.
    Rollback(const std::filesystem::path& runtime, std::string what);
    Rollback(const Rollback&) = delete;
    Rollback& operator=(const Rollback&) = delete;
    // Takes over the steps of `other`, which has none left to settle.
    Rollback(Rollback&& other) noexcept;
    ~Rollback();

    // The undo of a step that has just changed something; `step` names it in the log.
    void undo(std::string step, Step undo);
    // Work that only the success of the whole change may do.
    void on_commit(std::string step, Step work);
    // Takes over the steps `other` recorded (after this one's own), where
    // steps done on their own are joined into one change.
    void adopt(Rollback&& other);

    // Blocking. Writes `step` to the intent record before it is done (nothing
    // for a change that is not recorded); the usual steps below call it.
    Result<void> record(const ChangeStep& step);
    // The file and folder steps are all done and the rows follow: from here a
    // crash is finished at the next start, not undone. A failure writing it
    // fails the change before its rows.
    rt::Task<Result<void>> steps_done();
    Result<void> steps_done_blocking();

    // Commits on success, rolls back on failure; the outcome is passed on as it came.
    template <class T>
    rt::Task<Result<T>> settle(Result<T> outcome) {
        auto settling = outcome.ok() ? commit() : roll_back();
        co_await std::move(settling);
        co_return std::move(outcome);
    }
    rt::Task<void> commit();
    rt::Task<void> roll_back();
    // The same where the caller already runs on the blocking pool.
    void commit_blocking();
    void roll_back_blocking();

private:
    struct Entry {
        std::string step;
        Step run;
    };
    // Closes the record once the change has settled; one left unsettled stays for the next start.
    void close_record();

    std::vector<Entry> undos_;
    std::vector<Entry> commits_;
    std::optional<ChangeJournal> journal_;
};

// Blocking. Before a step replaces the entry at `target` (a file or a link):
// keeps it under a second name beside it ("<name>.__vxl_kept~"), a hard link
// or else a copy. Undone, it goes back in place (or what the step made is
// removed when nothing was there); committed, the second name goes. A folder
// cannot be kept: refused before anything is changed.
Result<void> keep_previous(Rollback& rollback, const std::filesystem::path& target);

// Blocking. Removes `entry` (a file, a link or a folder) until the commit: it
// moves to "<name>.__vxl_removed~" beside it; undone it comes back unless
// something took its place meanwhile, committed it is removed (a link, never
// what it points to). A folder that could not be removed whole is refused
// first (check_removable). Nothing to do when nothing is there.
Result<void> set_aside(Rollback& rollback, const std::filesystem::path& entry);

// Blocking. Whether this process can remove the folder `dir` with everything
// in it: it and every folder below it (links not followed) can be written and
// searched; refused, naming the first that cannot, before anything is
// changed. Nothing to check when `dir` is not a folder.
Result<void> check_removable(const std::filesystem::path& dir);

// Writes `bytes` to `target` whole (rt_path::write_atomic) with the previous
// entry kept (keep_previous), on the blocking pool.
rt::Task<Result<void>> replace_file(Rollback& rollback, std::filesystem::path target, std::string bytes);

// Blocking. Makes the folder `dir` (and what leads to it) unless it is there:
// undone, what this call made is removed again.
Result<void> make_folder(Rollback& rollback, const std::filesystem::path& dir);

// Blocking. Moves `from` to `to` (same file system) without replacing
// anything there; undone, it moves back the same way.
Result<void> move_entry(Rollback& rollback, const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tarnel::domain
