#include "tarnel_app/managers/minecraft/SharedFetches.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

#include "tarnel_scheduler/JoinHandle.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::minecraft {
namespace {

using namespace std::chrono_literals;
using Fetches = SharedFetches<int>;
using Outcome = std::optional<Result<int>>;

// A fetch that waits until the test releases it, then publishes 42.
struct Probe {
    std::atomic<int> starts{0};
    std::atomic<bool> running{false};
    rt::CancellationToken release;
};

rt::Task<void> fetch(std::shared_ptr<Probe> probe, Fetches::Publisher publisher) {
    ++probe->starts;
    probe->running = true;
    struct Off {
        Probe& probe;
        ~Off() { probe.running = false; }
    } off{*probe};
    co_await probe->release.cancelled();
    publisher.publish(42);
}

rt::Task<Outcome> caller(Fetches& fetches, std::shared_ptr<Probe> probe, Fetches::Wait wait) {
    Fetches::Start start = [probe](Fetches::Publisher publisher) { return fetch(probe, std::move(publisher)); };
    auto joining = fetches.join("key", std::move(start), wait);
    auto joined = co_await std::move(joining);
    co_return joined.outcome;
}

// A caller whose wait is cancelled leaves at once. The fetch is cancelled
// with the last caller that leaves so, unless another still waits for it or
// one has left by its patience (the fetch then goes on for the stored copy);
// the next caller starts a fetch of its own.
TEST(SharedFetches, AFetchThatEveryCallerLeftCancelledIsCancelled) {
    struct Case {
        const char* name;
        std::vector<Fetches::Wait> waits;  // of the callers, in order
        std::vector<bool> cancelled;       // which of them is cancelled
        bool fetch_cancelled;
    };
    constexpr auto kUntil = Fetches::Wait::UntilPublished;
    constexpr auto kBriefly = Fetches::Wait::AtMostPatience;
    const Case cases[] = {
        {"its only caller", {kUntil}, {true}, true},
        {"both of its callers", {kUntil, kUntil}, {true, true}, true},
        {"one of two callers", {kUntil, kUntil}, {true, false}, false},
        {"a caller after one that waited its patience", {kBriefly, kUntil}, {false, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rt::Runtime runtime(2);
        auto fetches = std::make_unique<Fetches>(std::make_shared<FetchHosts>(FetchHosts::Timing{.patience = 20ms}));
        auto probe = std::make_shared<Probe>();
        std::vector<std::optional<rt::JoinHandle<Outcome>>> callers;
        for (const auto wait : c.waits) {
            callers.emplace_back(std::in_place, runtime.executor(), caller(*fetches, probe, wait), "caller");
            if (wait != kBriefly) continue;
            EXPECT_EQ(testkit::block_on(runtime, callers.back()->join()), std::nullopt) << "its patience";
            callers.back().reset();  // it has left, by its patience
        }
        ASSERT_TRUE(testkit::eventually([&] { return probe->running.load(); }));
        for (std::size_t i = 0; i < callers.size(); ++i)
            if (c.cancelled[i]) callers[i].reset();  // dropping the handle cancels the caller

        if (c.fetch_cancelled) {
            EXPECT_TRUE(testkit::eventually([&] { return !probe->running.load(); })) << "the fetch was cancelled";
            auto again = rt::JoinHandle<Outcome>(runtime.executor(), caller(*fetches, probe, kUntil), "again");
            ASSERT_TRUE(testkit::eventually([&] { return probe->running.load(); }));
            EXPECT_EQ(probe->starts, 2) << "a fetch of its own";
            probe->release.cancel();
            const Outcome got = testkit::block_on(runtime, again.join());
            ASSERT_TRUE(got && got->ok());
            EXPECT_EQ(got->value(), 42);
        } else {
            std::this_thread::sleep_for(200ms);
            EXPECT_TRUE(probe->running) << "the fetch goes on";
            probe->release.cancel();
            ASSERT_TRUE(testkit::eventually([&] { return !probe->running.load(); }));
            EXPECT_EQ(probe->starts, 1);
            for (auto& waiting : callers) {
                if (!waiting) continue;
                const Outcome got = testkit::block_on(runtime, waiting->join());
                ASSERT_TRUE(got && got->ok());
                EXPECT_EQ(got->value(), 42);
            }
        }
        callers.clear();
        // Ended before the runtime goes, which would abandon their frames.
        EXPECT_TRUE(testkit::eventually([&] { return fetches->running() == 0; }));
        fetches.reset();
    }
}

}  // namespace
}  // namespace tarnel::minecraft
