/*
 * Runs a service in process, publishes invalidation events on its app and reads what the websocket
 * streams at `/invalidations` deliver. An event goes to the streams subscribed at that moment, so
 * each test connects and waits for the receiver count before it publishes. The same count shows
 * when a stream has ended, whether by the client closing or by lagging behind. The last test
 * builds the app without a service, on a channel whose receiver is gone, and reads the log files
 * instead.
 */
#include "tarnel_app/api/rpc/invalidations.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "tarnel_app/tests/support/InProcessService.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/log/LogSetup.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "testkit/ScopedEnv.hpp"

namespace tarnel::api {
namespace {

using namespace std::chrono_literals;

using testing::InProcessService;

TEST(Invalidations, EveryConnectedStreamReceivesEachEvent) {
    InProcessService svc;
    svc.app->invalidate({"getGroups", "instance.getGroups"});  // nobody listens yet: dropped
    auto a = svc.connect("/invalidations");
    auto b = svc.connect("/invalidations");
    // Connecting alone does not prove that the server side has subscribed. An event published
    // before the count reaches 2 could miss one of the streams.
    ASSERT_TRUE(svc.wait_for_receivers(2));
    // The event holds two names and the wire carries the second as `key`. Without arguments `args`
    // is written as null, not left out.
    svc.app->invalidate({"getSettings", "settings.getSettings"});
    svc.app->invalidate({"getInstanceDetails", "instance.getInstanceDetails"}, Json(42));
    for (auto* ws : {&a, &b}) {
        EXPECT_EQ(ws->read(), R"({"key":"settings.getSettings","args":null})");
        EXPECT_EQ(ws->read(), R"({"key":"instance.getInstanceDetails","args":42})");
        // Two reads took the two events, so silence here shows that nothing is sent twice and that
        // the early `getGroups` event is not replayed to late subscribers.
        EXPECT_EQ(ws->read(200ms), std::nullopt);
    }
    // Text sent by the UI has no effect.
    a.send_text("hello");
    svc.app->invalidate({"getTasks", "vtask.getTasks"});
    EXPECT_EQ(a.read(), R"({"key":"vtask.getTasks","args":null})");
}

TEST(Invalidations, ClosedClientEndsItsStream) {
    InProcessService svc;
    {
        auto a = svc.connect("/invalidations");
        ASSERT_TRUE(svc.wait_for_receivers(1));
        a.close();
    }
    // The count is polled because the server notices the close some time after the client has sent
    // it.
    ASSERT_TRUE(svc.wait_for_receivers(0));
}

TEST(Invalidations, LaggingStreamIsEnded) {
    InProcessService svc;
    auto a = svc.connect("/invalidations");
    ASSERT_TRUE(svc.wait_for_receivers(1));
    // The client reads nothing while far more than the channel holds is published.
    for (int i = 0; i < 200000 && svc.app->invalidation_channel.receiver_count() == 1; ++i)
        svc.app->invalidate({"getTasks", "vtask.getTasks"}, Json(std::string(512, 'x')));
    // The loop stops as soon as the count leaves 1, or after 200000 events of over 512 bytes
    // (about 100 MB), so a stream that does not end fails here instead of looping forever.
    ASSERT_TRUE(svc.wait_for_receivers(0));
}

// Without a connected stream an event has nobody to reach: that is normal and
// logged at debug level, not as an error.
TEST(Invalidations, UnheardEventIsNoError) {
    testing::TempDir dir;
    // Set before the logger starts, which is given this variable's name. The expected line is at
    // debug level, so the filter has to let that level through.
    const testkit::ScopedEnv log_filter("TARNEL_TEST_LOG", "trace");
    auto guard = log::setup_logger(dir.path(), "TARNEL_TEST_LOG");
    ASSERT_TRUE(guard.ok());
    // The receiver is moved into a block of its own and destroyed there, which leaves the sender
    // with a channel that has no receivers.
    auto [tx, rx] = rt::Broadcast<InvalidationEvent>::channel(16);
    { auto gone = std::move(rx); }
    AppInner app(std::move(tx), net::HttpClient(), nullptr);
    app.invalidate({"getSettings", "settings.getSettings"});
    // The log files are read next, so pending lines have to be written out first.
    log::flush_logs();
    // Colour codes may stand between the level and the target. With them removed, the expected
    // text can be found as one unbroken string.
    const std::string logs = std::regex_replace(testing::read_logs(dir.path()), std::regex("\x1b\\[[0-9;]*m"), "");
    EXPECT_NE(logs.find("DEBUG tarnel_app::managers::app: Error sending invalidation request: channel closed"),
              std::string::npos)
        << logs;
    // The search is case-sensitive: the word `Error` inside the expected debug message does not
    // match.
    EXPECT_EQ(logs.find("ERROR"), std::string::npos) << logs;
}

}  // namespace
}  // namespace tarnel::api
