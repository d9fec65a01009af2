#include "tarnel_app/managers/app/ManagerRef.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace tarnel {
namespace {

struct Counter {
    int calls = 0;
};

// A reference made from a handle that then goes away still holds the shared
// state: a task or callback given a copy never outlives what it reaches.
TEST(ManagerRef, KeepsTheSharedStateAliveAfterTheCallersHandleIsGone) {
    Counter counter;
    auto owner = std::make_shared<int>(0);  // the shared state's ownership
    const std::weak_ptr<int> watch = owner;
    auto make = [&] {
        const AppHandle handle(std::move(owner), static_cast<AppInner*>(nullptr));
        return ManagerRef<Counter>{counter, handle};
    };
    const ManagerRef<Counter> ref = make();
    EXPECT_FALSE(watch.expired());
    ++ref->calls;
    EXPECT_EQ(counter.calls, 1);
    const ManagerRef<Counter> copy = ref;
    EXPECT_EQ(copy.app.use_count(), 2);
}

}  // namespace
}  // namespace tarnel
