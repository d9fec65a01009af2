#pragma once
// One process at a time on a folder: an exclusive lock on the folder itself,
// held by an open descriptor until the process ends, however it ends (the
// system drops the lock with the last descriptor). A folder that holds
// anything cannot be removed, and no entry in it carries the lock: removing,
// replacing or linking a file there changes nothing of who holds it. The
// descriptor is kept from child processes, so that a server or a game left
// running never holds the lock.
//
// The holder names itself in a record, a file of the folder holding its
// process id, how it stands with the program that started it ("running",
// "unwatched": it can see no sign of that program's end, or "stopping": its
// stop has begun) and the boot it runs on, a line each; one that runs
// normally adds, once a start has asked it to look for its starter, when it
// last looked and found it there. Once the holder has recorded that it stops,
// its record says so to the end. The record is put in
// place whole (a new file renamed over the entry), never written into: a file
// linked elsewhere too, a file of another user or a link is replaced, and what
// it pointed to is left as it was. A directory in its place stays, and the
// lock is held without a record.
//
// A process that finds the folder locked believes the record only when the
// process it names holds a descriptor of the folder now. The record of an
// earlier holder, a damaged one, one that names another process, and the
// moment between the lock and the record being in place all name nobody: a
// caller that must name the holder asks again a moment later.
// (Linux: flock on the folder's descriptor; the named process's descriptors
// are read from /proc/<pid>/fd, its program from /proc/<pid>/exe, and a
// request goes through a process descriptor (pidfd_send_signal), so that it
// never reaches a process that has taken the id since. macOS has the same
// flock and would list the descriptors with proc_pidinfo(PROC_PIDLISTFDS),
// compare their vnodes, read the program with proc_pidpath and signal with
// kill.)

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::platform {

// A moment on the clock of this boot that counts its suspended time too
// (Linux: CLOCK_BOOTTIME), the same in every process.
using BootTime = std::chrono::nanoseconds;
BootTime boot_time_now();

// How the holder stands, by its record.
enum class HolderState {
    Running,    // serves the program that started it, and watches for its end
    Unwatched,  // can see no sign of its starter's end (see StarterWatch.hpp)
    Stopping,   // its stop has begun
};

// Another process holds the lock.
class FolderLockedError final : public ErrorValue {
public:
    struct Holder {
        std::uint32_t pid = 0;
        HolderState state = HolderState::Running;
        // When it last looked for its starter at a start's request and found
        // it there; only for one that runs normally.
        std::optional<BootTime> checked;
    };
    explicit FolderLockedError(std::optional<Holder> holder) : holder_(holder) {}
    // The holder, when its record names it and it holds the folder.
    std::optional<Holder> holder() const { return holder_; }
    std::string display() const override;
    std::string_view type_name() const override { return "FolderLockedError"; }

private:
    std::optional<Holder> holder_;
};

struct FolderLockTaken {
    // Why the record could not be put in place, when it could not; the lock
    // is held all the same.
    std::optional<std::string> record_failure;
};

// Takes the lock on `folder` for the rest of this process's life, without
// waiting, and records this process in `record` (a file of `folder`) as
// `state`. Fails with FolderLockedError while another process, or another
// taker in this one, holds it; with an IoError when the folder cannot be
// opened. A failed taker holds nothing of the folder afterwards.
Result<FolderLockTaken> lock_folder_for_process_life(const std::filesystem::path& folder,
                                                     const std::filesystem::path& record,
                                                     HolderState state = HolderState::Running);

// Puts the holder's record in place again with `state`, as the lock did.
// Nothing changes once this process has recorded Stopping there. Only the
// holder calls it.
Result<void> record_holder_state(const std::filesystem::path& record, HolderState state);
// Puts it in place again as running, with `looked`: when the holder began a
// look for its starter that found it there. Only on a record this process
// holds as running; nothing for any other.
Result<void> record_holder_looked(const std::filesystem::path& record, BootTime looked);

// What a start asks of the holder of the folder it wants.
enum class HolderRequest {
    // To stop (SIGTERM): only a holder recorded as "unwatched".
    Stop,
    // To look for its starter at once (SIGWINCH, which StarterWatch.hpp
    // answers, and which a program that does not take it over ignores): only
    // a holder recorded as "running". It answers in its record: "stopping",
    // or running with the time its look began.
    Check,
};

// Sends `request` to the holder of `folder` once it is proven now: its record
// names it on this boot in the state the request needs, it holds the folder,
// it is not this process, and it runs this process's program. True when the
// signal went out; false, with nothing sent, for any other holder.
Result<bool> ask_holder(const std::filesystem::path& folder, const std::filesystem::path& record,
                        HolderRequest request);

}  // namespace tarnel::platform
