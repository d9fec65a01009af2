// The crash reporter belongs to tarnel_core; its tests live here because they
// need the loopback fake collector of the test kit.
#include "tarnel_core/crash/CrashReporter.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "tarnel_core/Json.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::crash {
namespace {

using namespace std::chrono_literals;
using testkit::FakeFault;
using testkit::FakeResponse;

// A root cause with a known type name and text, to be recognised in the reported chain.
struct BrokenPipe final : ErrorValue {
    std::string display() const override { return "pipe broke"; }
    std::string_view type_name() const override { return "BrokenPipe"; }
};

// xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx, lowercase hex.
bool looks_like_uuid_v4(const std::string& id) {
    // The length comes first, so that the fixed indexes below are in range. Index 14 holds the
    // version digit and index 19 the variant digit.
    if (id.size() != 36 || id[14] != '4' || std::string_view("89ab").find(id[19]) == std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = id[i];
        // Dashes must stand at exactly those four places; elsewhere an uppercase digit fails too.
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Follows two events from capture to the collector, and checks that the id returned to the caller
// is the one sent.
TEST(CrashReporter, SendsEventsWithTagsAndTheErrorChain) {
    testkit::FakeHttpServer collector;
    collector.route("POST", "/events", FakeResponse::json("{}"));
    // Declared outside the block because it is compared after the guard has gone.
    std::string error_id;
    {
        auto guard = init(collector.url("/events"), "2.0.40");
        ASSERT_TRUE(guard.active());
        set_tag("vxl_session_id", "run-1");
        error_id = capture_error(Error(BrokenPipe{}).context("Failed to save"));
        capture_message(Level::Warning, "low disk");
    }  // the guard flushes
    // Stops the test here on a wrong count, since both requests are indexed below.
    ASSERT_EQ(collector.request_count(), 2u);
    EXPECT_TRUE(looks_like_uuid_v4(error_id)) << error_id;

    auto first = collector.requests()[0];
    EXPECT_EQ(first.header("Content-Type"), "application/json");
    auto event = nlohmann::json::parse(first.body);
    EXPECT_EQ(event["event_id"], error_id);
    EXPECT_EQ(event["release"], "2.0.40");
    EXPECT_EQ(event["tags"]["vxl_session_id"], "run-1");
    EXPECT_EQ(event["level"], "error");
    EXPECT_EQ(event["message"], "Failed to save");
    // The chain runs from the outside in: the added context supplies the event's message, and the
    // original error sits at index 1.
    ASSERT_EQ(event["chain"].size(), 2u);
    EXPECT_EQ(event["chain"][1]["type"], "BrokenPipe");
    EXPECT_EQ(event["chain"][1]["value"], "pipe broke");
    EXPECT_FALSE(event["timestamp"].get<std::string>().empty());

    auto second = nlohmann::json::parse(collector.requests()[1].body);
    EXPECT_EQ(second["level"], "warning");
    EXPECT_EQ(second["message"], "low disk");
}

// Without an address the guard is inactive, yet captures still return valid, distinct ids, so
// callers can show one either way. A flush with no time to wait succeeds because nothing is
// pending.
TEST(CrashReporter, EmptyAddressSendsNothing) {
    auto guard = init("", "2.0.40");
    EXPECT_FALSE(guard.active());
    auto id = capture_message(Level::Error, "nowhere");
    EXPECT_TRUE(looks_like_uuid_v4(id)) << id;
    EXPECT_NE(capture_message(Level::Error, "again"), id);
    EXPECT_TRUE(flush(0ms));
}

// The collector accepts a request and never answers. Capturing, flushing and dropping the guard
// must each return in bounded time all the same.
TEST(CrashReporter, HungCollectorNeverBlocksTheCaller) {
    testkit::FakeHttpServer collector;
    collector.route("POST", "/events", FakeResponse::json("{}")).fault(FakeFault::Hang);
    const auto started = std::chrono::steady_clock::now();
    {
        Options options;
        options.flush_timeout = 300ms;
        // Far fewer places than the 50 events captured below, so a capture that waited for room
        // would get stuck behind the hung request.
        options.queue_capacity = 3;
        auto guard = init(collector.url("/events"), "2.0.40", options);
        const auto capturing = std::chrono::steady_clock::now();
        for (int i = 0; i < 50; ++i) capture_message(Level::Error, "event " + std::to_string(i));
        EXPECT_LT(std::chrono::steady_clock::now() - capturing, 1s);
        EXPECT_TRUE(collector.wait_for_requests(1, 2s));
        // The wait above makes sure a request is already hanging, so this flush has to run out of
        // time and report it.
        EXPECT_FALSE(flush(50ms));
    }  // bounded by the flush time-out, not by the hung request
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    // Still one after the guard has gone: no further event may be sent while the first request
    // hangs.
    EXPECT_EQ(collector.request_count(), 1u);
}

}  // namespace
}  // namespace tarnel::crash
