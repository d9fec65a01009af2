#pragma once
// A platform request of a batch that only adds to what the others fetched (a
// project's team, its file page, its other versions) is tried a few times;
// when it keeps failing, the batch goes on without it, and the rows stored
// from it are left stale so that the next pass asks again.

#include <chrono>
#include <utility>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::metadata {

inline constexpr int kSideCallTries = 3;
// The pause before the second try; the third waits twice as long.
inline constexpr std::chrono::milliseconds kSideCallPause{250};

// `make_call()` gives a new Task<Result<T>> for each try.
template <class T, class MakeCall>
rt::Task<Result<T>> tried(MakeCall make_call) {
    auto calling = make_call();
    Result<T> last = co_await std::move(calling);
    for (int attempt = 1; attempt < kSideCallTries && !last.ok(); ++attempt) {
        co_await rt::sleep(kSideCallPause * attempt);
        auto again = make_call();
        last = co_await std::move(again);
    }
    co_return last;
}

}  // namespace tarnel::metadata
