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
        auto waiter = [&](CancellationToken token) -> Task<void> {
            co_await token.cancelled();
            ++woken;
        };
        TaskGroup group;
        for (auto* t : {&parent, &child, &grandchild}) group.spawn(waiter(*t));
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
    copy.cancel();
    EXPECT_TRUE(child.is_cancelled());
    EXPECT_FALSE(parent.is_cancelled());
    EXPECT_FALSE(sibling.is_cancelled());
}

}  // namespace
}  // namespace tarnel::rt
