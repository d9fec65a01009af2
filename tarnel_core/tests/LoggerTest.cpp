/*
 * Sets up the real logger in a temporary directory, logs through the macros, spans and spdlog, and
 * reads the resulting file back. The logger, the environment variable and the current span outlive
 * a single call, so the fixture holds the LogGuard and undoes the setup after each test. Reading
 * always goes through a flush first. Failed setups and logging with no logger installed are
 * covered too.
 */
#include "tarnel_core/log/Logger.hpp"

#include <regex>
#include <thread>
#include <vector>

#include <stdlib.h>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "LogTempDir.hpp"
#include "LogTestUtil.hpp"
#include "tarnel_core/log/LogSetup.hpp"

namespace tarnel::log {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::strip_ansi;
using testing::TempDir;

constexpr const char* kVar = "TARNEL_LOG_UNDER_TEST";

// A runtime directory with the logger set up in it.
class LoggerFixture : public ::testing::Test {
protected:
    // The installed logger is shared by the whole process, so it has to go before the next test;
    // NothingHappensWithoutSetup asserts that none is left.
    void TearDown() override {
        guard_.release();
        ::unsetenv(kVar);
    }

    // Sets up with the variable unset (nullptr) or set to `env`; returns stdout.
    std::string setup(const char* env) {
        if (env)
            ::setenv(kVar, env, 1);
        else
            ::unsetenv(kVar);
        ::testing::internal::CaptureStdout();
        // The variable is put in place first because setup_logger looks it up by the name passed
        // here.
        auto r = setup_logger(tmp_.path(), kVar);
        // Capturing ends before the result is checked, so stdout is restored even when setup
        // failed.
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display_chain());
        if (r.ok()) guard_ = std::move(r).value();
        return out;
    }

    fs::path log_dir() const { return tmp_.path() / "__vxl_logs__"; }

    // The text of the newest log file, without colour sequences.
    std::string log_text() {
        // The lines logged so far must have reached the file before it is read, or a test could
        // miss some of them.
        EXPECT_TRUE(flush_logs());
        fs::path newest;
        for (const auto& e : fs::directory_iterator(log_dir()))
            if (newest.empty() || fs::last_write_time(e.path()) > fs::last_write_time(newest)) newest = e.path();
        return newest.empty() ? std::string() : strip_ansi(read_file(newest));
    }

    TempDir tmp_;
    // Being declared after tmp_, the guard is destroyed before it, so the directory is still there
    // while the guard is cleaned up.
    LogGuard guard_;
};

TEST_F(LoggerFixture, BuiltInListAndStartupLines) {
    // Twelve old files: ten remain, plus this run's file.
    fs::create_directories(log_dir());
    // Two days back keeps these files older than the one this run creates, which log_text relies
    // on to pick the newest.
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(48);
    for (int i = 0; i < 12; ++i) {
        std::string name = "2020-01-01_00-00-";
        name.append(std::to_string(10 + i)).append(".log");
        testing::touch(log_dir() / name, base + std::chrono::minutes(i));
    }

    const std::string out = setup(nullptr);
    EXPECT_EQ(out, "Logs path: " + log_dir().string() +
                       "\nloaded default logger directives, to override, set `" + kVar + "` env var\n" + kVar +
                       "=\"" + generate_logs_filters() + "\"\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(log_dir()), fs::directory_iterator()), 11);

    // The built-in list decides these six: debug passes for the application but trace doesn't,
    // curl::pool starts at warn, sqlite::pool goes down to trace, and tarnel_rt_path falls under
    // the general debug.
    TLOG_DEBUG("tarnel_app::managers::app", "debug line {}", 1);
    TLOG_TRACE("tarnel_app::managers::app", "trace line");
    TLOG_INFO("curl::pool", "noisy info");
    TLOG_WARN("curl::pool", "pool warning");
    TLOG_TRACE("sqlite::pool", "pool trace");
    TLOG_DEBUG("tarnel_rt_path", "other module debug");

    const std::string text = log_text();
    EXPECT_NE(text.find("DEBUG tarnel_app::managers::app: debug line 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" WARN curl::pool: pool warning\n"), std::string::npos);
    EXPECT_NE(text.find("TRACE sqlite::pool: pool trace\n"), std::string::npos);
    EXPECT_NE(text.find("DEBUG tarnel_rt_path: other module debug\n"), std::string::npos);
    EXPECT_EQ(text.find("trace line"), std::string::npos);
    EXPECT_EQ(text.find("noisy info"), std::string::npos);
    // The startup event is logged at trace, as the next test shows, which the built-in list
    // doesn't let through for its target.
    EXPECT_EQ(text.find("Logger initialized"), std::string::npos);
}

TEST_F(LoggerFixture, EventLayoutInTheFile) {
    const std::string out = setup("trace");
    EXPECT_EQ(out, "Logs path: " + log_dir().string() + "\nloaded logger directives from `" + kVar + "` env\n");

    int line = 0;
    {
        Span span("tarnel_app::api", "api::vtask.getTasks", {{"instance", 3}});
        auto g = span.enter();
        // The expected location is the line right after this one, so nothing may be put between
        // this assignment and the macro.
        line = __LINE__ + 1;
        TLOG_EVENT_ERROR("tarnel_app::api", {msg("Task {} failed", 5), {"error", "disk full"}});
    }
    // The span's guard ended with the block above, so this event must have no "in" line.
    TLOG_INFO("tarnel_app::api", "outside");

    const std::string text = log_text();
    const std::string ts = R"(  \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )";
    // The match covers the whole file, so one extra event or blank line fails it. Each timestamp
    // pattern ends in one blank; the second one before INFO is that level's padding.
    const std::regex expected(ts + R"(TRACE tarnel_app::logger: Logger initialized\n    at tarnel_core/log/LogSetup\.cpp:\d+\n\n)" +
                              ts + R"(ERROR tarnel_app::api: Task 5 failed, error: "disk full"\n)" +
                              "    at tarnel_core/tests/LoggerTest\\.cpp:" + std::to_string(line) + "\n" +
                              R"(    in tarnel_app::api::api::vtask\.getTasks with instance: 3\n\n)" + ts +
                              R"( INFO tarnel_app::api: outside\n    at tarnel_core/tests/LoggerTest\.cpp:\d+\n\n)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LoggerFixture, EmptyVariableLetsNothingThrough) {
    // Set but empty isn't the same as unset: the built-in list isn't used and nothing passes, yet
    // the log file is still created.
    setup("");
    TLOG_ERROR("tarnel_app", "dropped");
    EXPECT_EQ(log_text(), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(log_dir()), fs::directory_iterator()), 1);
}

TEST_F(LoggerFixture, InvalidVariableFailsBeforeTheFileExists) {
    ::setenv(kVar, "tarnel_app=loud", 1);
    ::testing::internal::CaptureStdout();
    // The fixture's setup expects success, so the failing call is made directly and guard_ stays
    // empty.
    auto r = setup_logger(tmp_.path(), kVar);
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().display().starts_with("logger directives are invalid: ")) << r.error().display();
    // The log directory already exists at this point, since is_empty would throw for a missing
    // one; only the file must not have been created.
    EXPECT_TRUE(fs::is_empty(log_dir()));
    EXPECT_FALSE(logger_installed());
}

TEST_F(LoggerFixture, UncreatableDirectoryFails) {
    testing::touch(tmp_.path() / "file", fs::file_time_type::clock::now());
    ::testing::internal::CaptureStdout();
    // A regular file stands where the runtime directory should be, so no log directory can be made
    // beneath it.
    auto r = setup_logger(tmp_.path() / "file", kVar);
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(r.ok());
    // The system's reason is looked for in the whole chain, not just in the outermost message.
    EXPECT_NE(r.error().display_chain().find("Not a directory"), std::string::npos) << r.error().display_chain();
}

TEST_F(LoggerFixture, NestedSpansInnermostFirstAndGuardsRestore) {
    setup("debug");
    Span outer("tarnel_app::api", "outer");
    {
        auto g1 = outer.enter();
        Span inner("tarnel_app::managers::vtask", "inner", {{"id", "a"}});
        {
            auto g2 = inner.enter();
            TLOG_INFO("tarnel_app", "deep");
            // Comparing the data pointers shows that the current span is the very same one, not
            // merely one with equal contents.
            EXPECT_EQ(Span::current().data(), inner.data());
        }
        EXPECT_EQ(Span::current().data(), outer.data());
        Span filtered("tarnel_app", "hidden", {}, Level::Trace);  // below the filter: empty
        EXPECT_TRUE(filtered.is_none());
        // Entering an empty span must leave the current one in place; otherwise events inside a
        // filtered span would lose their outer context.
        auto g3 = filtered.enter();
        EXPECT_EQ(Span::current().data(), outer.data());
    }
    EXPECT_TRUE(Span::current().is_none());
    const std::string text = log_text();
    EXPECT_NE(text.find("deep\n    at tarnel_core/tests/LoggerTest.cpp:"), std::string::npos) << text;
    EXPECT_NE(text.find("    in tarnel_app::managers::vtask::inner with id: \"a\"\n"
                        "    in tarnel_app::api::outer\n\n"),
              std::string::npos)
        << text;
}

TEST_F(LoggerFixture, ThreadsLogWholeEvents) {
    setup("info");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) TLOG_INFO("tarnel_app::x", "thread {} event {}", t, i);
        });
    for (auto& th : threads) th.join();
    const std::string text = log_text();
    // An event torn apart by another thread's output wouldn't fit this pattern, so the count would
    // fall below 4 times 500. The single \d is enough while thread numbers stay below ten.
    const std::regex event(R"(  \S+  INFO tarnel_app::x: thread \d event \d+\n    at \S+\n\n)");
    const auto count = std::distance(std::sregex_iterator(text.begin(), text.end(), event), std::sregex_iterator());
    EXPECT_EQ(count, 2000);
}

// All three calls go through this one macro, and therefore through the same cached decision.
void probe(int run) { TLOG_DEBUG("tarnel_app::probe", "probe {}", run); }

// A call site's cached decision follows a re-installed filter.
TEST_F(LoggerFixture, CallSiteFollowsNewFilter) {
    setup("info");
    probe(1);
    EXPECT_EQ(log_text().find("probe"), std::string::npos);
    guard_.release();
    probe(2);  // no logger: nothing, and no stale "enabled"
    setup("tarnel_app::probe=debug");
    probe(3);
    const std::string text = log_text();
    EXPECT_EQ(text.find("probe 1"), std::string::npos);
    EXPECT_EQ(text.find("probe 2"), std::string::npos);
    EXPECT_NE(text.find("DEBUG tarnel_app::probe: probe 3"), std::string::npos) << text;
}

TEST_F(LoggerFixture, SpdlogRecordsAreRouted) {
    setup("warn");
    spdlog::warn("from spdlog {}", 7);
    spdlog::info("filtered");
    const std::string text = log_text();
    // Records from spdlog carry no target of their own here and appear under "spdlog", subject to
    // the same level filter.
    EXPECT_NE(text.find(" WARN spdlog: from spdlog 7\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("filtered"), std::string::npos);
}

TEST(Logger, NothingHappensWithoutSetup) {
    ASSERT_FALSE(logger_installed());
    TLOG_ERROR("tarnel_app", "nowhere {}", 1);
    EXPECT_TRUE(Span("tarnel_app", "s").is_none());
    // Flushing without a logger counts as success, so callers needn't check whether one is
    // installed.
    EXPECT_TRUE(flush_logs());
}

}  // namespace
}  // namespace tarnel::log
