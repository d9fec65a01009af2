// The start-up background tasks of the real binary: their standard-output lines,
// log lines and requests, on a fresh database and on changed settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <sqlite3.h>

#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testkit::FakeHttpServer;
using testkit::FakeResponse;

// Waits until the log files hold `text`.
bool log_contains(const fs::path& runtime, const std::string& text, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_logs(runtime).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

std::ptrdiff_t index_of(const ServiceProcess& svc, const std::string& line) {
    auto lines = svc.lines();
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : it - lines.begin();
}

ServiceProcess::Options options(const fs::path& runtime, const FakeHttpServer& product) {
    return {.args = {"--runtime_path", runtime.string(), "--base_api", product.base_url()}};
}

TEST(BackgroundTasks, LinesOnAFreshDatabase) {
    TempDir dir;
    FakeHttpServer product;
    product.route("GET", "/v1/announcement", FakeResponse::with_status(503));
    ServiceProcess svc(dir.path(), options(dir.path(), product));

    auto line = [&](const std::string& exact) {
        return svc.wait_for_line([&](const std::string& l) { return l == exact; }, 10s).has_value();
    };
    EXPECT_TRUE(line("_STATUS_:LaunchBackgroundTasks"));
    EXPECT_TRUE(line("_SHOW_APP_CLOSE_WARNING_:true"));
    EXPECT_TRUE(line("_POTATO_PC_MODE_:false"));
    EXPECT_TRUE(line("_DRPC_:INIT"));
    EXPECT_TRUE(line("_VXL_ACCOUNT_EMAIL_:"));
    EXPECT_LT(index_of(svc, "_SHOW_APP_CLOSE_WARNING_:true"), index_of(svc, "_POTATO_PC_MODE_:false"));

    // The announcement is asked for with the service's user agent.
    ASSERT_TRUE(product.wait_for_requests(2, 10s));
    auto announcement = product.requests_to("/v1/announcement");
    ASSERT_EQ(announcement.size(), 1u);
    EXPECT_EQ(announcement[0].method, "GET");
    EXPECT_EQ(announcement[0].header("user-agent"), "VXL Tarnel PROD 2.0.40");

    for (const char* timing : {"[startup-timing] instance_manager.launch_background_tasks (scan_instances) completed in ",
                               "[startup-timing] server_manager.launch_background_tasks completed in ",
                               "[startup-timing] meta_cache_manager.launch_background_tasks completed in ",
                               "[startup-timing] all background tasks ready, emitting LaunchBackgroundTasks status (took "})
        EXPECT_TRUE(log_contains(dir.path(), timing)) << timing;
    EXPECT_TRUE(log_contains(dir.path(), "_SHOW_APP_CLOSE_WARNING_:true"));
    EXPECT_EQ(read_logs(dir.path()).find("Error getting VXL account"), std::string::npos);
    EXPECT_EQ(svc.count_lines("_VXL_ACCOUNT_EMAIL_:"), 1u);
    EXPECT_EQ(svc.count_lines("_STATUS_:LaunchBackgroundTasks"), 1u);
}

TEST(BackgroundTasks, ChangedSettingsAndAMissingLinkedAccount) {
    TempDir dir;
    FakeHttpServer product;
    {
        ServiceProcess first(dir.path(), options(dir.path(), product));
        ASSERT_TRUE(first.wait_for_line([](const std::string& l) { return l == "_DRPC_:INIT"; }, 10s));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "vxl_conf.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           R"(UPDATE "AppConfiguration" SET "discordIntegration" = 0, "showAppCloseWarning" = 0,
                              "reducedMotion" = 1, "vxlAccountUuid" = 'f3c0a1d2-0000-4000-8000-000000000000')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    ServiceProcess svc(dir.path(), options(dir.path(), product));
    EXPECT_TRUE(svc.wait_for_line([](const std::string& l) { return l == "_SHOW_APP_CLOSE_WARNING_:false"; }, 10s));
    EXPECT_TRUE(svc.wait_for_line([](const std::string& l) { return l == "_POTATO_PC_MODE_:true"; }, 10s));
    EXPECT_TRUE(svc.wait_for_line([](const std::string& l) { return l == "_VXL_ACCOUNT_EMAIL_:"; }, 10s));
    EXPECT_TRUE(svc.wait_for_line([](const std::string& l) { return l == "_STATUS_:LaunchBackgroundTasks"; }, 10s));
    EXPECT_TRUE(log_contains(dir.path(), "Error getting VXL account: attempted to get a vxl account that does not exist"));
    // Presence integration is off: no presence line at all.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(svc.count_lines("_DRPC_"), 0u);
}

TEST(BackgroundTasks, SilentProductServiceDoesNotHoldStartUp) {
    TempDir dir;
    FakeHttpServer product;
    product.route_prefix("*", "/", FakeResponse::text("")).fault(testkit::FakeFault::Hang);
    ServiceProcess svc(dir.path(), options(dir.path(), product));
    EXPECT_TRUE(svc.wait_for_line([](const std::string& l) { return l == "_STATUS_:LaunchBackgroundTasks"; }, 10s));
    EXPECT_TRUE(svc.wait_for_line([](const std::string& l) { return l == "_VXL_ACCOUNT_EMAIL_:"; }, 10s));
    EXPECT_EQ(svc.request("GET", "/health", {}, {}, false).status, 200u);
}

}  // namespace
}  // namespace tarnel::testing
