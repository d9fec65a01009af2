#include "tarnel_app/managers/launch/PreparationCancels.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace tarnel::launch {
namespace {

// A kill reaches the preparation queued last for its instance, and nothing
// once that preparation has ended; an earlier entry that ends late takes
// nothing with it.
TEST(PreparationCancels, AKillReachesTheInstancesPreparationInFlightOnly) {
    PreparationCancels cancels;
    const InstanceId one{1}, two{2};
    EXPECT_FALSE(cancels.cancel(one)) << "nothing queued";

    auto first = std::make_optional(cancels.add(one));
    auto other = cancels.add(two);
    EXPECT_TRUE(cancels.cancel(one));
    EXPECT_TRUE(first->token().is_cancelled());
    EXPECT_FALSE(other.token().is_cancelled()) << "another instance's";

    auto second = cancels.add(one);
    first.reset();  // the earlier preparation ends after the next was queued
    EXPECT_TRUE(cancels.cancel(one));
    EXPECT_TRUE(second.token().is_cancelled());

    { auto gone = std::move(second); }
    EXPECT_FALSE(cancels.cancel(one)) << "ended";
    EXPECT_TRUE(cancels.cancel(two));
}

}  // namespace
}  // namespace tarnel::launch
