#pragma once
// Runs a task on the runtime and returns its value to the test thread
// (gtest's fatal assertions cannot be used inside coroutines).

#include <optional>
#include <utility>

#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::testkit {

template <class T>
T block_on(rt::Runtime& runtime, rt::Task<T> task) {
    std::optional<T> out;
    runtime.block_on([](std::optional<T>& slot, rt::Task<T> t) -> rt::Task<void> {
        slot.emplace(co_await std::move(t));
    }(out, std::move(task)));
    return std::move(*out);
}

}  // namespace tarnel::testkit
