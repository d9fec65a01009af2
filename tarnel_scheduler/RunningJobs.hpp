#pragma once
// The long jobs of a service (installs, imports, exports, preparations,
// shares), so that its stop can end every one of them: a job holds a ticket
// for as long as it runs and honours the ticket's token (a cancellation point,
// a race against `token().cancelled()`, or the token handed to a download);
// `stop` cancels every token, and a ticket taken afterwards comes cancelled;
// `wait_ended` waits, bounded, until the last ticket has gone.
//
// A job is started with `spawn`, which takes its ticket and starts its task in
// one call, so that no started job goes without one (scripts/check_jobs.py
// refuses a bare `rt::spawn` in the managers outside its list of the
// service's own loops). The ticket lives in the spawned frame: the task owns
// it when `start` takes it, otherwise it goes when the task ends.
//
//   app->jobs().spawn("an instance deletion", delete_in_background(app, id));
//   app->jobs().spawn("an export", [&](rt::RunningJobs::Ticket job) {
//       return run_job(std::move(export_job), std::move(job));   // honours job.token()
//   });
//
// `begin` alone is for a job that is part of a task already running (a wait
// inside a longer task, a request's own stream):
//
//   auto job = app->jobs().begin("a share");
//   auto writing = write_archive(..., job.token());
//   ...                              // job dropped: the stop no longer waits for it
//
//   app->jobs().stop();              // the service's stop
//   if (!co_await app->jobs().wait_ended(10s)) ... app->jobs().running() ...

#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt {

class RunningJobs {
    struct State;

public:
    // One running job. Copies are not made: the job is one, and so is its end.
    class [[nodiscard]] Ticket {
    public:
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();

        // Cancelled by the stop.
        const CancellationToken& token() const { return token_; }
        // The job has ended before its ticket goes (a preparation whose game
        // now runs: the game outlives the service).
        void end();

    private:
        friend class RunningJobs;
        Ticket(std::shared_ptr<State> state, std::uint64_t id, CancellationToken token);
        std::shared_ptr<State> state_;
        std::uint64_t id_ = 0;
        CancellationToken token_;
    };

    RunningJobs();
    RunningJobs(const RunningJobs&) = delete;
    RunningJobs& operator=(const RunningJobs&) = delete;

    // A ticket for `what` ("an export"), named in `running`.
    Ticket begin(std::string what);
    // Starts `task` detached (named `what` in a failure report) as the job
    // `what`: its ticket is held until the task ends.
    void spawn(std::string what, Task<void> task);
    // Starts the task `start(ticket)` makes as the job `what`: the task owns
    // the ticket, and may end it before its own end.
    template <class Start>
        requires std::same_as<std::invoke_result_t<Start, Ticket>, Task<void>>
    void spawn(std::string what, Start start) {
        Ticket job = begin(what);
        rt::spawn(start(std::move(job)), std::move(what));
    }
    // Cancels the token of every ticket, those taken from now on included.
    void stop();
    bool stopping() const;
    // True once no ticket is held; false when `limit` passed first. Cancellable.
    Task<bool> wait_ended(std::chrono::steady_clock::duration limit) const;
    // What the held tickets were taken for, oldest first.
    std::vector<std::string> running() const;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tarnel::rt
