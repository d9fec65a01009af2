#pragma once
// Installs the real logger (everything at trace) into a temporary runtime
// folder for one test and reads back what it wrote.

#include <filesystem>
#include <string>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/log/LogSetup.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::minecraft_test {

class LogCapture {
public:
    LogCapture() {
        ::setenv(kVar, "trace", 1);
        ::testing::internal::CaptureStdout();
        auto guard = log::setup_logger(dir_, kVar);
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(guard.ok());
        if (guard.ok()) guard_ = std::move(guard).value();
    }
    ~LogCapture() {
        guard_.release();
        ::unsetenv(kVar);
    }

    // Everything logged so far.
    std::string text() const {
        EXPECT_TRUE(log::flush_logs());
        return tarnel::testing::read_logs(dir_);
    }
    bool has(std::string_view needle) const { return text().find(needle) != std::string::npos; }

private:
    static constexpr const char* kVar = "TARNEL_LOG_MC_TEST";
    testkit::TempDir folder_{"tarnel-mclog"};
    const std::filesystem::path& dir_ = folder_.path();
    log::LogGuard guard_;
};

}  // namespace tarnel::minecraft_test
