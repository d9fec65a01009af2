#pragma once
// The intent record of a change of several places (Rollback.hpp): what makes a
// crash at any moment of the change a case that the next start finishes or
// undoes, instead of a state that the user must repair.
//
// A record is a small file of the runtime folder's `change_journals`, made at
// the change's first step and removed once the change has settled. It holds:
//   - each file or folder step of the change, written (synced) before the step
//     is done: a step recorded may not have happened yet, so its undo and its
//     finish act on what they find, and either may run twice;
//   - the decision: `steps` while the file and folder steps run, `commit` once
//     they are all done and the rows follow (Rollback::steps_done), `undo`
//     once a failed change rolls back.
// At the next start, before anything reads the library, recover_changes
// undoes the steps of every record short of `commit` (newest first) and
// finishes those of the others (what was kept or set aside goes). The rows of
// a change that reached `commit` are taken from its files at load: a renamed
// folder's marker gives its row the folder and the name, a server's row copies
// its server.properties, the content scans list the files as they are. A
// record that cannot be settled (an undo refused) stays for the next start,
// named in the log; so do the copies it names.
//
// Then no kept, removed or temporary copy is left beside a file of the library
// (the instance, server and managed Java folders, to a small depth): a copy
// that no record names is settled without losing the user's file (a kept or
// removed copy goes back when nothing is in its place, else it goes; a
// temporary one goes).
//
// Paths are recorded relative to the runtime folder; a recorded path that is
// not a plain relative path beneath it is never acted on. Blocking.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::domain {

// The second names of an entry while a change runs.
inline constexpr std::string_view kKeptSuffix = ".__vxl_kept~";        // the previous file, for an undo
inline constexpr std::string_view kRemovedSuffix = ".__vxl_removed~";  // an entry removed once the change commits
inline constexpr std::string_view kTempSuffix = ".__vxl_tmp~";         // a whole write before its rename

std::filesystem::path kept_copy_of(const std::filesystem::path& entry);
std::filesystem::path removed_copy_of(const std::filesystem::path& entry);

enum class ChangeStepKind {
    Created,     // a file written where none was: undone, it goes
    Kept,        // a file replaced, its previous one kept beside it: undone, it comes back; finished, the copy goes
    SetAside,    // an entry removed, set aside beside it: undone, it comes back; finished, the copy goes
    Moved,       // an entry moved from `path` to `to`: undone, it moves back
    MadeFolder,  // a folder made: undone, it goes with what it holds
};

struct ChangeStep {
    ChangeStepKind kind = ChangeStepKind::Created;
    std::filesystem::path path;
    std::filesystem::path to;  // Moved only
};

enum class ChangeDecision { Steps, Commit, Undo };

// One change's record. Nothing is written before the first step.
class ChangeJournal {
public:
    // `runtime`: the runtime folder; `what` names the change in the log.
    ChangeJournal(std::filesystem::path runtime, std::string what);

    // Writes the record with `step` added, before the step is done. Refused
    // (nothing written) when a path of the step is not beneath the runtime folder.
    Result<void> record(const ChangeStep& step);
    // Writes the decision, when a step has been recorded.
    Result<void> decide(ChangeDecision decision);
    // Removes the record (the change has settled).
    Result<void> close();

    bool written() const { return file_.has_value(); }
    ChangeDecision decision() const { return decision_; }
    const std::string& what() const { return what_; }

private:
    Result<void> write();

    // A step as recorded: its paths relative to the runtime folder.
    struct StoredStepText {
        ChangeStepKind kind;
        std::string path;
        std::optional<std::string> to;
    };

    std::filesystem::path runtime_;
    std::string what_;
    std::vector<StoredStepText> steps_;
    ChangeDecision decision_ = ChangeDecision::Steps;
    std::optional<std::filesystem::path> file_;
};

// What a step's undo and finish do, for a change that is rolled back live and
// for one a crash cut short alike.
Result<void> undo_change_step(const ChangeStep& step);
Result<void> finish_change_step(const ChangeStep& step);

struct ChangeRecovery {
    std::size_t finished = 0;  // records finished
    std::size_t undone = 0;    // records undone
    std::size_t left = 0;      // records that stay for the next start
    std::size_t tidied = 0;    // copies no record named, settled
};

// At a start, before anything reads the library: settles every record under
// `runtime` and then the copies no record names (see above).
ChangeRecovery recover_changes(const std::filesystem::path& runtime);

}  // namespace tarnel::domain
