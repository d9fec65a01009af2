/*
 * Checks when delete_java_version refuses to delete a Java and what it removes from the database
 * and the disk when it agrees. The fixture builds an app on a test database and a temporary
 * runtime root. Its tests add rows and files, call remove(), and then look at the error text, the
 * rows and the folders. The last test uses RuntimesInUse by itself, the register of leases that
 * makes a deletion fail while a game runs on that Java.
 */
#include "tarnel_app/managers/java/JavaInstallations.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/tests/support/JavaTestSupport.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"
#include "tarnel_repos/Seeding.hpp"
#include "tarnel_rt_path/FolderName.hpp"

namespace tarnel::java {
namespace {

namespace fs = std::filesystem;

// The prefix is what makes this a system profile. Profiles named without it, such as "mine", stand
// for the user's own.
const std::string kGamma = std::string(repos::kSystemProfilePrefix) + "gamma";

// `f` is declared before `app` because members are destroyed in reverse order: the app goes first,
// while the database and the temporary folder still exist.
struct DeleteJava : ::testing::Test {
    test::DbFixture f;
    AppHandle app;
    fs::path managed;

    DeleteJava() {
        // No test here listens for events, so the receiver may end with the constructor.
        auto [tx, rx] = rt::Broadcast<InvalidationEvent>::channel(64);
        const fs::path root = fs::canonical(f.dir.path());
        app = tarnel::testing::make_test_app(std::move(tx), std::make_shared<repos::DbClient>(f.db), root);
        managed = root / "managed_javas";
    }
    // Waits for the deletion to finish, so rows and folders can be checked straight after the
    // call.
    Result<void> remove(const std::string& id) { return f.await(delete_java_version(app->java_manager(app), id)); }
    void auto_manage(bool on) {
        f.exec(std::string("UPDATE AppConfiguration SET autoManageJavaSystemProfiles = ") + (on ? "1" : "0"));
    }
    // A managed runtime on disk, its row pointing at `rel` below `managed_javas`.
    std::string managed_runtime(const std::string& rel) {
        tarnel::testing::put_file(managed / rel, "java");
        // Placed under the first component of `rel`: for zulu17/Contents/Home/bin/java that is
        // zulu17/lib/modules. It lies outside the folder of the Java itself, so its absence shows
        // that the whole runtime went.
        tarnel::testing::put_file(managed / fs::path(rel).begin()->string() / "lib/modules", "modules");
        return f.add_java((managed / rel).string(), "17.0.9", "managed");
    }
};

TEST_F(DeleteJava, RefusalsNameTheReason) {
    const std::string local = f.add_java("/usr/lib/jvm/17/bin/java", "17.0.2", "local");
    const std::string odd = f.add_java("/x/java", "17.0.2", "bundled");
    // Marked as managed but stored elsewhere, so no folder below managed_javas can be derived from
    // its path.
    const std::string outside = f.add_java("/opt/zulu/bin/java", "17.0.2", "managed");
    // The path is the managed folder itself. Nothing is left after the prefix, so there is no
    // runtime folder to name, and going on would put all runtimes at risk.
    const std::string the_folder = f.add_java(managed.string(), "17.0.2", "managed");
    const std::string used = f.add_java("/home/me/jdk/bin/java", "17.0.2", "custom");
    f.assign("mine", used);
    f.assign("theirs", used);
    struct Case {
        std::string id, error;
    } cases[] = {
        {"no-such-id", "Java with id no-such-id not found"},
        {local, "Java with id " + local + " is local. Cannot delete."},
        {outside, "prefix not found"},
        {the_folder, "Could not strip prefix"},
        {used, "Java with id " + used + R"( is used by the Java profiles "mine", "theirs". Assign another Java to them first.)"},
    };
    for (const auto& c : cases) {
        auto r = remove(c.id);
        // An ASSERT, because error() is read next and needs a failed result.
        ASSERT_FALSE(r.ok()) << c.id;
        EXPECT_EQ(r.error().display(), c.error);
    }
    EXPECT_EQ(f.rows().size(), 5u);  // nothing was deleted
    // A kind outside the three words is a Java the user added: it may go.
    EXPECT_TRUE(remove(odd).ok());
    EXPECT_EQ(f.rows().size(), 4u);
}

// A managed Java's row whose path climbs out of `managed_javas` right below it
// (a database edited or restored by another program) names no folder of it:
// refused, the runtime folder, its Javas and the row all kept.
TEST_F(DeleteJava, ARowWhosePathLeavesTheManagedFolderRemovesNothing) {
    const std::string kept = managed_runtime("zulu17/bin/java");
    const std::pair<const char*, const char*> cases[] = {
        {"the parent", "/../bin/java"},
        {"two parents", "/../../bin/java"},
        {"the folder itself", "/./bin/java"},
    };
    for (const auto& [what, rel] : cases) {
        SCOPED_TRACE(what);
        // Joined as text on purpose: with operator/ the leading slash of `rel` would replace the
        // managed folder. The first component after that folder is then ".." or ".", and removing
        // it would take the runtime root or all managed Javas.
        const std::string id = f.add_java(managed.string() + rel, "17.0.2", "managed");
        auto r = remove(id);
        ASSERT_FALSE(r.ok());
        // Matched by the type of the error within its chain, so the test does not depend on the
        // wording.
        EXPECT_NE(r.error().find<rt_path::FolderNameError>(), nullptr) << r.error().display_chain();
        EXPECT_TRUE(fs::exists(managed / "zulu17/lib/modules"));
        EXPECT_TRUE(fs::is_directory(managed));
    }
    // The row of `kept` and one for each case, four in all.
    EXPECT_EQ(f.rows().size(), 1u + std::size(cases));
    EXPECT_TRUE(remove(kept).ok());
}

// The folder to remove is the first component below managed_javas, however deep the Java lies in
// it. A row whose folder is missing can still be deleted, otherwise it could never be cleared.
TEST_F(DeleteJava, AManagedRuntimeGoesWithItsWholeFolder) {
    const std::string deep = managed_runtime("zulu17/Contents/Home/bin/java");
    const std::string other = managed_runtime("zulu21/bin/java");
    const std::string gone = f.add_java((managed / "zulu8/bin/java").string(), "1.8.0_402", "managed");
    ASSERT_TRUE(remove(deep).ok());
    EXPECT_FALSE(fs::exists(managed / "zulu17"));
    EXPECT_TRUE(fs::exists(managed / "zulu21/lib/modules"));
    ASSERT_TRUE(remove(gone).ok());  // its folder was already gone
    ASSERT_EQ(f.rows().size(), 1u);
    EXPECT_EQ(f.rows()[0].id, other);
}

TEST_F(DeleteJava, ARuntimeInUseByAGameStays) {
    const std::string id = managed_runtime("zulu17/bin/java");
    // The lease is taken from the app's own manager, the one that remove() hands to the deletion.
    auto lease = app->java_manager(app)->runtimes_in_use().use(managed / "zulu17/bin/java");
    auto refused = remove(id);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "Java with id " + id + " is used by a running game. Close the game first.");
    EXPECT_TRUE(fs::exists(managed / "zulu17/bin/java"));
    lease.release();
    // The same call as before. Only the lease has ended, so nothing else held the runtime back.
    ASSERT_TRUE(remove(id).ok());
    EXPECT_FALSE(fs::exists(managed / "zulu17"));
}

// System profiles are the service's while it manages them: they take another
// fitting Java instead of blocking the deletion; otherwise they are the user's.
TEST_F(DeleteJava, SystemProfilesBlockOnlyWhenTheUserManagesThem) {
    const std::string first = f.add_java("/home/me/a/bin/java", "17.0.2", "custom");
    const std::string second = f.add_java("/home/me/b/bin/java", "17.0.9", "custom");
    f.assign(kGamma, first);

    auto_manage(false);
    auto refused = remove(first);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "Java with id " + first + " is used by the Java profile \"" + kGamma +
                                             "\". Assign another Java to it first.");

    // Rows and assignment are as before, and only the setting differs. Now gamma moves from the
    // first Java to the second and the deletion goes through.
    auto_manage(true);
    ASSERT_TRUE(remove(first).ok());
    EXPECT_EQ(f.java_of(kGamma), second);
}

TEST(RuntimesInUse, LeasesCoverTheFolderThatHoldsTheirJava) {
    tarnel::testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    tarnel::testing::put_file(root / "zulu17/bin/java", "java");
    fs::create_symlink(root / "zulu17", root / "current");
    RuntimesInUse uses;
    {
        auto lease = uses.use(root / "current/bin/java");  // through a link
        // The lease was taken through `current` but is reported by the resolved path, so a runtime
        // counts as used whichever link the game started from. The empty fallback turns a missing
        // use into an ordinary mismatch.
        EXPECT_EQ(uses.used_inside(root / "zulu17").value_or(fs::path()), root / "zulu17/bin/java");
        // Folders are compared by whole components. As bare text "zulu1" is a prefix of "zulu17",
        // and deleting one would be blocked by the other.
        EXPECT_FALSE(uses.used_inside(root / "zulu1"));  // a name that only starts alike
        // The use passes to `moved`, so releasing the old object must not end it.
        auto moved = std::move(lease);
        lease.release();  // a moved-from lease holds nothing
        EXPECT_TRUE(uses.used_inside(root / "zulu17"));
    }
    // `moved` was never released by hand: leaving the block destroyed it, and that ends the use.
    EXPECT_FALSE(uses.used_inside(root / "zulu17"));
}

}  // namespace
}  // namespace tarnel::java
