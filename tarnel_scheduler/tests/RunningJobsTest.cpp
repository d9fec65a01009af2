#include "tarnel_scheduler/RunningJobs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "tarnel_scheduler/Notify.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

namespace tarnel::rt {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// The stop cancels every job's token and waits for the jobs that honour it;
// a job that ignores it is named when the wait gives up.
TEST(RunningJobs, TheStopCancelsEveryJobAndWaitsForItsEnd) {
    Runtime runtime(2);
    RunningJobs jobs;
    runtime.block_on([&]() -> Task<void> {
        auto honouring = [](RunningJobs::Ticket job) -> Task<void> {
            co_await job.token().cancelled();
            co_await sleep(20ms);  // its clean-up
        };
        TaskGroup group;
        group.spawn(honouring(jobs.begin("an export")));
        group.spawn(honouring(jobs.begin("an import")));
        std::optional<RunningJobs::Ticket> stubborn(jobs.begin("a share"));
        EXPECT_EQ(jobs.running(), (Names{"an export", "an import", "a share"}));
        EXPECT_FALSE(co_await jobs.wait_ended(20ms)) << "nothing asked them to end";

        jobs.stop();
        EXPECT_TRUE(jobs.stopping());
        EXPECT_FALSE(co_await jobs.wait_ended(300ms));
        EXPECT_EQ(jobs.running(), (Names{"a share"})) << "the jobs that honour the stop ended";
        EXPECT_TRUE(stubborn->token().is_cancelled());
        stubborn.reset();
        EXPECT_TRUE(co_await jobs.wait_ended(1s));
        co_await group.wait();
    }());
}

// A spawned job holds its ticket from the spawn to its task's end, whether
// the task owns the ticket or not, and its task sees the stop through it.
TEST(RunningJobs, ASpawnedJobIsRunningUntilItsTaskEnds) {
    Runtime runtime(2);
    RunningJobs jobs;
    runtime.block_on([&]() -> Task<void> {
        Notify release_held;
        bool owned_saw_stop = false;
        auto held = [](Notify& release) -> Task<void> { co_await release.notified(); };
        jobs.spawn("a deletion", held(release_held));
        jobs.spawn("an export", [&](RunningJobs::Ticket job) -> Task<void> {
            return [](RunningJobs::Ticket job, bool& saw) -> Task<void> {
                co_await job.token().cancelled();
                saw = true;
            }(std::move(job), owned_saw_stop);
        });
        EXPECT_EQ(jobs.running(), (Names{"a deletion", "an export"})) << "taken at the spawn, before either runs";

        jobs.stop();
        EXPECT_FALSE(co_await jobs.wait_ended(300ms));
        EXPECT_TRUE(owned_saw_stop);
        EXPECT_EQ(jobs.running(), (Names{"a deletion"})) << "the task that owned its ticket ended with it";
        release_held.notify_one();
        EXPECT_TRUE(co_await jobs.wait_ended(5s)) << "the held ticket goes when its task ends";
    }());
}

TEST(RunningJobs, AJobBegunAfterTheStopComesCancelledAndAnEndedOneIsNotAwaited) {
    Runtime runtime(1);
    RunningJobs jobs;
    auto game = jobs.begin("a preparation");
    game.end();  // its game runs on, past the stop
    EXPECT_TRUE(jobs.running().empty());
    auto moved = std::move(game);
    jobs.stop();
    auto late = jobs.begin("an install");
    EXPECT_TRUE(late.token().is_cancelled());
    EXPECT_EQ(jobs.running(), (Names{"an install"}));
    auto taken = std::move(late);
    EXPECT_EQ(jobs.running(), (Names{"an install"})) << "a moved ticket is still the one job";
    { auto gone = std::move(taken); }
    bool ended = false;
    runtime.block_on([&]() -> Task<void> { ended = co_await jobs.wait_ended(0ms); }());
    EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace tarnel::rt
