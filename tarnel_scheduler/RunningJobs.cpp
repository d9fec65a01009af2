/*
 * Tracks running jobs as a map from id to name held in a Watch, so that each begin or end is a
 * change others can wait for. A ticket enters its name on begin and erases it when ended or
 * destroyed. Stopping only cancels the shared token, whose children the tickets carry; the jobs
 * must end by themselves, and wait_ended watches the map until it is empty.
 */
#include "tarnel_scheduler/RunningJobs.hpp"

#include <map>
#include <mutex>

#include "tarnel_scheduler/Timeout.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::rt {

struct RunningJobs::State {
    using Names = std::map<std::uint64_t, std::string>;

    CancellationToken stop;
    // The first receiver is dropped at once; wait_ended and running subscribe their own.
    Watch<Names>::Sender names = Watch<Names>::channel(Names{}).first;
    std::mutex mutex;  // guards next_id
    std::uint64_t next_id = 1;

    void end(std::uint64_t id) {
        names.send_modify([id](Names& n) { n.erase(id); });
    }
};

RunningJobs::Ticket::Ticket(std::shared_ptr<State> state, std::uint64_t id, CancellationToken token)
    : state_(std::move(state)), id_(id), token_(std::move(token)) {}

RunningJobs::Ticket::Ticket(Ticket&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)), token_(other.token_) {}

RunningJobs::Ticket& RunningJobs::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        // The ticket held so far ends first, or its name would stay in the map for good.
        end();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
        token_ = other.token_;
    }
    return *this;
}

RunningJobs::Ticket::~Ticket() { end(); }

void RunningJobs::Ticket::end() {
    // Moving state_ out leaves it null, so a second end, or the destructor after one, does
    // nothing.
    if (auto state = std::move(state_)) state->end(id_);
    id_ = 0;
}

RunningJobs::RunningJobs() : state_(std::make_shared<State>()) {}

RunningJobs::Ticket RunningJobs::begin(std::string what) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->next_id++;
    }
    state_->names.send_modify([&](State::Names& n) { n.emplace(id, std::move(what)); });
    // A child of a cancelled token comes cancelled.
    return Ticket(state_, id, state_->stop.child_token());
}

namespace {

Task<void> holding(RunningJobs::Ticket job, Task<void> task) {
    co_await std::move(task);
}  // the ticket goes with the frame, after the task

}  // namespace

void RunningJobs::spawn(std::string what, Task<void> task) {
    // Copies the name, which is needed again below for the spawned task.
    Ticket job = begin(what);
    rt::spawn(holding(std::move(job), std::move(task)), std::move(what));
}

void RunningJobs::stop() { state_->stop.cancel(); }

bool RunningJobs::stopping() const { return state_->stop.is_cancelled(); }

Task<bool> RunningJobs::wait_ended(std::chrono::steady_clock::duration limit) const {
    auto until_none = [](Watch<State::Names>::Receiver names) -> Task<void> {
        // Read before the first wait, so with no job running this returns at once.
        while (!names.read([](const State::Names& n) { return n.empty(); })) {
            auto changed = co_await names.changed();
            if (!changed.ok()) co_return;
        }
    };
    auto waiting = with_timeout(until_none(state_->names.subscribe()), limit);
    auto waited = co_await std::move(waiting);
    // Not ok when the limit passed first.
    co_return waited.ok();
}

std::vector<std::string> RunningJobs::running() const {
    auto names = state_->names.subscribe();
    return names.read([](const State::Names& n) {
        std::vector<std::string> out;
        // Ids only grow and the map is sorted by them, which gives oldest first.
        for (const auto& [id, what] : n) out.push_back(what);
        return out;
    });
}

}  // namespace tarnel::rt
