// The main of every test executable: Google Test's, with a listener that
// fails each case (and each suite's set-up and tear-down) that leaves state
// behind in the process for the cases after it (see Leftovers.hpp), and,
// when TARNEL_TEST_CASE_TIMEOUT gives seconds, stops the process with the
// name of a case that runs longer.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "testkit/Leftovers.hpp"

namespace {

class LeftoverCheck final : public ::testing::EmptyTestEventListener {
    void OnTestSuiteStart(const ::testing::TestSuite&) override { suite_ = tarnel::testkit::ProcessState::take(); }
    void OnTestStart(const ::testing::TestInfo&) override { test_ = tarnel::testkit::ProcessState::take(); }
    void OnTestEnd(const ::testing::TestInfo&) override { check(test_, "this case"); }
    // What a failed case left is told by the case.
    void OnTestSuiteEnd(const ::testing::TestSuite& suite) override {
        if (suite.failed_test_count() == 0) check(suite_, "the suite " + std::string(suite.name()) + " (its set-up or tear-down)");
        suite_.reset();
    }

    static void check(std::optional<tarnel::testkit::ProcessState>& before, const std::string& who) {
        if (!before) return;
        for (const auto& left : tarnel::testkit::left_since(*before)) ADD_FAILURE() << who << " left behind: " << left;
        before.reset();
    }

    std::optional<tarnel::testkit::ProcessState> suite_;
    std::optional<tarnel::testkit::ProcessState> test_;
};

// Watches the case that runs. The watching thread shares what it watches
// with the listener and never ends (the process does), so the listener may go
// first at the exit.
class CaseTimeLimit final : public ::testing::EmptyTestEventListener {
public:
    explicit CaseTimeLimit(std::chrono::seconds limit) : watched_(std::make_shared<Watched>()) {
        watched_->limit = limit;
        std::thread([watched = watched_] { watch(*watched); }).detach();
    }

private:
    struct Watched {
        std::chrono::seconds limit{};
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<std::string> running;
        std::chrono::steady_clock::time_point until;
    };

    void OnTestStart(const ::testing::TestInfo& test) override {
        const std::lock_guard lock(watched_->mutex);
        watched_->running = std::string(test.test_suite_name()) + "." + test.name();
        watched_->until = std::chrono::steady_clock::now() + watched_->limit;
        watched_->changed.notify_one();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        const std::lock_guard lock(watched_->mutex);
        watched_->running.reset();
        watched_->changed.notify_one();
    }

    static void watch(Watched& w) {
        std::unique_lock lock(w.mutex);
        for (;;) {
            if (!w.running) {
                w.changed.wait(lock);
                continue;
            }
            const auto until = w.until;
            if (w.changed.wait_until(lock, until) == std::cv_status::timeout && w.running && w.until == until) {
                std::fprintf(stderr, "\n%s has run for %lld s, its limit: stopping\n", w.running->c_str(),
                             static_cast<long long>(w.limit.count()));
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    std::shared_ptr<Watched> watched_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // After the printer, so that the printer reports what this one finds (end
    // events reach the listeners last to first).
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    listeners.Append(new LeftoverCheck);
    if (const char* limit = std::getenv("TARNEL_TEST_CASE_TIMEOUT"); limit && std::atoi(limit) > 0)
        listeners.Append(new CaseTimeLimit(std::chrono::seconds(std::atoi(limit))));
    return RUN_ALL_TESTS();
}
