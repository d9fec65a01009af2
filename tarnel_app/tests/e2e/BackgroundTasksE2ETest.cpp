// The start-up background tasks of the real binary: their standard-output lines,
// log lines and requests, on a fresh database and on changed settings.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include <sqlite3.h>

#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/Json.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testkit::FakeHttpServer;
using testkit::FakeResponse;

// The error-level lines of the log files.
std::vector<std::string> error_lines(const std::string& logs) {
    static const std::regex styling("\x1b\\[[0-9;]*m");
    static const std::regex error_line(R"(^\s*\S+Z ERROR .*)");
    std::vector<std::string> out;
    std::istringstream in(std::regex_replace(logs, styling, ""));
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, error_line)) out.push_back(line);
    return out;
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
    // Services this build does not have yet (metrics, say) are no errors on a normal start.
    EXPECT_EQ(error_lines(read_logs(dir.path())), std::vector<std::string>{});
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

// A linked account that is stored but has no token for the product account
// service and no Microsoft id token to get one: the line is empty and the log
// says why.
TEST(BackgroundTasks, LinkedAccountWithoutAnAccountServiceToken) {
    TempDir dir;
    FakeHttpServer product;
    {
        ServiceProcess first(dir.path(), options(dir.path(), product));
        ASSERT_TRUE(first.wait_for_line([](const std::string& l) { return l == "_VXL_ACCOUNT_EMAIL_:"; }, 10s));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "vxl_conf.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           R"(INSERT INTO "Account" ("uuid", "username", "lastUsed") VALUES ('f3c0a1d2-0000-4000-8000-000000000000', 'a', 0);
                              UPDATE "AppConfiguration" SET "vxlAccountUuid" = 'f3c0a1d2-0000-4000-8000-000000000000')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    ServiceProcess svc(dir.path(), options(dir.path(), product));
    EXPECT_TRUE(svc.wait_for_line([](const std::string& l) { return l == "_VXL_ACCOUNT_EMAIL_:"; }, 10s));
    EXPECT_TRUE(svc.wait_for_line([](const std::string& l) { return l == "_STATUS_:LaunchBackgroundTasks"; }, 10s));
    EXPECT_EQ(svc.count_lines("_VXL_ACCOUNT_EMAIL_:"), 1u);
    EXPECT_TRUE(log_contains(dir.path(), "Error getting VXL account: No MS id_token available for account "
                                         "f3c0a1d2-0000-4000-8000-000000000000, cannot exchange VXL token"));
}

// Folders whose instance.json is no readable file are logged and listed as
// invalid (each gets its row); none holds the scan, which goes on to the others,
// and the background launch ends as usual.
TEST(BackgroundTasks, OddInstanceFoldersAreListedAsInvalid) {
    TempDir dir;
    const fs::path instances = dir.path() / "instances";
    auto write_instance = [&](const std::string& shortpath) {
        domain::info::Instance cfg;
        cfg.name = shortpath;
        put_file(instances / shortpath / "instance.json", *instance::schema::make_instance_config(cfg));
    };
    write_instance("first");
    fs::create_directories(instances / "json-is-a-directory" / "instance.json");
    fs::create_directories(instances / "json-is-a-pipe");
    ASSERT_EQ(::mkfifo((instances / "json-is-a-pipe" / "instance.json").c_str(), 0600), 0);
    fs::create_directories(instances / "json-is-a-link-to-a-directory");
    fs::create_directory_symlink(instances / "json-is-a-directory", instances / "json-is-a-link-to-a-directory" / "instance.json");
    // A regular file whose read fails, for any user.
    fs::create_directories(instances / "json-cannot-be-read");
    fs::create_symlink("/proc/self/mem", instances / "json-cannot-be-read" / "instance.json");
    write_instance("last");

    FakeHttpServer product;
    ServiceProcess svc(dir.path(), options(dir.path(), product));
    ASSERT_TRUE(svc.wait_for_line([](const std::string& l) { return l == "_STATUS_:LaunchBackgroundTasks"; }, 30s))
        << svc.stderr_text();

    // Every folder was registered and got its row.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "vxl_conf.db").c_str(), &db), SQLITE_OK);
    std::vector<std::string> rows;
    sqlite3_exec(
        db, "SELECT shortpath FROM Instance ORDER BY shortpath",
        [](void* out, int, char** values, char**) {
            static_cast<std::vector<std::string>*>(out)->emplace_back(values[0]);
            return 0;
        },
        &rows, nullptr);
    sqlite3_close(db);
    const std::vector<std::string> odd = {"json-cannot-be-read", "json-is-a-directory", "json-is-a-link-to-a-directory",
                                          "json-is-a-pipe"};
    std::vector<std::string> all = {"first"};
    all.insert(all.end(), odd.begin(), odd.end());
    all.push_back("last");
    EXPECT_EQ(rows, all);

    for (const auto& folder : odd)
        EXPECT_TRUE(log_contains(dir.path(), "Instance folder " + folder + " has no readable instance.json: ")) << folder;
    const auto listed = nlohmann::json::parse(svc.request("GET", "/rspc/instance.getAllInstances").body)["result"]["data"];
    ASSERT_EQ(listed.size(), all.size()) << listed.dump();
    for (const auto& i : listed) {
        const bool readable = i["name"] == "first" || i["name"] == "last";
        EXPECT_EQ(i["status"]["status"], readable ? "valid" : "invalid") << i.dump();
    }
}

// The metadata cache's passes over the instances at start-up (the local scan and
// both platforms) end their visual tasks: none is left failed, none logs an error.
TEST(BackgroundTasks, CachingPassesEndTheirTasks) {
    TempDir dir;
    for (const char* shortpath : {"first", "second"}) {
        domain::info::Instance cfg;
        cfg.name = shortpath;
        put_file(dir.path() / "instances" / shortpath / "instance.json", *instance::schema::make_instance_config(cfg));
    }
    FakeHttpServer product;
    FakeHttpServer platforms("127.0.0.2");
    auto opts = options(dir.path(), product);
    opts.env = {{"TARNEL_CURSEFORGE_API_BASE", platforms.url("/v1/")},
                {"TARNEL_MODRINTH_API_BASE", platforms.url("/v2/")},
                {"TARNEL_CURSEFORGE_API_KEY", "e2e-key"}};
    ServiceProcess svc(dir.path(), opts);

    const auto passes_ended = [&] {
        const std::string logs = read_logs(dir.path());
        const auto count = [&](std::string_view text) {
            std::size_t n = 0;
            for (auto at = logs.find(text); at != std::string::npos; at = logs.find(text, at + 1)) ++n;
            return n;
        };
        return count("Completed local mod caching for instance") >= 2 &&
               count("Completed curseforge mod caching for instance") >= 2 &&
               count("Completed modrinth mod caching for instance") >= 2;
    };
    testkit::eventually([&] { return passes_ended(); }, 20s, 50ms);
    ASSERT_TRUE(passes_ended()) << read_logs(dir.path());

    // The passes' tasks completed: shown finished for a moment, then gone.
    std::string tasks;
    testkit::eventually([&] {
        const auto listed = svc.request("GET", "/rspc/vtask.getTasks");
        EXPECT_EQ(listed.status, 200u);
        tasks = listed.body;
        return tasks.find(R"("data":[])") != std::string::npos;
    }, 10s, 100ms);
    EXPECT_NE(tasks.find(R"("data":[])"), std::string::npos) << tasks;
    std::vector<std::string> task_errors;
    for (const auto& line : error_lines(read_logs(dir.path())))
        if (line.find("managers::vtask") != std::string::npos || line.find("metadata") != std::string::npos)
            task_errors.push_back(line);
    EXPECT_EQ(task_errors, std::vector<std::string>{});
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
