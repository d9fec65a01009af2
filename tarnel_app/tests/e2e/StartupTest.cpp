#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <regex>

#include <sqlite3.h>

#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_repos/Seeding.hpp"
#include "testkit/Eventually.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::testing {
namespace {

using testkit::FakeHttpServer;
using testkit::FakeResponse;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(Startup, PrintsReadyLineWithPortAndToken) {
    TempDir dir;
    FakeHttpServer product;
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string(), "--base_api", product.base_url()}});
    auto ready = svc.wait_for_line([](const std::string& l) { return l.starts_with("_STATUS_:READY|"); }, 1s);
    ASSERT_TRUE(ready);
    EXPECT_TRUE(std::regex_match(*ready, std::regex(R"(_STATUS_:READY\|[0-9]+\|[0-9a-f]{64})"))) << *ready;
    const std::string& token = svc.token();
    EXPECT_EQ(token[12], '4');
    EXPECT_EQ(token[44], '4');
    EXPECT_NE(std::string("89ab").find(token[16]), std::string::npos);
    EXPECT_NE(std::string("89ab").find(token[48]), std::string::npos);
    EXPECT_GE(svc.port(), 1025);

    // The consent checksum was asked for with the service's user agent.
    auto requests = product.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].path, "/v1/latest_consent_checksum");
    EXPECT_EQ(requests[0].header("user-agent"), "VXL Tarnel PROD 2.0.40");

    auto health = svc.request("GET", "/health", {}, {}, false);
    EXPECT_EQ(health.status, 200u);

    // The log file exists, carries the start-up timings and never the token;
    // the ready line reaches it through the logger's own thread.
    std::string logs;
    testkit::eventually([&] {
        logs = read_logs(dir.path());
        return logs.find("|<token redacted>") != std::string::npos;
    }, 5s, 20ms);
    EXPECT_NE(logs.find("[startup-timing] AppInner::new completed in "), std::string::npos);
    EXPECT_NE(logs.find("|<token redacted>"), std::string::npos);
    EXPECT_EQ(logs.find(token), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir.path() / "__vxl_logs__"));
    // Lines logged while the database is opened carry its span, across the awaits.
    logs = std::regex_replace(logs, std::regex("\x1b\\[[0-9;]*m"), "");  // styling of the file's lines
    EXPECT_TRUE(std::regex_search(logs, std::regex("Ensuring system java profiles are in db\n    at [^\n]+\n"
                                                   "    in tarnel_app::managers::app::load_and_migrate with runtime_path: ")))
        << logs.substr(0, 4000);
}

// A stop while the UI holds its streams open ends them as cancelled work, not
// as failures: nothing is printed on standard error.
TEST(Startup, AStopWithOpenStreamsEndsThemQuietly) {
    TempDir dir;
    FakeHttpServer product;
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string(), "--base_api", product.base_url()}});
    auto invalidations = svc.websocket("/invalidations");
    auto rpc = svc.websocket("/rspc/ws");
    rpc.send_text(R"({"id":1,"method":"query","params":{"path":"vtask.getTasks"}})");
    ASSERT_TRUE(rpc.read(10s));
    ASSERT_EQ(::kill(svc.pid(), SIGTERM), 0);
    EXPECT_EQ(svc.wait_exit(60s), std::optional<int>(0));
    EXPECT_EQ(svc.stderr_text().find("failed"), std::string::npos) << svc.stderr_text();
    EXPECT_FALSE(invalidations.read(5s)) << "the stream ends with the service";
}

TEST(Startup, ReachesReadyWhenTheProductServiceRefusesOrHangs) {
    for (const bool hangs : {false, true}) {
        SCOPED_TRACE(hangs ? "hangs" : "refuses");
        TempDir dir;
        FakeHttpServer product;
        if (hangs) product.route_prefix("*", "/", FakeResponse::text("")).fault(testkit::FakeFault::Hang);
        else product.refuse_connections();
        // The helper gives up when no readiness line comes: an unbounded wait on the
        // consent checksum would hold start-up for as long as the product service hangs.
        std::optional<ServiceProcess> svc;
        ASSERT_NO_THROW(svc.emplace(dir.path(), ServiceProcess::Options{
                                                    .args = {"--runtime_path", dir.path().string(), "--base_api",
                                                             product.base_url()}}));
        // The consent request was made, and left unanswered, before readiness.
        if (hangs) { EXPECT_EQ(product.requests_to("/v1/latest_consent_checksum").size(), 1u); }
        EXPECT_EQ(svc->request("GET", "/health", {}, {}, false).status, 200u);
    }
}

// The checksum fetched at start-up decides whether an earlier acceptance of the
// terms stands, and is what a new acceptance records. A product service that
// accepts the connection and never answers holds start-up for a bounded wait
// only, and leaves the checksum absent (the acceptance stands).
TEST(Startup, ConsentChecksumDecidesAnEarlierAcceptanceWithinABoundedWait) {
    const std::string path = "/v1/latest_consent_checksum";
    FakeHttpServer product;
    const auto start = [&](const fs::path& runtime) {
        return std::make_unique<ServiceProcess>(
            runtime, ServiceProcess::Options{.args = {"--runtime_path", runtime.string(), "--base_api", product.base_url()}});
    };
    const auto consent_columns = [](const fs::path& runtime) {
        sqlite3* db = nullptr;
        std::string out = "?";
        if (sqlite3_open((runtime / "vxl_conf.db").c_str(), &db) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            const char* sql =
                "SELECT termsAndPrivacyAccepted, ifnull(termsAndPrivacyAcceptedChecksum, 'NULL') FROM AppConfiguration";
            if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                out = std::to_string(sqlite3_column_int(st, 0)) + " " +
                      reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    };

    // One runtime whose terms were accepted under "sha-1", copied for each case.
    TempDir dir;
    const fs::path made = dir.path() / "made";
    product.route("GET", path, FakeResponse::text("sha-1"));
    {
        auto svc = start(made);
        auto r = svc->request("POST", "/rspc/settings.setSettings", {{"content-type", "application/json"}},
                              R"({"termsAndPrivacyAccepted":{"Set":true}})");
        ASSERT_EQ(r.status, 200u) << r.body;
    }
    ASSERT_EQ(consent_columns(made), "1 sha-1");

    struct Case {
        const char* name;
        FakeResponse answer;
        std::chrono::milliseconds delay;
        testkit::FakeFault fault;
        std::string columns;  // accepted, checksum after start-up
    } cases[] = {
        {"the same checksum", FakeResponse::text("sha-1"), 0ms, testkit::FakeFault::None, "1 sha-1"},
        {"a new checksum", FakeResponse::text("sha-2"), 0ms, testkit::FakeFault::None, "0 NULL"},
        {"a new checksum, answered late", FakeResponse::text("sha-2"), 400ms, testkit::FakeFault::None, "0 NULL"},
        {"no checksum", FakeResponse::with_status(404), 0ms, testkit::FakeFault::None, "1 sha-1"},
        {"never answers", FakeResponse::text("sha-2"), 0ms, testkit::FakeFault::Hang, "1 sha-1"},
    };
    std::optional<std::chrono::steady_clock::duration> answered;  // start-up time with an answer
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path runtime = dir.path() / "case";
        fs::remove_all(runtime);
        fs::copy(made, runtime, fs::copy_options::recursive);
        product.route("GET", path, c.answer).delay(c.delay).fault(c.fault);
        const auto t0 = std::chrono::steady_clock::now();
        auto svc = start(runtime);
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(consent_columns(runtime), c.columns);
        if (c.fault == testkit::FakeFault::None && c.delay == 0ms && !answered) answered = took;
        if (c.fault == testkit::FakeFault::Hang) {
            ASSERT_TRUE(answered);
            // Far below the request's own time-outs; generous for a loaded machine.
            EXPECT_LT(took, *answered + 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        }
        if (c.columns == "0 NULL") {
            // A new acceptance records the checksum fetched at this start.
            auto r = svc->request("POST", "/rspc/settings.setSettings", {{"content-type", "application/json"}},
                                  R"({"termsAndPrivacyAccepted":{"Set":true}})");
            ASSERT_EQ(r.status, 200u) << r.body;
            EXPECT_EQ(consent_columns(runtime), "1 sha-2");
        }
    }
}

TEST(Startup, FatalArgumentsEndWithStatus101) {
    TempDir dir;
    std::ofstream(dir.path() / "afile") << "x";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "Runtime path not found"},
        {{"--runtime_path"}, "Runtime path not found"},
        {{"--runtime_path=" + dir.path().string()}, "Runtime path not found"},
        {{"--runtime_path", (dir.path() / "afile").string()}, "Failed to create data directory: "},
        {{"--runtime_path", ""}, "Failed to canonicalize runtime path "},
        {{"--runtime_path", dir.path().string() + "/\xff"}, "invalid UTF-8"},
        {{"\xfe", "--runtime_path", dir.path().string()}, "invalid UTF-8"},
        {{"--runtime_path", dir.path().string(), "--base_api", "not a url", "\xfe"}, "Failed to parse Vexlar API base URL"},
    };
    for (const auto& c : cases) {
        ServiceProcess svc(dir.path(), {.args = c.args.empty() ? std::vector<std::string>{"--nothing"} : c.args,
                                        .wait_ready = false});
        EXPECT_EQ(svc.wait_exit(20s), 101);
        const auto err = svc.wait_for_stderr(c.message, 5s);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST(Startup, MalformedSettingStopsTheStartWithItsName) {
    TempDir dir;
    FakeHttpServer product;
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string(), "--base_api", product.base_url()},
                                    .env = {{"TARNEL_MOJANG_API_BASE", "api.mojang.com"}},
                                    .wait_ready = false});
    EXPECT_EQ(svc.wait_exit(20s), 101);
    const std::string message =
        "Invalid configuration: TARNEL_MOJANG_API_BASE=\"api.mojang.com\" is not an http or https address\n";
    const auto err = svc.wait_for_stderr(message, 5s);
    EXPECT_NE(err.find(message), std::string::npos) << err;
}

TEST(Startup, DatabaseIsMigratedAndAnnounced) {
    TempDir dir;
    FakeHttpServer product;
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string(), "--base_api", product.base_url()}});
    auto lines = svc.lines();
    auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    EXPECT_LT(at("_STATUS_:LoadAndMigrate"), at("_STATUS_:READY|" + std::to_string(svc.port()) + "|" + svc.token()));
    EXPECT_TRUE(fs::exists(dir.path() / "vxl_conf.db"));
    EXPECT_EQ(fs::status(dir.path() / "vxl_conf.db").permissions() & fs::perms::others_read, fs::perms::none);
}

TEST(Startup, NewerDatabaseExitsWithStatus2AndIsLeftIntact) {
    TempDir dir;
    FakeHttpServer product;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "vxl_conf.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE keep(x); PRAGMA user_version = 999;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    auto before = fs::file_size(dir.path() / "vxl_conf.db");
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string(), "--base_api", product.base_url()},
                                    .wait_ready = false});
    EXPECT_EQ(svc.wait_exit(30s), 2);
    auto lines = svc.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "_STATUS_:BACKWARDS_MIGRATION"), lines.end());
    for (const auto& l : lines) EXPECT_FALSE(l.starts_with("_STATUS_:READY")) << l;
    EXPECT_EQ(fs::file_size(dir.path() / "vxl_conf.db"), before);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with("vxl_conf.db.damaged-")) << "a newer file is no damage";
}

// A fatal start-up line says why: the OS error and SQLite's message under the
// outermost text, and never a whole migration script.
TEST(Startup, FatalErrorsShowTheirCause) {
    auto set_version = [](const fs::path& db, int version) {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(h, ("PRAGMA user_version = " + std::to_string(version)).c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(h);
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::function<std::vector<std::string>(const fs::path&)> expected;  // parts of standard error, in order
    } cases[] = {
        // (A file in place of the log folder is set aside by the start: LinkedFoldersE2ETest.cpp; a
        // directory in place of the database is set aside too: DamagedDatabaseE2ETest.cpp.)
        // Version 24 of an empty file: migration 25 alters a table that is not there.
        {"migration fails", [&](const fs::path& r) { set_version(r / "vxl_conf.db", 24); },
         [](const fs::path&) -> std::vector<std::string> {
             return {"Database migration failed: Migration 25 failed: no such table: Server\n"};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FakeHttpServer product;
        c.make(dir.path());
        ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string(), "--base_api", product.base_url()},
                                        .wait_ready = false});
        EXPECT_EQ(svc.wait_exit(30s), 101);
        const auto expected = c.expected(dir.path());
        const auto err = svc.wait_for_stderr(expected.back(), 5s);
        std::size_t at = 0;
        for (const auto& part : expected) {
            at = err.find(part, at);
            ASSERT_NE(at, std::string::npos) << part << "\nin: " << err;
        }
        EXPECT_EQ(err.find("ALTER TABLE"), std::string::npos) << err;
    }
}

TEST(Startup, FirstRuntimePathWinsAndIsCreated) {
    TempDir dir;
    FakeHttpServer product;
    fs::path first = dir.path() / "a" / "b";
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", first.string(), "--runtime_path",
                                             (dir.path() / "c").string(), "--base_api", product.base_url()}});
    EXPECT_TRUE(fs::is_directory(first / "__vxl_logs__"));
    // Atomic writes (a launched instance's instance.json, for one) stage their files there.
    EXPECT_TRUE(fs::is_directory(first / "temp"));
    EXPECT_FALSE(fs::exists(dir.path() / "c"));
}

TEST(Startup, TempDirectoryIsEmptiedAndOldLogsTrimmed) {
    TempDir dir;
    FakeHttpServer product;
    fs::create_directories(dir.path() / "temp" / "sub");
    std::ofstream(dir.path() / "temp" / "sub" / "f") << "x";
    std::ofstream(dir.path() / "temp" / "g") << "x";
    fs::create_directories(dir.path() / "__vxl_logs__");
    auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 12; ++i) {
        auto p = dir.path() / "__vxl_logs__" / ("old-" + std::to_string(i) + ".log");
        std::ofstream(p) << i;
        fs::last_write_time(p, now - std::chrono::hours(100 - i));
    }
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string(), "--base_api", product.base_url()}});
    EXPECT_TRUE(fs::is_directory(dir.path() / "temp"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "temp"));
    size_t logs = 0;
    for (const auto& e : fs::directory_iterator(dir.path() / "__vxl_logs__")) {
        ++logs;
        EXPECT_NE(e.path().filename(), "old-0.log");
        EXPECT_NE(e.path().filename(), "old-1.log");
    }
    EXPECT_EQ(logs, 11u);
}

// The runtime's own files and rows can be damaged (by hand, by another
// program, by a disk): none of them stops the service. A damaged cache is no
// cache; a settings field stored with the wrong type reads as its default.
TEST(Startup, DamagedRuntimeFilesAndSettingsReadAsAbsentOrDefault) {
    using Json = nlohmann::json;
    FakeHttpServer product;
    const auto start = [&](const fs::path& runtime) {
        return std::make_unique<ServiceProcess>(
            runtime, ServiceProcess::Options{.args = {"--runtime_path", runtime.string(), "--base_api", product.base_url()}});
    };
    // One runtime made by the service, copied for each case.
    TempDir dir;
    const fs::path made = dir.path() / "made";
    start(made).reset();
    const Json default_xmx = repos::default_xmx_mib(repos::total_physical_memory());

    struct Case {
        const char* name;
        std::string probes;  // the stored Java probes, when not empty
        std::string sql;     // run on the database, when not empty
        Json settings;       // members of the settings read back
    } cases[] = {
        {"probes: the format as a text", R"({"format":"1","probes":{}})", "", Json::object()},
        {"probes: the format null", R"({"format":null})", "", Json::object()},
        {"probes: entries of the wrong shape", R"({"format":1,"probes":{"/usr/bin/java":{"dev":"x"},"/opt/java":[]}})", "",
         Json::object()},
        {"probes: not an object", R"([1,2])", "", Json::object()},
        {"xmx a text", "", "UPDATE AppConfiguration SET xmx = 'abc'", {{"xmx", default_xmx}}},
        {"xmx beyond 32 bits", "", "UPDATE AppConfiguration SET xmx = 99999999999", {{"xmx", default_xmx}}},
        {"xms a real", "", "UPDATE AppConfiguration SET xms = 1.5", {{"xms", 1024}}},
        {"theme bytes", "", "UPDATE AppConfiguration SET theme = X'00ff'", {{"theme", "main"}}},
        {"a flag a text", "", "UPDATE AppConfiguration SET reducedMotion = 'yes'", {{"reducedMotion", false}}},
        {"release channel bytes", "", "UPDATE AppConfiguration SET releaseChannel = X'01'", {{"releaseChannel", "stable"}}},
        {"several at once, the rest kept", "",
         "UPDATE AppConfiguration SET language = 'german', concurrentDownloads = 'many'",
         {{"language", "german"}, {"concurrentDownloads", 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path runtime = dir.path() / "case";
        fs::remove_all(runtime);
        fs::copy(made, runtime, fs::copy_options::recursive);
        if (!c.probes.empty()) {
            fs::create_directories(runtime / "java_check");
            std::ofstream(runtime / "java_check" / "probes.json", std::ios::trunc) << c.probes;
        }
        if (!c.sql.empty()) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open((runtime / "vxl_conf.db").c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, c.sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            sqlite3_close(db);
        }
        std::unique_ptr<ServiceProcess> svc;
        try {
            svc = start(runtime);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        const auto answer = svc->request("GET", "/rspc/settings.getSettings");
        ASSERT_EQ(answer.status, 200u);
        const Json result = Json::parse(answer.body)["result"];
        ASSERT_EQ(result["type"], "response") << result.dump();
        for (const auto& [key, value] : c.settings.items()) EXPECT_EQ(result["data"][key], value) << key;
    }
}

}  // namespace
}  // namespace tarnel::testing
