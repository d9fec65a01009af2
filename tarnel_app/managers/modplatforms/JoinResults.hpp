#pragma once
// Runs tasks that yield a Result together and waits for all of them; the
// first failure in list order wins, so the error reported does not depend on
// which task finished first. A cancelled caller still waits until every task
// has ended (then operation_aborted), so the tasks may refer to its locals.

#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::modplatforms {

template <class T>
rt::Task<Result<std::vector<T>>> join_results(std::vector<rt::Task<Result<T>>> tasks) {
    auto joining = rt::join_all(std::move(tasks));
    std::vector<Result<T>> results = co_await std::move(joining);
    std::vector<T> out;
    out.reserve(results.size());
    for (auto& result : results) {
        if (!result.ok()) co_return std::move(result).error();
        out.push_back(std::move(result).value());
    }
    co_return out;
}

}  // namespace tarnel::modplatforms
