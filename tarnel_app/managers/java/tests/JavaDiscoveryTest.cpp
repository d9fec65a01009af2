#include "tarnel_app/managers/java/discovery/RealDiscovery.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tarnel_app/tests/support/JavaTestSupport.hpp"

namespace tarnel::java {
namespace {

namespace fs = std::filesystem;
using test::write_fake_java;

std::vector<std::string> texts(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.string());
    return out;
}

SystemLocations nowhere(const fs::path& root) {
    SystemLocations w;
    w.bundles = root / "no-bundles";
    w.system_bundles = root / "no-system-bundles";
    return w;
}

TEST(JavaDiscovery, FinishSortsDropsAdjacentDuplicatesResolvesAndKeepsWhatExists) {
    testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    write_fake_java(root / "B/java");
    write_fake_java(root / "a/java");
    write_fake_java(root / "jdk/bin/java");
    fs::create_directory_symlink(root / "jdk", root / "link1");
    fs::create_directory_symlink(root / "jdk", root / "link2");

    auto out = finish_candidates({
        root / "B/java",
        root / "a/java",
        fs::path(root.string() + "//a/java"),  // same components as the one before it after sorting
        root / "missing/java",
        root / "link2/bin/java",
        root / "link1/bin/java",
    });
    // Lower-cased order (a < b < link1 < link2); both links resolve to one file and both stay.
    EXPECT_EQ(texts(out), (std::vector<std::string>{(root / "a/java").string(), (root / "B/java").string(),
                                                    (root / "jdk/bin/java").string(),
                                                    (root / "jdk/bin/java").string()}));

    // Texts equal but for letter case keep their gathering order.
    write_fake_java(root / "X/java");
    write_fake_java(root / "x/java");
    EXPECT_EQ(texts(finish_candidates({root / "x/java", root / "X/java"})),
              (std::vector<std::string>{(root / "x/java").string(), (root / "X/java").string()}));
    EXPECT_EQ(texts(finish_candidates({root / "X/java", root / "x/java"})),
              (std::vector<std::string>{(root / "X/java").string(), (root / "x/java").string()}));
}

TEST(JavaDiscovery, SystemSearchCoversFixedDirsBundlesPathAndExtraLocation) {
    testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    SystemLocations w = nowhere(root);
    w.fixed_dirs = {root / "usr/bin", root / "absent"};
    write_fake_java(root / "usr/bin/java");
    w.bundles = root / "JavaVirtualMachines";
    write_fake_java(root / "JavaVirtualMachines/zulu-17.jdk/Contents/Home/bin/java");
    write_fake_java(root / "JavaVirtualMachines/old.jdk/Contents/Home/jre/bin/java");
    test::write_script(root / "JavaVirtualMachines/file.jdk", "");
    w.system_bundles = root / "SystemJVMs";
    write_fake_java(root / "SystemJVMs/apple.jdk/Contents/Commands/java");
    write_fake_java(root / "opt/jdk/bin/java");
    write_fake_java(root / "opt/jdk/java");
    // The fixed directory again, and a link to the bundle: same file, other text.
    fs::create_directory_symlink(root / "JavaVirtualMachines/zulu-17.jdk/Contents/Home/bin", root / "zulu-bin");
    w.path_var = (root / "usr/bin").string() + ":" + (root / "zulu-bin").string();
    w.java_path_var = (root / "opt/jdk").string();

    auto out = texts(find_java_paths_in(w));
    const std::vector<std::string> expected = {
        (root / "JavaVirtualMachines/old.jdk/Contents/Home/jre/bin/java").string(),
        (root / "JavaVirtualMachines/zulu-17.jdk/Contents/Home/bin/java").string(),
        (root / "opt/jdk/bin/java").string(),
        (root / "opt/jdk/java").string(),
        (root / "SystemJVMs/apple.jdk/Contents/Commands/java").string(),
        (root / "usr/bin/java").string(),
        (root / "JavaVirtualMachines/zulu-17.jdk/Contents/Home/bin/java").string(),  // via zulu-bin
    };
    EXPECT_EQ(out, expected);
}

TEST(JavaDiscovery, EmptyAndRelativeSearchPathEntriesAreSkipped) {
    testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    // A `java` in the working directory must not become a candidate.
    write_fake_java(root / "java");
    write_fake_java(root / "bin/java");
    write_fake_java(root / "sub/java");
    const fs::path old_cwd = fs::current_path();
    fs::current_path(root);
    SystemLocations w = nowhere(root);
    w.path_var = "::.:sub:bin";
    w.java_path_var = "";
    auto out = find_java_paths_in(w);
    fs::current_path(old_cwd);
    EXPECT_TRUE(out.empty()) << texts(out).front();
}

TEST(JavaDiscovery, ManagedLayout) {
    testing::TempDir dir;
    const fs::path managed = fs::canonical(dir.path()) / "managed_javas";
    EXPECT_TRUE(find_managed_java_paths_in(managed).empty());  // missing
    fs::create_directories(managed);
    EXPECT_TRUE(find_managed_java_paths_in(managed).empty());  // empty

    write_fake_java(managed / "pkg/jdk-17/Contents/Home/bin/java");
    write_fake_java(managed / "pkg/top/zulu-17.jdk/Contents/Home/bin/java");
    write_fake_java(managed / "pkg/Contents/Home/bin/java");  // too shallow
    write_fake_java(managed / "pkg/bin/java");                 // not the layout
    write_fake_java(managed / "other/a/b/c/Contents/Home/bin/java");  // too deep
    test::write_script(managed / "loose-file", "");
    auto out = texts(find_managed_java_paths_in(managed));
    EXPECT_EQ(out, (std::vector<std::string>{(managed / "pkg/jdk-17/Contents/Home/bin/java").string(),
                                             (managed / "pkg/top/zulu-17.jdk/Contents/Home/bin/java").string()}));
}

TEST(JavaDiscovery, PackageWithAnUnreadableDirectoryContributesNothing) {
    if (::geteuid() == 0) GTEST_SKIP() << "directory permissions do not bind the superuser";
    testing::TempDir dir;
    const fs::path managed = fs::canonical(dir.path()) / "managed_javas";
    write_fake_java(managed / "pkg/jdk-17/Contents/Home/bin/java");
    fs::create_directories(managed / "pkg/locked");
    fs::permissions(managed / "pkg/locked", fs::perms::none);
    write_fake_java(managed / "ok/jdk-21/Contents/Home/bin/java");
    auto out = texts(find_managed_java_paths_in(managed));
    fs::permissions(managed / "pkg/locked", fs::perms::owner_all);
    EXPECT_EQ(out, (std::vector<std::string>{(managed / "ok/jdk-21/Contents/Home/bin/java").string()}));
}

TEST(JavaDiscovery, RealDiscoveryLooksUnderTheRuntimeRoot) {
    testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    write_fake_java(root / "managed_javas/p/jdk/Contents/Home/java");
    test::Awaiter await;
    RealDiscovery discovery{rt_path::RuntimePath(root)};
    EXPECT_EQ(texts(await(discovery.find_managed_java_paths())),
              (std::vector<std::string>{(root / "managed_javas/p/jdk/Contents/Home/java").string()}));
    ::setenv("VXL_JAVA_PATH", (root / "managed_javas/p/jdk/Contents/Home").string().c_str(), 1);
    auto system = texts(await(discovery.find_java_paths()));
    ::unsetenv("VXL_JAVA_PATH");
    EXPECT_NE(std::find(system.begin(), system.end(), (root / "managed_javas/p/jdk/Contents/Home/java").string()),
              system.end());
}

}  // namespace
}  // namespace tarnel::java
