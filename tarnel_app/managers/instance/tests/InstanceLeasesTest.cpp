/*
 * Checks which requests for a lease on an instance are granted, refused or made to wait while
 * another lease is held. The table test asks for the second lease in a task of its own, gives that
 * task some turns through settle and then reads the Asking record, where an empty outcome means
 * that the request still waits. Time limits turn a lease that never comes into a failed
 * expectation instead of a hang. The tests end by checking what is left: after the leases are
 * dropped the instance has to be idle, except in the test of the error texts.
 */
#include "tarnel_app/managers/instance/InstanceLeases.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::instance_test {
namespace {

using namespace std::chrono_literals;
using domain::InstanceId;
using instance::InstanceBusyError;
using instance::InstanceChange;
using instance::InstanceLeases;
using instance::InstanceWork;
using Lease = InstanceLeases::Lease;
using What = std::variant<InstanceChange, InstanceWork>;

// The refusal texts below spell this number out as "Instance 3", so a change here has to be made
// there too.
constexpr InstanceId kId{3};

// Lets the other ready tasks run before the caller goes on.
rt::Task<void> yield() {
    // Posting puts the rest of this coroutine into the executor's queue and suspends it, so work
    // that was queued before it gets its turn first.
    co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
}

// Gives both kinds of request one return type, so that a table row can hold either. The variant
// has just two alternatives, so once the get_if for a change has failed, the std::get for work
// cannot throw.
rt::Task<Result<Lease>> take(InstanceLeases& leases, InstanceId id, What what) {
    if (const auto* change = std::get_if<InstanceChange>(&what)) return leases.change(id, *change);
    return leases.hold(id, std::get<InstanceWork>(what));
}

// Builds the label that tells a failed table row from the others. The question mark is reached
// only by a value outside the listed enumerators; it keeps the function from ending without a
// return.
std::string name_of(const What& what) {
    if (const auto* change = std::get_if<InstanceChange>(&what)) {
        switch (*change) {
            case InstanceChange::Rename: return "rename";
            case InstanceChange::GameVersion: return "game version";
            case InstanceChange::Pack: return "pack";
            case InstanceChange::Deletion: return "deletion";
        }
    }
    switch (std::get<InstanceWork>(what)) {
        case InstanceWork::Launch: return "launch";
        case InstanceWork::PackInstall: return "pack install";
        case InstanceWork::ContentInstall: return "content install";
        case InstanceWork::Export: return "export";
        case InstanceWork::Duplication: return "duplication";
        case InstanceWork::Brief: return "brief";
    }
    return "?";
}

// A lease asked for in a task of its own, watched from outside.
struct Asking {
    // Stays empty until the request has been answered, then holds either the lease or the refusal.
    // A granted lease lives in here, so it stays held until the outcome is reset or the record
    // goes out of scope.
    std::optional<Result<Lease>> outcome;
    bool done() const { return outcome.has_value(); }
};

// Writes through a reference, so the Asking record has to outlive the task. The tests see to that
// by waiting for the task group before the record goes away.
rt::Task<void> ask(InstanceLeases& leases, InstanceId id, What what, Asking& into) {
    auto taking = take(leases, id, what);
    into.outcome.emplace(co_await std::move(taking));
}

rt::Task<void> settle() {
    // One turn may not be enough, since a released lease can need several task switches before the
    // waiting request has stored its outcome. Ten turns is a fixed bound, not a proof: a request
    // that needed more would look as if it still waited.
    for (int i = 0; i < 10; ++i) co_await yield();
}

// What the second request is seen to do after settle: Granted and Refused both need an outcome by
// then, Waits needs none until the held lease is released.
enum class Outcome { Granted, Refused, Waits };

// Every pair that decides something: what a lease asked for does while another is held.
TEST(InstanceLeases, EachPairIsGrantedRefusedOrWaitsForTheHeldOne) {
    using C = InstanceChange;
    using W = InstanceWork;
    struct Case {
        What held;
        What asked;
        Outcome outcome;
    };
    // Each row reads as held, asked, outcome, and the order matters: launch held and rename asked
    // is refused, while rename held and launch asked waits. A Refused row must have work on its
    // left side, because the check below reads the held side with std::get<InstanceWork>, which
    // throws for a change.
    const std::vector<Case> cases = {
        // Work the user started refuses every change, whatever it is.
        {W::Launch, C::Rename, Outcome::Refused},
        {W::Launch, C::GameVersion, Outcome::Refused},
        {W::Launch, C::Pack, Outcome::Refused},
        {W::Launch, C::Deletion, Outcome::Refused},
        {W::ContentInstall, C::Rename, Outcome::Refused},
        {W::ContentInstall, C::GameVersion, Outcome::Refused},
        {W::ContentInstall, C::Deletion, Outcome::Refused},
        {W::Export, C::Rename, Outcome::Refused},
        {W::Export, C::Pack, Outcome::Refused},
        {W::Export, C::Deletion, Outcome::Refused},
        {W::Duplication, C::Rename, Outcome::Refused},
        {W::Duplication, C::Deletion, Outcome::Refused},
        {W::PackInstall, C::Rename, Outcome::Refused},
        {W::PackInstall, C::Deletion, Outcome::Refused},
        // A copy and what writes into the folder exclude each other.
        {W::Launch, W::Duplication, Outcome::Refused},
        {W::PackInstall, W::Duplication, Outcome::Refused},
        {W::ContentInstall, W::Duplication, Outcome::Refused},
        {W::Duplication, W::Launch, Outcome::Refused},
        {W::Duplication, W::PackInstall, Outcome::Refused},
        {W::Duplication, W::ContentInstall, Outcome::Refused},
        // A pack's install writes the game version that a content install and an export rely on.
        {W::PackInstall, W::ContentInstall, Outcome::Refused},
        {W::PackInstall, W::Export, Outcome::Refused},
        {W::ContentInstall, W::PackInstall, Outcome::Refused},
        {W::Export, W::PackInstall, Outcome::Refused},
        // Readers and writers that do not move anything run side by side.
        {W::Launch, W::Launch, Outcome::Granted},
        {W::Launch, W::ContentInstall, Outcome::Granted},
        {W::Launch, W::Export, Outcome::Granted},
        {W::Launch, W::Brief, Outcome::Granted},
        {W::ContentInstall, W::Launch, Outcome::Granted},
        {W::Launch, W::PackInstall, Outcome::Granted},
        {W::PackInstall, W::Launch, Outcome::Granted},
        {W::PackInstall, W::Brief, Outcome::Granted},
        {W::Export, W::Launch, Outcome::Granted},
        {W::ContentInstall, W::Export, Outcome::Granted},
        {W::Export, W::Duplication, Outcome::Granted},
        {W::Duplication, W::Export, Outcome::Granted},
        {W::Duplication, W::Duplication, Outcome::Granted},
        {W::Duplication, W::Brief, Outcome::Granted},
        {W::Brief, W::Duplication, Outcome::Granted},
        {W::Brief, W::Launch, Outcome::Granted},
        {W::Brief, W::Brief, Outcome::Granted},
        // Brief work is waited for by every change.
        {W::Brief, C::Rename, Outcome::Waits},
        {W::Brief, C::GameVersion, Outcome::Waits},
        {W::Brief, C::Pack, Outcome::Waits},
        {W::Brief, C::Deletion, Outcome::Waits},
        // A change is waited for by everything.
        {C::Rename, C::Deletion, Outcome::Waits},
        {C::Deletion, C::Rename, Outcome::Waits},
        {C::Rename, W::Launch, Outcome::Waits},
        {C::Pack, W::ContentInstall, Outcome::Waits},
        {C::Pack, W::PackInstall, Outcome::Waits},
        {C::GameVersion, W::Export, Outcome::Waits},
        {C::Rename, W::Duplication, Outcome::Waits},
        {C::Deletion, W::Brief, Outcome::Waits},
    };
    rt::Runtime runtime(1);
    for (const auto& c : cases) {
        const std::string label = name_of(c.held) + " held, " + name_of(c.asked) + " asked";
        // Each pair gets its own leases, so a lease left over from one row cannot decide the next.
        // The lambda captures by reference, which is sound because block_on returns only when the
        // coroutine has ended.
        InstanceLeases leases;
        runtime.block_on([&]() -> rt::Task<void> {
            auto taking = take(leases, kId, c.held);
            auto held = co_await std::move(taking);
            EXPECT_TRUE(held.ok()) << label;
            Asking asking;
            rt::TaskGroup group;
            group.spawn(ask(leases, kId, c.asked, asking));
            co_await settle();
            switch (c.outcome) {
                case Outcome::Granted:
                    EXPECT_TRUE(asking.done() && asking.outcome->ok()) << label;
                    break;
                case Outcome::Refused: {
                    EXPECT_TRUE(asking.done() && !asking.outcome->ok()) << label;
                    if (asking.done() && !asking.outcome->ok()) {
                        // The error is looked up by type and not by its text; its running member
                        // must name the held work, such as Export for the row where an export
                        // refuses a rename.
                        const auto* busy = asking.outcome->error().find<InstanceBusyError>();
                        EXPECT_NE(busy, nullptr) << label;
                        if (busy) {
                            EXPECT_EQ(busy->running, std::get<InstanceWork>(c.held)) << label;
                        }
                    }
                    break;
                }
                case Outcome::Waits:
                    // Only half of the proof: a request that is never answered would pass it too.
                    // Hence the release and the second settle, after which the same request has to
                    // hold its lease.
                    EXPECT_FALSE(asking.done()) << label;
                    held->release();
                    co_await settle();
                    EXPECT_TRUE(asking.done() && asking.outcome->ok()) << label << ": not granted once released";
                    break;
            }
            // Limits the wait for the asking task, so that a request which is never answered fails
            // with the label of its pair instead of stopping the whole run.
            auto waiting = rt::with_timeout(group.wait(), 10s);
            auto waited = co_await std::move(waiting);
            EXPECT_TRUE(waited.ok()) << label;
            // Both leases are dropped by hand before the idle check: the one asked for lives in
            // asking.outcome, the first one in held. In a Waits row the first was released
            // earlier, and overwriting it again has to do no harm.
            asking.outcome.reset();
            held = Lease();
        }());
        EXPECT_TRUE(leases.idle(kId)) << label << ": something stayed held";
    }
}

TEST(InstanceLeases, ARefusalNamesTheInstanceWhatWasAskedAndWhatRuns) {
    rt::Runtime runtime(1);
    InstanceLeases leases;
    runtime.block_on([&]() -> rt::Task<void> {
        auto launching = leases.hold(kId, InstanceWork::Launch);
        // The lease stays in this local until the coroutine ends, so the launch still runs when
        // the rename and the duplication below are asked for.
        auto launch = co_await std::move(launching);
        auto renaming = leases.change(kId, InstanceChange::Rename);
        auto renamed = co_await std::move(renaming);
        EXPECT_FALSE(renamed.ok());
        if (!renamed.ok()) {
            EXPECT_EQ(renamed.error().display(),
                      "Instance 3 cannot be renamed while it is being prepared or running; try again once that has ended");
        }
        auto copying = leases.hold(kId, InstanceWork::Duplication);
        auto copied = co_await std::move(copying);
        EXPECT_FALSE(copied.ok());
        if (!copied.ok()) {
            EXPECT_EQ(copied.error().display(),
                      "Instance 3 cannot be duplicated while it is being prepared or running; try again once that has ended");
        }
        // Another instance is not concerned.
        auto deleting_other = leases.change(InstanceId{4}, InstanceChange::Deletion);
        auto other = co_await std::move(deleting_other);
        EXPECT_TRUE(other.ok());
    }());
}

// Brief work that keeps arriving cannot keep a change out: once the change
// waits, what is asked after it waits behind it.
TEST(InstanceLeases, AWaitingChangeHoldsBackWorkAskedAfterIt) {
    rt::Runtime runtime(1);
    InstanceLeases leases;
    runtime.block_on([&]() -> rt::Task<void> {
        // Brief work lets other brief work and a launch run beside it, as the table above shows.
        // So when the second scan and the launch wait below, the cause can only be the rename that
        // waits before them.
        auto scanning = leases.hold(kId, InstanceWork::Brief);
        auto first_scan = co_await std::move(scanning);
        Asking rename, second_scan, launch;
        rt::TaskGroup group;
        group.spawn(ask(leases, kId, InstanceChange::Rename, rename));
        // The rename has to be waiting before the other two are asked for; without these turns the
        // order of the three requests would not be settled.
        co_await settle();
        group.spawn(ask(leases, kId, InstanceWork::Brief, second_scan));
        group.spawn(ask(leases, kId, InstanceWork::Launch, launch));
        co_await settle();
        EXPECT_FALSE(rename.done());
        EXPECT_FALSE(second_scan.done());
        EXPECT_FALSE(launch.done());

        first_scan->release();
        co_await settle();
        EXPECT_TRUE(rename.done() && rename.outcome->ok());
        // The lines below reach into the rename's lease, which exists only if it was granted, and
        // a failed EXPECT does not stop the coroutine. An ASSERT cannot be used here, since it
        // leaves with a plain return, which a coroutine does not allow.
        if (!rename.done() || !rename.outcome->ok()) co_return;
        EXPECT_FALSE(second_scan.done());
        EXPECT_FALSE(launch.done());

        (*rename.outcome)->release();
        co_await settle();
        // With the change gone both get in together, as brief work and a launch do not exclude
        // each other.
        EXPECT_TRUE(second_scan.done() && second_scan.outcome->ok());
        EXPECT_TRUE(launch.done() && launch.outcome->ok());
        auto waiting = rt::with_timeout(group.wait(), 10s);
        auto waited = co_await std::move(waiting);
        EXPECT_TRUE(waited.ok());
    }());
    EXPECT_TRUE(leases.idle(kId));
}

// A change given up while it waits (its caller cancelled) leaves nothing
// behind that would hold the instance back.
TEST(InstanceLeases, AChangeGivenUpWhileItWaitsLetsTheRestIn) {
    rt::Runtime runtime(2);
    InstanceLeases leases;
    runtime.block_on([&]() -> rt::Task<void> {
        auto scanning = leases.hold(kId, InstanceWork::Brief);
        auto scan = co_await std::move(scanning);
        // The brief lease stays held during the whole 50 ms, so the deletion cannot be granted and
        // the time limit is what ends it.
        auto deleting = rt::with_timeout(leases.change(kId, InstanceChange::Deletion), 50ms);
        auto given_up = co_await std::move(deleting);
        EXPECT_FALSE(given_up.ok());
        if (!given_up.ok()) {
            EXPECT_TRUE(given_up.error().is<rt::TimeoutError>());
        }
        // A launch may run beside the scan that is still held, so only a trace of the deletion
        // could keep it waiting. The 10 s limit turns such a wait into an error that the check
        // below reports.
        auto launching = rt::with_timeout(leases.hold(kId, InstanceWork::Launch), 10s);
        auto launch = co_await std::move(launching);
        EXPECT_TRUE(launch.ok()) << "a launch still waits for the abandoned change";
        scan->release();
    }());
    // The launch lease was a local of the coroutine and went with it, so idle here also shows that
    // the abandoned deletion is no longer counted.
    EXPECT_TRUE(leases.idle(kId));
}

}  // namespace
}  // namespace tarnel::instance_test
