#pragma once
// Fetches of one kind of document that every caller of a key (the document's
// address) shares and may stop waiting for.
//
// - At most one fetch per key runs at a time; a caller that asks for the key
//   while it runs joins it instead of starting another.
// - A fetch publishes its outcome once and may go on afterwards (writing its
//   cache row); it counts as running until it has ended, and is joined
//   until it has published: a caller after that starts a fetch anew.
// - A caller that can do without the outcome (it holds a copy of its own)
//   waits for it at most the hosts' patience, counted from the fetch's start,
//   and not at all while the document's host is silent (FetchHosts.hpp); then
//   it goes on without it. The fetch runs on in the background and ends by
//   itself (every fetch is bounded by the web client's limits).
// - What each fetch tells of its host goes to the hosts' record: an error
//   outcome, or a caller's patience run out, makes the host silent; a
//   document makes it answer again.
// - A caller whose wait is cancelled (asio per-operation cancellation: a race
//   it loses, a kill of the job it serves) leaves at once. A fetch that every
//   caller has left so, none by its patience, is cancelled with them: nobody
//   waits for it any more, and its request is cut. A caller that asks for
//   the key afterwards starts a fetch of its own.
// - The fetches run in a task group of this object, started on the executor
//   of the first caller: destroying the object cancels those still running,
//   whose callers then get an error outcome. Each is also a job of the
//   hosts' register, when they have one, and ends at the service's stop.
// A fetch owns what it uses: `start` builds it from copies, never from the
// caller's locals.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "tarnel_app/managers/minecraft/FetchHosts.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "tarnel_scheduler/Timeout.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::minecraft {

template <class T>
class SharedFetches {
    enum Stage : int { kRunning, kPublished, kEnded };
    struct Flight {
        std::string key;
        std::shared_ptr<FetchHosts> hosts;
        std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
        // Written once, under the stage channel's lock, as the stage becomes kPublished.
        std::optional<Result<T>> outcome;
        rt::Watch<int>::Sender stage = rt::Watch<int>::channel(kRunning).first;
        // Under the lock of the flights: the callers waiting, and whether one
        // left otherwise than cancelled (the fetch then runs to its end).
        std::size_t waiting = 0;
        bool kept = false;
        // Cancelled once every caller has left cancelled.
        rt::CancellationToken abandoned;
    };
    using Flights = rt::Locked<std::map<std::string, std::shared_ptr<Flight>>>;

public:
    // Hands the fetch's outcome to its callers; later calls are ignored.
    class Publisher {
    public:
        // The host's silence is settled before a caller can see the outcome, so
        // a caller that got a document never finds its host still silent.
        void publish(Result<T> outcome) const {
            flight_->stage.send_modify([&](int& stage) {
                if (stage != kRunning) return;
                if (outcome.ok()) flight_->hosts->answered(flight_->key);
                else flight_->hosts->left_unanswered(flight_->key);
                flight_->outcome.emplace(std::move(outcome));
                stage = kPublished;
            });
        }

    private:
        friend class SharedFetches;
        explicit Publisher(std::shared_ptr<Flight> flight) : flight_(std::move(flight)) {}
        std::shared_ptr<Flight> flight_;
    };
    // Builds the fetch; it publishes through the publisher it is given.
    using Start = std::function<rt::Task<void>(Publisher)>;

    // What a caller got from the fetch it started or joined.
    class Joined {
    public:
        // None: the fetch did not publish within the caller's patience.
        std::optional<Result<T>> outcome;
        // Completes once the fetch has ended (what it writes after publishing is written).
        rt::Task<void> ended() const { return wait_for(flight_, kEnded); }

    private:
        friend class SharedFetches;
        std::shared_ptr<Flight> flight_;
    };

    // One object per kind of document; one record of the hosts shared by the kinds.
    explicit SharedFetches(std::shared_ptr<FetchHosts> hosts = std::make_shared<FetchHosts>())
        : hosts_(std::move(hosts)) {}
    SharedFetches(const SharedFetches&) = delete;
    SharedFetches& operator=(const SharedFetches&) = delete;

    // How long a caller waits for the outcome.
    enum class Wait {
        UntilPublished,
        AtMostPatience,  // the hosts' patience (nothing while the document's host is silent)
    };

    // The fetch of `key`, started with `start` unless one runs.
    rt::Task<Joined> join(std::string key, Start start, Wait wait = Wait::UntilPublished) {
        std::shared_ptr<Flight> flight;
        bool fresh = false;
        {
            auto flights = flights_->lock();
            auto& slot = (*flights)[key];
            // A fetch that has already answered, and may still be writing
            // before it ends, is not joined: this caller asks again.
            if (!slot || stage_of(*slot) >= kPublished) {
                slot = std::make_shared<Flight>();
                slot->key = key;
                slot->hosts = hosts_;
                fresh = true;
            }
            flight = slot;
            ++flight->waiting;
        }
        // Leaves cancelled unless a way out below says otherwise.
        Waiting waiting_caller{flights_, key, flight};
        if (fresh) {
            auto ex = co_await rt::asio::this_coro::executor;
            auto running = run(flights_, key, flight, std::move(start));
            group(ex).spawn(std::move(running), "shared fetch " + key);
        }
        Joined out;
        out.flight_ = flight;
        auto waiting = wait_for(flight, kPublished);
        if (wait == Wait::AtMostPatience) {
            const auto left = flight->started + hosts_->patience(key) - std::chrono::steady_clock::now();
            if (left > std::chrono::steady_clock::duration::zero()) {
                auto bounded = rt::with_timeout(std::move(waiting), left);
                (void)co_await std::move(bounded);
            }
        } else {
            co_await std::move(waiting);
        }
        waiting_caller.cancelled = false;
        if (stage_of(*flight) >= kPublished) out.outcome = flight->outcome;
        else hosts_->left_unanswered(key);
        co_return out;
    }

    // The fetches still running, those that published and go on writing included.
    std::size_t running() {
        std::lock_guard lock(group_mutex_);
        return group_ ? group_->running() : 0;
    }

private:
    static int stage_of(const Flight& flight) {
        // The sender's current value, read under the channel's lock.
        return flight.stage.borrow();
    }

    static rt::Task<void> wait_for(std::shared_ptr<Flight> flight, int stage) {
        auto seen = flight->stage.subscribe();
        while (seen.borrow_and_update() < stage) {
            auto changing = seen.changed();
            auto changed = co_await std::move(changing);
            if (!changed.ok()) co_return;
        }
    }

    // A caller of the flight, until it leaves: a cancelled caller (its wait
    // unwound) that was the last one waiting abandons a flight nobody kept.
    struct Waiting {
        std::shared_ptr<Flights> flights;
        std::string key;
        std::shared_ptr<Flight> flight;
        bool cancelled = true;
        ~Waiting() {
            bool abandon = false;
            {
                auto held = flights->lock();
                --flight->waiting;
                if (!cancelled) flight->kept = true;
                abandon = flight->waiting == 0 && !flight->kept && stage_of(*flight) == kRunning;
                // A later caller starts a fetch of its own.
                if (auto it = held->find(key); abandon && it != held->end() && it->second == flight) held->erase(it);
            }
            if (abandon) flight->abandoned.cancel();
        }
    };

    // Ends the flight on every path, a cancelled fetch included.
    struct Landing {
        std::shared_ptr<Flights> flights;
        std::string key;
        std::shared_ptr<Flight> flight;
        ~Landing() {
            Publisher(flight).publish(Error::msg("The fetch of `" + key + "` ended without an answer"));
            {
                auto held = flights->lock();
                if (auto it = held->find(key); it != held->end() && it->second == flight) held->erase(it);
            }
            flight->stage.send_modify([](int& stage) { stage = kEnded; });
        }
    };

    static rt::Task<void> run(std::shared_ptr<Flights> flights, std::string key, std::shared_ptr<Flight> flight,
                              Start start) {
        Landing landing{std::move(flights), key, flight};
        auto job = flight->hosts->ticket("a version-metadata fetch of " + key);
        auto fetching = start(Publisher(flight));
        // Cut when every caller has left cancelled, or by the service's stop.
        const rt::CancellationToken cut = job ? flight->abandoned.child_token_with(job->token()) : flight->abandoned;
        auto racing = rt::race(std::move(fetching), cut.cancelled());
        (void)co_await std::move(racing);
    }

    rt::TaskGroup& group(const rt::Executor& ex) {
        std::lock_guard lock(group_mutex_);
        if (!group_) group_.emplace(ex);
        return *group_;
    }

    std::shared_ptr<FetchHosts> hosts_;
    std::shared_ptr<Flights> flights_ = std::make_shared<Flights>();
    std::mutex group_mutex_;
    std::optional<rt::TaskGroup> group_;  // last: cancels the fetches first
};

}  // namespace tarnel::minecraft
