/*
 * Checks that cancelling a token reaches its descendants, at any depth, but not its parents or
 * siblings. Waiting tasks are woken by it, and a token already cancelled neither blocks a new wait
 * nor yields a live child.
 */
#include "tarnel_scheduler/CancellationToken.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

namespace tarnel::rt {
namespace {

using namespace std::chrono_literals;

TEST(CancellationToken, CancelWakesWaitersOfTheTokenAndItsChildren) {
    Runtime runtime(4);
    CancellationToken parent;
    auto child = parent.child_token();
    auto grandchild = child.child_token();
    std::atomic<int> woken{0};
    runtime.block_on([&]() -> Task<void> {
        // The token is taken by value; the copy in the task refers to the same cancellation as the
        // original.
        auto waiter = [&](CancellationToken token) -> Task<void> {
            co_await token.cancelled();
            ++woken;
        };
        TaskGroup group;
        for (auto* t : {&parent, &child, &grandchild}) group.spawn(waiter(*t));
        // Time for the three tasks to reach their wait, so that the check for 0 can catch one that
        // wakes too early.
        co_await sleep(10ms);
        EXPECT_EQ(woken.load(), 0);
        parent.cancel();
        co_await group.wait();
        EXPECT_EQ(woken.load(), 3);
        co_await grandchild.cancelled();  // already cancelled: completes at once
    }());
    EXPECT_TRUE(grandchild.is_cancelled());
    EXPECT_TRUE(parent.child_token().is_cancelled());
}

TEST(CancellationToken, CancellingAChildLeavesTheParent) {
    CancellationToken parent;
    auto child = parent.child_token();
    auto sibling = parent.child_token();
    auto copy = child;
    // Cancelling through a copy cancels the token it was copied from.
    copy.cancel();
    EXPECT_TRUE(child.is_cancelled());
    EXPECT_FALSE(parent.is_cancelled());
    EXPECT_FALSE(sibling.is_cancelled());
}

TEST(CancellationToken, AChildOfTwoIsCancelledWithEitherParent) {
    // Each round cancels one parent and checks that the other stays live.
    for (const bool first : {true, false}) {
        CancellationToken a, b;
        auto joint = a.child_token_with(b);
        auto below = joint.child_token();
        (first ? a : b).cancel();
        EXPECT_TRUE(joint.is_cancelled());
        EXPECT_TRUE(below.is_cancelled());
        EXPECT_FALSE((first ? b : a).is_cancelled()) << "never the other way round";
    }
    CancellationToken cancelled, live;
    cancelled.cancel();
    // Joining a parent that is already cancelled gives a token cancelled from the start.
    EXPECT_TRUE(live.child_token_with(cancelled).is_cancelled()) << "a parent cancelled already";
    EXPECT_FALSE(live.is_cancelled());
}

}  // namespace
}  // namespace tarnel::rt
