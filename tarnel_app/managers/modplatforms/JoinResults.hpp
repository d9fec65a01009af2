#pragma once
// Runs tasks that yield a Result together and waits for all of them; the
// first failure in list order wins, so the error reported does not depend on
// which task finished first.

#include <optional>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

namespace tarnel::modplatforms {

template <class T>
rt::Task<Result<std::vector<T>>> join_results(std::vector<rt::Task<Result<T>>> tasks) {
    std::vector<std::optional<Result<T>>> slots(tasks.size());
    {
        rt::TaskGroup group(co_await rt::asio::this_coro::executor);
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            group.spawn([](rt::Task<Result<T>> task, std::optional<Result<T>>& slot) -> rt::Task<void> {
                slot.emplace(co_await std::move(task));
            }(std::move(tasks[i]), slots[i]));
        }
        co_await group.wait();
    }
    std::vector<T> out;
    out.reserve(slots.size());
    for (auto& slot : slots) {
        if (!slot) co_return Error::msg("a joined task did not finish");
        if (!slot->ok()) co_return std::move(*slot).error();
        out.push_back(std::move(*slot).value());
    }
    co_return out;
}

}  // namespace tarnel::modplatforms
