#pragma once
// Polls a condition that another thread or process makes true: `done` is asked
// every `step` until it holds or `limit` has passed. True when it held; the
// caller asserts on that (or on the state itself) afterwards.

#include <chrono>
#include <thread>

namespace tarnel::testkit {

template <class F>
bool eventually(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(step);
    }
}

}  // namespace tarnel::testkit
