/*
 * Checks how a launch gets its Java: from an override, from the Java assigned to the version's
 * system profile, or by installing a managed one when that is allowed. The fixture puts a test app
 * on a temporary folder and points its managed Java service at a local fake server, whose request
 * count shows whether a download was tried. Tests go through choose(), which runs
 * check_and_install to its end and leaves its traces in the recorded log and the subtasks'
 * progress. Database rows, installed files and log lines last for a whole test, so steps within
 * one test can build on earlier ones.
 */
#include "tarnel_app/managers/launch/JavaForLaunch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/java/managed/ManagedService.hpp"
#include "tarnel_app/managers/java/probe/JavaCheckClass.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_app/tests/support/JavaTestSupport.hpp"
#include "tarnel_app/tests/support/ManagedJavaSupport.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"
#include "tarnel_net/download/DownloadError.hpp"

namespace tarnel::launch {
namespace {

namespace fs = std::filesystem;
namespace dj = domain::java;
using P = java::SystemJavaProfileName;
using domain::Translation;
using domain::TranslationKey;

// The name under which the Gamma system profile is stored. Tests assign a Java to it to prepare a
// launch, and look it up to see what an install recorded.
const std::string kGamma = "__vxl_system_java_profile__gamma";

// Without a component the description has no Java version at all, which is an error of its own. An
// unknown component is accepted here and only refused during the launch. The major version is 17
// whatever the component says.
pelmora::VersionInfo version_info(std::optional<std::string> component) {
    pelmora::VersionInfo v;
    v.id = "1.20.1";
    if (component) v.javaVersion = pelmora::JavaVersion{pelmora::MinecraftJavaProfile::from_text(*component), 17};
    return v;
}

domain::StandardVersion game(std::string release, std::set<domain::ModLoaderType> loaders = {}) {
    domain::StandardVersion v;
    v.release = std::move(release);
    for (auto t : loaders) v.modloaders.insert(domain::ModLoader{t, "1.0"});
    return v;
}

// An empty optional means that the kind of override was chosen but no value was set. That is an
// error at launch, not the same as having no override.
domain::JavaOverride profile_override(std::optional<std::string> name) {
    return domain::JavaOverride{serde::kind<domain::JavaOverrideKind::Profile>, std::move(name)};
}
domain::JavaOverride path_override(std::optional<std::string> path) {
    return domain::JavaOverride{serde::kind<domain::JavaOverrideKind::Path>, std::move(path)};
}

// The launch's subtasks; the two Java ones on a task of their own, so their
// progress can be read back.
struct LaunchSubtasks {
    vtask::VisualTask java_task{Translation::of<TranslationKey::InstanceTaskLaunchDownloadFiles>()};
    vtask::VisualTask rest{Translation::of<TranslationKey::InstanceTaskLaunchDownloadFiles>()};
    TSubtasks subtasks;

    // The subtasks are given by position: the eighth and ninth are the Java download and
    // extraction, and these two hang on java_task. A field added to TSubtasksInner before them
    // shifts the places and the progress would be read from the wrong task.
    LaunchSubtasks() {
        // Gives the task a known progress, the variant alternative that java_progress() reads.
        // With another alternative std::get would throw.
        java_task.edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
        auto t = [this] { return rest.subtask(Translation::of<TranslationKey::InstanceTaskLaunchDownloadFiles>()); };
        subtasks = std::make_shared<TSubtasksInner>(TSubtasksInner{
            t(), t(), t(), t(), t(), t(), t(),
            java_task.subtask(Translation::of<TranslationKey::InstanceTaskLaunchDownloadJava>()),
            java_task.subtask(Translation::of<TranslationKey::InstanceTaskLaunchExtractJava>()), t(), t(), t(),
            std::nullopt, std::nullopt, std::nullopt});
    }
    float java_progress() const {
        return std::get<domain::ProgressKnown>(java_task.make_domain_task(0).progress).value;
    }
};

// Stands in for the launch log and records its two outputs apart: lines shown live and text
// written to the file. The callbacks capture this, so the object has to stay where it was built;
// the mutex member already prevents copying.
struct RecordedLaunchLog {
    // Guards live and file, since the callbacks may run on another thread than the test's. Tests
    // read both only after the launch has returned.
    std::mutex mutex;
    std::vector<std::string> live;
    std::string file;
    bool file_fails = false;
    minecraft::LaunchLog log;

    explicit RecordedLaunchLog(bool with_file = true) {
        log.append_system_message = [this](std::string_view m) {
            std::lock_guard lock(mutex);
            live.emplace_back(m);
        };
        // Without a file the callback stays empty, which is how the code under test sees that
        // there is no log file.
        if (with_file)
            log.write_file = [this](std::string_view text) -> Result<void> {
                // Fails before anything is added, so file holds only text whose write was reported
                // as successful.
                if (file_fails) return Error::msg("disk full");
                std::lock_guard lock(mutex);
                file += text;
                return ok();
            };
    }
};

struct JavaForLaunch : ::testing::Test {
    java::test::DbFixture f;
    // The sender is moved into the app in SetUp, while the receiver stays here and keeps the
    // channel's receiving end open for the test.
    std::pair<InvalidationSender, rt::Broadcast<InvalidationEvent>::Receiver> channel =
        rt::Broadcast<InvalidationEvent>::channel(256);
    AppHandle app;
    java::test::FakeAzul azul;
    fs::path root;
    LaunchSubtasks launch;
    RecordedLaunchLog log;

    void SetUp() override {
        // Resolves symbolic links in the temporary path, because the tests compare paths as
        // strings and a link would make equal places look different.
        root = fs::canonical(f.dir.path());
        app = tarnel::testing::make_test_app(std::move(channel.first), std::make_shared<repos::DbClient>(f.db), root);
        app->java_manager(app)->set_managed_service(
            std::make_shared<java::managed::ManagedService>(azul.server.base_url(), app->web_clients->own().build()));
        const fs::path archive = root / "src-zulu17.zip";
        java::test::write_zip(archive, java::test::fake_runtime("zulu17", "17.0.9"));
        // The checksum is taken from the real archive, so an install passes unless a test changes
        // it. The server is not started here: tests call serve() themselves, after any change to
        // the packages.
        azul.packages.push_back({"u17", "zulu17-linux_x64.zip", {17, 0, 9}, archive, java::test::sha256_of(archive)});
    }

    // Runs one launch's choice of Java and waits for it, so the local version descriptions live as
    // long as the call that uses them. The defaults describe a version that wants the Gamma
    // profile.
    Result<dj::JavaComponent> choose(std::optional<domain::JavaOverride> java_override, bool auto_manage,
                                     const std::string& release = "1.20.1",
                                     std::optional<std::string> component = "java-runtime-gamma") {
        const auto info = version_info(std::move(component));
        const auto version = game(release);
        return f.await(check_and_install(app, info, launch.subtasks, version, &log.log, std::move(java_override),
                                         auto_manage));
    }
    // A fake `java` at root/<name>/bin/java recorded as a local Java; returns its row id.
    std::string local_java(const std::string& name, const std::string& version) {
        // The version goes both into the fake program's output and into the database row, so the
        // record and a real run agree.
        const fs::path path = java::test::write_fake_java(root / name / "bin" / "java", version);
        return f.add_java(path.string(), version);
    }
    fs::path managed_java() const { return root / "managed_javas" / "zulu17" / "bin" / "java"; }
};

// The special profile needs exactly release 1.16.5 and Forge among the loaders, alone or with
// others. "1.16.50" guards against comparing only the start of the release.
TEST(RequiredJavaProfile, Forge1165NeedsTheFixedLegacyProfile) {
    using T = domain::ModLoaderType;
    struct Case {
        const char* release;
        std::set<T> loaders;
        P expected;
    } cases[] = {
        {"1.16.5", {T::Forge}, P::LegacyFixed1},
        {"1.16.5", {T::Fabric, T::Forge}, P::LegacyFixed1},
        {"1.16.5", {T::Fabric}, P::Legacy},
        {"1.16.5", {}, P::Legacy},
        {"1.16.50", {T::Forge}, P::Legacy},
        {"1.20.1", {T::Forge}, P::Legacy},
    };
    for (const auto& c : cases)
        EXPECT_EQ(required_java_profile(P::Legacy, game(c.release, c.loaders)), c.expected) << c.release;
}

TEST_F(JavaForLaunch, InstallsAManagedJavaWhenNoneFitsAndItIsAllowed) {
    azul.serve();
    auto java = choose(std::nullopt, true);
    ASSERT_TRUE(java.ok()) << java.error().display_chain();
    EXPECT_EQ(java->path, managed_java().string());
    EXPECT_EQ(java->type, dj::JavaComponentType::Managed);
    EXPECT_EQ(java->version.major, 17);
    EXPECT_FLOAT_EQ(launch.java_progress(), 1.0f);
    // The install also assigns the new Java to the system profile. That is what lets the second
    // launch below find it.
    EXPECT_EQ(f.java_of(kGamma), f.row(managed_java().string())->id);

    ASSERT_EQ(log.live.size(), 2u);
    EXPECT_EQ(log.live[0], "Suggested Java Profile: JavaRuntimeGamma");
    EXPECT_EQ(log.live[1], "Using Java: " + pretty_debug(*java));
    // rfind with start 0 can only match at the beginning, so a result of 0 is a prefix test.
    EXPECT_EQ(log.live[1].rfind("Using Java: JavaComponent {\n    path: \"", 0), 0u);
    // The live line is plain text, while the file gets the same message wrapped as a log4j event.
    EXPECT_NE(log.file.find("<![CDATA[Suggested Java Profile: JavaRuntimeGamma]]>"), std::string::npos);

    // The next launch finds it assigned and downloads nothing.
    const auto fetched = azul.archive_requests();
    // The first launch left its progress at 1.0, so the second one gets fresh subtasks. Their
    // progress staying at 0 shows that neither download nor extraction ran.
    LaunchSubtasks second;
    launch.subtasks = second.subtasks;
    auto again = choose(std::nullopt, true);
    ASSERT_TRUE(again.ok()) << again.error().display_chain();
    EXPECT_EQ(again->path, java->path);
    EXPECT_EQ(azul.archive_requests(), fetched);
    EXPECT_FLOAT_EQ(second.java_progress(), 0.0f);
}

TEST_F(JavaForLaunch, RefusesWhenNothingFitsAndInstallsAreOff) {
    azul.serve();
    auto java = choose(std::nullopt, false);
    ASSERT_FALSE(java.ok());
    EXPECT_EQ(java.error().display(), "No usable java found and auto manage java is disabled");
    // With installs off the server is not even asked which packages exist.
    EXPECT_EQ(azul.server.request_count(), 0u);
    EXPECT_FLOAT_EQ(launch.java_progress(), 0.0f);
    EXPECT_EQ(log.live.size(), 1u);  // only the suggested profile
}

// Installing is allowed here, but a fitting Java is already assigned, so no request may be made.
TEST_F(JavaForLaunch, UsesTheJavaAssignedToTheProfile) {
    const std::string id = local_java("jdk17", "17.0.2");
    f.assign(kGamma, id);
    auto java = choose(std::nullopt, true);
    ASSERT_TRUE(java.ok()) << java.error().display_chain();
    EXPECT_EQ(java->path, (root / "jdk17/bin/java").string());
    EXPECT_EQ(azul.server.request_count(), 0u);
}

TEST_F(JavaForLaunch, ProfileOverrides) {
    azul.serve();
    const std::string old_id = local_java("jdk8", "1.8.0_402");
    const std::string new_id = local_java("jdk17", "17.0.2");
    f.assign("mine", new_id);
    // Java 8 does not fit Gamma. Assigned to the system profile, it separates using the profile as
    // it stands from checking whether its Java fits.
    f.assign(kGamma, old_id);

    auto mine = choose(profile_override("mine"), false);
    ASSERT_TRUE(mine.ok()) << mine.error().display_chain();
    EXPECT_EQ(mine->path, (root / "jdk17/bin/java").string());

    // The version's own system profile: used as is without automatic management...
    auto kept = choose(profile_override(kGamma), false);
    ASSERT_TRUE(kept.ok()) << kept.error().display_chain();
    EXPECT_EQ(kept->version.major, 8);
    EXPECT_NE(log.live.end(), std::find(log.live.begin(), log.live.end(),
                                        "Warning: the selected Java (major 8) does not match the Gamma profile this "
                                        "instance expects. Minecraft may fail to start; if it does, select a matching "
                                        "Java or enable automatic Java management."));
    // ...ignored with it: the default choice finds Java 8 unfit and installs one.
    auto ignored = choose(profile_override(kGamma), true);
    ASSERT_TRUE(ignored.ok()) << ignored.error().display_chain();
    EXPECT_EQ(ignored->path, managed_java().string());

    // A profile that does not exist is ignored silently.
    auto missing = choose(profile_override("no such profile"), false);
    // Installs are off, so this only succeeds because the step before installed a Java and
    // assigned it to Gamma. The order of the two steps matters.
    ASSERT_TRUE(missing.ok()) << missing.error().display_chain();
    EXPECT_EQ(missing->path, managed_java().string());

    f.assign("empty", std::nullopt);
    struct Case {
        domain::JavaOverride java_override;
        const char* error;
    } cases[] = {
        {profile_override(std::nullopt), "Java profile is not set"},
        {profile_override("empty"), "Java profile has no associated java id"},
        {path_override(std::nullopt), "Java path is not set"},
    };
    // Installing is allowed in each of these cases, yet the error comes back: an override without
    // a usable value is reported and not replaced by the default choice.
    for (auto& c : cases) {
        auto r = choose(c.java_override, true);
        ASSERT_FALSE(r.ok()) << c.error;
        EXPECT_EQ(r.error().display(), c.error);
    }
}

// A Java chosen by path is used even if its version does not match, with a warning between the
// suggested profile and the final choice, which makes three lines.
TEST_F(JavaForLaunch, PathOverrides) {
    const fs::path old_java = java::test::write_fake_java(root / "custom8/bin/java", "1.8.0_402");
    auto java = choose(path_override(old_java.string()), false);
    ASSERT_TRUE(java.ok()) << java.error().display_chain();
    EXPECT_EQ(java->type, dj::JavaComponentType::Custom);
    EXPECT_EQ(java->version.major, 8);
    ASSERT_EQ(log.live.size(), 3u);
    EXPECT_EQ(log.live[1].rfind("Warning: the selected Java (major 8) does not match the Gamma profile", 0), 0u);

    const fs::path not_java = java::test::write_script(root / "not-java", "echo hello\n");
    // The script runs but prints no version. The launch fails with the checker's error and does
    // not fall back to an install, although one is allowed.
    auto bad = choose(path_override(not_java.string()), true);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(), "Cannot parse java checker output - Could not parse java version from output");
    EXPECT_EQ(azul.server.request_count(), 0u);
}

TEST_F(JavaForLaunch, AnUnchangedJavaIsNotRunAgain) {
    // A fake Java that leaves a line in `runs` each time it is run.
    const fs::path runs = root / "runs";
    auto write_java = [&](const fs::path& path, const std::string& version) {
        return java::test::write_script(path, "echo run >> '" + runs.string() + "'\nprintf 'os.arch=amd64\\njava.version=" +
                                                  version + "\\njava.vendor=Fake\\n'\n");
    };
    // Each run adds one line, so the line feeds are the number of runs. A missing file cannot be
    // read and counts as 0.
    auto run_count = [&] {
        std::ifstream in(runs);
        return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
    };
    struct Case {
        const char* name;
        bool path_override;  // else the Java assigned to the version's profile
    } cases[] = {{"path override", true}, {"profile's Java", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from zero; otherwise the second case would go on counting from the
        // first one's three runs.
        fs::remove(runs);
        const fs::path path = write_java(root / (std::string(c.name) + "/bin/java"), "17.0.2");
        std::optional<domain::JavaOverride> java_override;
        if (c.path_override) java_override = path_override(path.string());
        else f.assign(kGamma, f.add_java(path.string(), "17.0.2"));

        // Two launches with nothing changed between them: the first runs the Java to learn its
        // version, and the second has to reuse that result.
        for (int launch_no = 0; launch_no < 2; ++launch_no) {
            auto java = choose(java_override, false);
            ASSERT_TRUE(java.ok()) << java.error().display_chain();
            EXPECT_EQ(java->path, path.string());
            EXPECT_EQ(java->version.to_string(), "17.0.2");
        }
        EXPECT_EQ(run_count(), 1);

        // A new modification time alone is reason enough to run it again.
        fs::last_write_time(path, fs::last_write_time(path) - std::chrono::seconds(10));
        ASSERT_TRUE(choose(java_override, false).ok());
        EXPECT_EQ(run_count(), 2);

        // So is a replaced binary, whose new version the launch gets.
        write_java(path, "17.0.9");
        auto updated = choose(java_override, false);
        ASSERT_TRUE(updated.ok()) << updated.error().display_chain();
        EXPECT_EQ(updated->version.to_string(), "17.0.9");
        EXPECT_EQ(run_count(), 3);
    }
}

// Shows the order of the first steps: a missing Java version fails before anything is logged,
// while an unknown component is logged as the suggestion first and then refused.
TEST_F(JavaForLaunch, VersionDescriptionProblems) {
    auto none = choose(std::nullopt, true, "1.20.1", std::nullopt);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().display(), "Java version not provided");
    EXPECT_TRUE(log.live.empty());

    auto unknown = choose(std::nullopt, true, "1.20.1", "java-runtime-zeta");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().display_chain(),
              "System java version unsupported: Unknown MinecraftJavaProfile: java-runtime-zeta");
    ASSERT_EQ(log.live.size(), 1u);
    EXPECT_EQ(log.live[0], "Suggested Java Profile: Unknown(\"java-runtime-zeta\")");
}

TEST_F(JavaForLaunch, LogLinesNeedALogFile) {
    RecordedLaunchLog no_file(false);
    f.assign(kGamma, local_java("jdk17", "17.0.2"));
    const auto info = version_info("java-runtime-gamma");
    const auto version = game("1.20.1");
    // Calls check_and_install directly because choose() always passes the fixture's own log. The
    // live callback is set, but without a file callback it gets no lines either.
    auto java = f.await(check_and_install(app, info, launch.subtasks, version, &no_file.log, std::nullopt, true));
    ASSERT_TRUE(java.ok()) << java.error().display_chain();
    EXPECT_TRUE(no_file.live.empty());

    // A usable Java is assigned, so the write error alone makes this launch fail: it is passed on,
    // not ignored.
    log.file_fails = true;
    auto failed = choose(std::nullopt, true);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(), "disk full");
}

TEST_F(JavaForLaunch, AFailedInstallFailsTheLaunchAndFreesTheLock) {
    // Changes the expected checksum before the server starts, so the archive arrives whole but
    // does not match what the package list promises.
    azul.packages[0].sha256 = std::string(64, '0');
    azul.serve();
    auto java = choose(std::nullopt, true);
    ASSERT_FALSE(java.ok());
    EXPECT_TRUE(java.error().is<net::DownloadError>()) << java.error().display_chain();
    // A lock still held after the failure would keep later launches from installing a Java. The
    // path below must be missing too, or a rejected archive could be taken for an installed one.
    EXPECT_FALSE(app->launch_manager(app)->java_install_lock().is_locked());
    EXPECT_FALSE(fs::exists(managed_java()));
}

}  // namespace
}  // namespace tarnel::launch
