// The start-up scan with real probes of fake `java` scripts: each binary is
// probed once however many paths lead to it, several at a time, and a stored
// result is reused while the binary is the same file.
#include "tarnel_app/managers/java/StoredProbeChecker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/java/RealJavaChecker.hpp"
#include "tarnel_app/managers/java/ScanAndSync.hpp"
#include "tarnel_app/tests/support/JavaTestSupport.hpp"
#include "tarnel_scheduler/JoinHandle.hpp"
#include "testkit/RecordDamage.hpp"

namespace tarnel::java {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fake runtime that appends a line to `runs` each time it is started.
fs::path write_counting_java(const fs::path& path, const fs::path& runs, const std::string& version,
                             const std::string& extra = "") {
    return test::write_script(path, "echo run >> '" + runs.string() + "'\n" + extra +
                                        "printf 'os.arch=amd64\\njava.version=" + version +
                                        "\\njava.vendor=Fake\\n'\n");
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t runs_of(const fs::path& runs) {
    const std::string t = read_text(runs);
    return static_cast<size_t>(std::count(t.begin(), t.end(), '\n'));
}

struct StoredProbes : ::testing::Test {
    test::DbFixture f;
    fs::path root = fs::canonical(f.dir.path());
    test::FakeDiscovery discovery;
    std::shared_ptr<const RealJavaChecker> real =
        std::make_shared<const RealJavaChecker>(RealJavaChecker::for_runtime(root, ChildLimits{.time = 20s}));
    fs::path file = real->probe_dir() / kStoredProbesFileName;

    // One start: the local pass through a checker loaded from the file, which is then saved.
    Result<void> start() {
        const StoredProbeChecker stored(real, file);
        auto scanned = f.await(scan_and_sync_local(f.db, discovery, stored));
        if (!scanned.ok()) return scanned;
        return stored.save();
    }
};

TEST_F(StoredProbes, ABinaryIsProbedOnceAndAgainOnlyWhenItChanged) {
    const fs::path runs = root / "runs";
    const fs::path java = write_counting_java(root / "jdk/bin/java", runs, "17.0.2");
    fs::create_directories(root / "links/bin");
    fs::create_symlink(java, root / "links/bin/java");
    // Two paths of one binary: probed once, recorded under the resolved path.
    discovery.system = {java, root / "links/bin/java"};
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(runs_of(runs), 1u);
    ASSERT_TRUE(f.row(java.string()));
    EXPECT_FALSE(f.row((root / "links/bin/java").string()));
    EXPECT_TRUE(fs::is_regular_file(file));

    // A later start with the binary unchanged reuses the stored result.
    f.exec("UPDATE Java SET isValid = false");
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(runs_of(runs), 1u);
    EXPECT_TRUE(f.row(java.string())->is_valid);

    // Rewritten: probed again and the row brought up to date.
    write_counting_java(java, runs, "21.0.1");
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(runs_of(runs), 2u);
    EXPECT_EQ(f.row(java.string())->full_version, "21.0.1");
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(runs_of(runs), 2u);

    // Only its modification time changed: probed again.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, java.c_str(), times, 0), 0);
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(runs_of(runs), 3u);

    // No longer executable (its mode, not its contents, changed): the stored
    // result is not reused, the probe fails and the unused row goes.
    ASSERT_EQ(::chmod(java.c_str(), 0644), 0);
    ASSERT_TRUE(start().ok());
    EXPECT_FALSE(f.row(java.string()));
    ASSERT_EQ(::chmod(java.c_str(), 0755), 0);
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(runs_of(runs), 4u);
    EXPECT_TRUE(f.row(java.string()));
}

TEST_F(StoredProbes, TheFileKeepsOnlyTheBinariesOfTheLastStartAndAnUnreadableOneIsIgnored) {
    const fs::path runs = root / "runs";
    const fs::path a = write_counting_java(root / "a/bin/java", runs, "17.0.2");
    const fs::path b = write_counting_java(root / "b/bin/java", runs, "21.0.1");
    discovery.system = {a, b};
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(runs_of(runs), 2u);
    discovery.system = {a};
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(runs_of(runs), 2u);
    const std::string kept = read_text(file);
    EXPECT_NE(kept.find(a.string()), std::string::npos);
    EXPECT_EQ(kept.find(b.string()), std::string::npos);
    // b comes back: it is probed again.
    discovery.system = {a, b};
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(runs_of(runs), 3u);

    // A damaged file is no file; a damaged entry costs only its own binary a probe.
    // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
    const std::string b_entry = "\"" + b.string() + "\":";
#pragma GCC diagnostic pop
    struct Case {
        const char* name;
        std::function<std::string(const std::string& saved)> damage;
        size_t probes;
    } cases[] = {
        {"not JSON", [](const std::string&) { return "not json"; }, 2},
        {"another format", [](const std::string&) { return R"({"format": 99, "probes": {}})"; }, 2},
        {"the format as a text", [](const std::string&) { return R"({"format": "1", "probes": {}})"; }, 2},
        {"the format null", [](const std::string&) { return R"({"format": null})"; }, 2},
        {"no format", [](const std::string&) { return R"({"probes": {}})"; }, 2},
        {"probes not an object", [](const std::string&) { return R"({"format": 1, "probes": []})"; }, 2},
        {"not an object", [](const std::string&) { return "[1]"; }, 2},
        {"one entry of the wrong shape",
         [&](const std::string& saved) {
             std::string damaged = saved;
             damaged.insert(damaged.find(b_entry) + b_entry.size(), R"({"dev": "x"}, "unused":)");
             return damaged;
         },
         1},
        {"one entry naming an unknown architecture",
         [&](const std::string& saved) {
             std::string damaged = saved;
             const auto arch = damaged.find("\"arch\":\"", damaged.find(b_entry));
             // GCC 12 misjudges the size of a literal inserted into a string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
             damaged.insert(arch + 8, "z");
#pragma GCC diagnostic pop
             return damaged;
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = c.damage(read_text(file));
        std::ofstream(file, std::ios::trunc) << damaged;
        const size_t before = runs_of(runs);
        ASSERT_TRUE(start().ok());
        EXPECT_EQ(runs_of(runs), before + c.probes) << damaged;
        EXPECT_TRUE(f.row(a.string())->is_valid);
        EXPECT_TRUE(f.row(b.string())->is_valid);
    }
}

// The file through each damage of the one list: it is no cache (both binaries
// are probed, never waiting on a pipe nor following a link), and it is written
// anew, so that the next start probes nothing; only a directory in its place
// cannot be replaced, and the start still ends.
TEST_F(StoredProbes, EachDamageOfTheFileIsNoCacheAndIsWrittenAnew) {
    const fs::path runs = root / "runs";
    const fs::path a = write_counting_java(root / "a/bin/java", runs, "17.0.2");
    const fs::path b = write_counting_java(root / "b/bin/java", runs, "21.0.1");
    discovery.system = {a, b};
    ASSERT_TRUE(start().ok());
    const testkit::RecordSample sample{read_text(file),
                                       R"({"format":1,"probes":{")" + a.string() + R"(":{"dev":"x"},")" + b.string() +
                                           R"(":[],"/x":{"version":17}}})",
                                       16u << 20};
    struct Outcome {
        bool saved;             // the file is written anew
        std::size_t next_runs;  // probes of the start after
    };
    const std::map<testkit::Damage, Outcome> expected = {
        {testkit::Damage::Truncated, {true, 0}}, {testkit::Damage::Empty, {true, 0}},
        {testkit::Damage::Binary, {true, 0}},    {testkit::Damage::WrongTypes, {true, 0}},
        {testkit::Damage::Huge, {true, 0}},      {testkit::Damage::Link, {true, 0}},
        {testkit::Damage::Directory, {false, 2}}, {testkit::Damage::Fifo, {true, 0}},
    };
    for (testkit::Damage damage : testkit::kDamages) {
        SCOPED_TRACE(testkit::name(damage));
        auto it = expected.find(damage);
        ASSERT_NE(it, expected.end()) << "no outcome stated";
        testkit::put_damaged(file, damage, sample);
        std::size_t before = runs_of(runs);
        EXPECT_EQ(start().ok(), it->second.saved);
        EXPECT_EQ(runs_of(runs), before + 2);
        EXPECT_TRUE(f.row(a.string())->is_valid);
        EXPECT_TRUE(f.row(b.string())->is_valid);
        before = runs_of(runs);
        EXPECT_EQ(start().ok(), it->second.saved);
        EXPECT_EQ(runs_of(runs), before + it->second.next_runs);
        fs::remove_all(file);
    }
}

TEST_F(StoredProbes, ProbesOfSeveralBinariesOverlap) {
    // Each runtime notes its start, waits, then notes its end: with the probes
    // run together, a second one starts before the first has ended.
    const fs::path log = root / "log";
    for (const char* name : {"a", "b", "c"})
        test::write_script(root / name / "bin/java",
                           std::string("echo start >> '") + log.string() + "'\nsleep 0.5\necho end >> '" +
                               log.string() + "'\nprintf 'os.arch=amd64\\njava.version=17\\njava.vendor=Fake\\n'\n");
    discovery.system = {root / "a/bin/java", root / "b/bin/java", root / "c/bin/java"};
    ASSERT_TRUE(f.await(scan_and_sync_local(f.db, discovery, *real)).ok());
    const std::string order = read_text(log);
    EXPECT_EQ(order.rfind("start\nstart\n", 0), 0u) << order;
    EXPECT_EQ(f.rows().size(), 3u);
}

// The start-up probes ahead beside its own work and may end before the probes
// do: they keep the discovery and the checker they were given.
TEST_F(StoredProbes, ProbingAheadKeepsWhatItUsesWhenItsCallerDropsIt) {
    const fs::path log = root / "log";
    test::write_script(root / "a/bin/java", "echo start >> '" + log.string() + "'\nsleep 0.3\necho end >> '" +
                                                log.string() + "'\nprintf 'os.arch=amd64\\njava.version=17\\njava.vendor=Fake\\n'\n");
    auto ahead = std::make_shared<test::FakeDiscovery>();
    ahead->system = {root / "a/bin/java"};
    f.await([](std::shared_ptr<test::FakeDiscovery> discovery, std::shared_ptr<const StoredProbeChecker> checker)
                -> rt::Task<void> {
        rt::JoinHandle<void> probing(probe_local_ahead(discovery, checker), "probe ahead");
        discovery.reset();
        checker.reset();
        co_await probing.join();
    }(std::move(ahead), std::make_shared<const StoredProbeChecker>(real, file)));
    EXPECT_EQ(read_text(log), "start\nend\n");
}

}  // namespace
}  // namespace tarnel::java
