/*
 * Installs the logger for the object's lifetime: the constructor makes a folder, sets the level
 * variable and keeps the guard, and the destructor gives these up in the order guard, variable,
 * folder. Reads flush the logs first, so lines logged just before are found.
 */
#pragma once
// The real logger, everything at trace, writing into a temporary folder for
// one test; `text` reads back what it wrote.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tarnel_core/log/LogSetup.hpp"

namespace tarnel::minecraft_meta::test {

class InstallLog {
public:
    InstallLog() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarnel-installlog-XXXXXX").string();
        // mkdtemp replaces the X's inside the buffer it is given, so the template has to be a
        // writable string.
        dir_ = ::mkdtemp(tmpl.data());
        ::setenv(kVar, "trace", 1);
        ::testing::internal::CaptureStdout();
        auto guard = log::setup_logger(dir_, kVar);
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(guard.ok());
        if (guard.ok()) guard_ = std::move(guard).value();
    }
    ~InstallLog() {
        guard_.release();
        ::unsetenv(kVar);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string text() const {
        EXPECT_TRUE(log::flush_logs());
        std::string out;
        // Directory order is unspecified: with several log files, rely on line order within one
        // file, not across them.
        for (const auto& e : std::filesystem::directory_iterator(dir_ / "__vxl_logs__")) {
            std::ifstream in(e.path(), std::ios::binary);
            out.append(std::istreambuf_iterator<char>(in), {});
        }
        return out;
    }
    bool has(std::string_view needle) const { return text().find(needle) != std::string::npos; }

private:
    static constexpr const char* kVar = "TARNEL_LOG_INSTALL_TEST";
    std::filesystem::path dir_;
    log::LogGuard guard_;
};

}  // namespace tarnel::minecraft_meta::test
