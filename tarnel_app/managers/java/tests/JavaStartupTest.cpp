// The Java scan as part of the real service's start-up.
#include <gtest/gtest.h>

#include <fstream>

#include "tarnel_app/tests/support/JavaTestSupport.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "testkit/Eventually.hpp"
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

// A row of unknown kind never stops a start: the start-up repair takes it for a
// Java the user added, once, and the scan probes it from its binary.
TEST(JavaStartup, AJavaRowOfUnknownKindIsProbedAgain) {
    test::DbFixture f;
    testing::TempDir jdk;
    const fs::path home = fs::canonical(jdk.path());
    test::write_fake_java(home / "bin/java", "17.0.6");
    const std::string path = (home / "bin/java").string();
    f.add_java(path, "17", "not-a-kind");
    testkit::FakeHttpServer product;
    for (int start = 0; start < 2; ++start) {
        testing::ServiceProcess svc(
            f.dir.path(), {.args = {"--runtime_path", f.dir.path().string(), "--base_api", product.base_url()},
                           .env = {{"VXL_JAVA_PATH", home.string()}}});
        ASSERT_EQ(svc.request("GET", "/health", {}, {}, false).status, 200u);
        EXPECT_TRUE(testkit::eventually([&] {
            const auto row = f.row(path);
            return row && row->is_valid && row->full_version == "17.0.6";
        }));
    }
    const auto row = f.row(path);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->type, "custom");
    const std::string logs = testing::read_logs(f.dir.path());
    const std::string repaired = "Table `Java`, row id=\"" + row->id + "\": column `type`";
    EXPECT_NE(logs.find(repaired), std::string::npos) << logs.substr(0, 4000);
    EXPECT_EQ(logs.find(repaired), logs.rfind(repaired)) << "repaired twice";
}

}  // namespace
}  // namespace tarnel::java
