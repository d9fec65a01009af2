// The Java scan as part of the real service's start-up.
#include <gtest/gtest.h>

#include <fstream>

#include "tarnel_app/tests/support/JavaTestSupport.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::java {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(JavaStartup, TheScanRecordsRuntimesFromTheExtraJavaLocation) {
    // Where the probe class goes, a directory left behind must not stop the scan.
    for (const bool class_path_is_a_directory : {false, true}) {
        SCOPED_TRACE(class_path_is_a_directory ? "class path is a directory" : "fresh runtime");
        test::DbFixture f;  // the database exists already; the service migrates nothing
        if (class_path_is_a_directory) fs::create_directories(f.dir.path() / "java_check" / "JavaCheck.class" / "x");
        testing::TempDir jdk;
        const fs::path home = fs::canonical(jdk.path());
        test::write_fake_java(home / "bin/java", "21.0.3", "amd64", "Fake Vendor");
        testkit::FakeHttpServer product;
        {
            testing::ServiceProcess svc(
                f.dir.path(), {.args = {"--runtime_path", f.dir.path().string(), "--base_api", product.base_url()},
                               .env = {{"VXL_JAVA_PATH", home.string()}}});
            ASSERT_EQ(svc.request("GET", "/health", {}, {}, false).status, 200u);
        }
        auto row = f.row((home / "bin/java").string());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->type, "local");
        EXPECT_EQ(row->full_version, "21.0.3");
        EXPECT_EQ(row->vendor, "Fake Vendor");
        EXPECT_TRUE(row->is_valid);
        EXPECT_EQ(f.java_of("__vxl_system_java_profile__delta"), row->id);
        EXPECT_NE(testing::read_logs(f.dir.path()).find("[startup-timing] JavaManager::scan_and_sync completed in "),
                  std::string::npos);
        EXPECT_TRUE(fs::is_regular_file(f.dir.path() / "java_check" / "JavaCheck.class"));
    }
}

TEST(JavaStartup, AFailingScanEndsStartUp) {
    test::DbFixture f;
    testing::TempDir jdk;
    const fs::path home = fs::canonical(jdk.path());
    test::write_fake_java(home / "bin/java");
    f.add_java((home / "bin/java").string(), "17", "not-a-kind");
    testkit::FakeHttpServer product;
    testing::ServiceProcess svc(
        f.dir.path(), {.args = {"--runtime_path", f.dir.path().string(), "--base_api", product.base_url()},
                       .env = {{"VXL_JAVA_PATH", home.string()}},
                       .wait_ready = false});
    EXPECT_EQ(svc.wait_exit(60s), 101);
    const auto err = svc.wait_for_stderr("Failed to scan and sync java system profiles: ", 5s);
    EXPECT_NE(err.find("Failed to scan and sync java system profiles: "), std::string::npos) << err;
    for (const auto& line : svc.lines()) EXPECT_FALSE(line.starts_with("_STATUS_:READY")) << line;
}

}  // namespace
}  // namespace tarnel::java
