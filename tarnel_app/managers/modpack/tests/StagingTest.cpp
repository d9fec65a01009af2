/*
 * Exercises apply_staging_blocking, which merges a prepared game directory into the installed one.
 * It weighs three things for a file: the hashes in packinfo.json, the keys of the new version in
 * the snapshot, and what lies on disk. The decisions are kept in staging-plan.json until the
 * update is done, so a later run can finish an interrupted one. A completed run removes the
 * staging, moves the new bookkeeping into place and leaves a marker. The tests lay out these files
 * by hand, run the update, and compare the tree and the audit text.
 */
#include "tarnel_app/managers/modpack/Staging.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include <sys/stat.h>

#include "tarnel_app/managers/modpack/tests/PackFixture.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::instance_test {
namespace {

using modpack::apply_staging_blocking;
using modpack::packinfo::PackInfo;

// An instance on disk with an empty staging. game() and staged() give the two places of the same
// relative path, and scratch is declared before dir because dir is taken from it.
struct StagedInstance {
    testkit::TempDir scratch{"tarnel-staging"};
    fs::path dir = scratch.path();
    StagedInstance() { fs::create_directories(dir / ".setup" / "staging" / "instance"); }
    fs::path game(const std::string& rel) const { return dir / "instance" / rel; }
    fs::path staged(const std::string& rel) const { return dir / ".setup" / "staging" / "instance" / rel; }
    // Writes the keys as a JSON array: {"/a", "/b"} becomes ["/a","/b"], and no keys become [].
    // The keys are not escaped, so they must hold no quote or backslash. An empty array is not the
    // same as a missing snapshot, which means that nothing was staged.
    void snapshot(const std::vector<std::string>& keys) const {
        std::string text = "[";
        for (std::size_t i = 0; i < keys.size(); ++i) text += (i ? ",\"" : "\"") + keys[i] + "\"";
        put(dir / ".setup" / "staging-packinfo.json", text + "]");
    }
    void packinfo(const PackInfo& info) const { put(dir / "packinfo.json", *modpack::packinfo::make_packinfo(info)); }
    // The set drops order and repetition, so the blank lines between sections count as one empty
    // string. AuditTextFormat checks the order and the exact layout.
    std::set<std::string> audit_lines() const {
        std::set<std::string> out;
        std::istringstream in(get(dir / ".install_audit" / "audit.txt"));
        for (std::string line; std::getline(in, line);) out.insert(line);
        return out;
    }
};

// Each row of the decision table, on one key, in one update.
TEST(StagingTest, DecisionTableForEveryRecordedFile) {
    StagedInstance inst;
    PackInfo previous;
    // Records the hashes alone. Whether the file also lies in the game directory, and with what
    // content, is decided by the put calls.
    auto recorded = [&](const std::string& key, const std::string& content) {
        previous.files[key] = hashes_of(content);
    };
    // Deleted by the user; the new version still has it.
    recorded("/mods/deleted.jar", "old-deleted");
    put(inst.staged("mods/deleted.jar"), "new-deleted");
    // Changed by the user.
    recorded("/mods/modified.jar", "old-modified");
    put(inst.game("mods/modified.jar"), "user-modified");
    put(inst.staged("mods/modified.jar"), "new-modified");
    // Untouched, in the new version: replaced.
    recorded("/mods/replaced.jar", "old-replaced");
    put(inst.game("mods/replaced.jar"), "old-replaced");
    put(inst.staged("mods/replaced.jar"), "new-replaced");
    // Untouched, listed, but nothing staged (kept): stays.
    recorded("/config/kept.cfg", "kept");
    put(inst.game("config/kept.cfg"), "kept");
    // Untouched, dropped by the new version.
    recorded("/mods/dropped.jar", "dropped");
    put(inst.game("mods/dropped.jar"), "dropped");
    // Dropped, but under /saves (a plain text prefix).
    recorded("/saves_backup/a", "save");
    put(inst.game("saves_backup/a"), "save");
    // Disabled by the user, unchanged, replaced: stays disabled with the new content.
    recorded("/mods/disabled.jar", "old-disabled");
    // The record names mods/disabled.jar while the disk has the ".disabled" name, so the update
    // must look under both before it takes the file for deleted.
    put(inst.game("mods/disabled.jar.disabled"), "old-disabled");
    put(inst.staged("mods/disabled.jar"), "new-disabled");
    // New in this version, and a user file in the way of another new one.
    put(inst.staged("mods/new.jar"), "new");
    put(inst.game("config/user.cfg"), "mine");
    put(inst.staged("config/user.cfg"), "pack's");
    put(inst.game("mods/unlisted.jar"), "user added");
    inst.packinfo(previous);
    // dropped.jar and saves_backup/a are recorded but not listed here, which makes them candidates
    // for deletion. unlisted.jar is in neither place, so the update has no claim on it.
    inst.snapshot({"/config/kept.cfg", "/mods/deleted.jar", "/mods/modified.jar", "/mods/replaced.jar",
                   "/mods/disabled.jar", "/mods/new.jar", "/config/user.cfg"});
    // The text is not valid bookkeeping. It is moved into place as it is, so any recognisable
    // content will do.
    put(inst.dir / "tmp-packinfo.json", "new bookkeeping");

    auto outcome = apply_staging_blocking(inst.dir);
    ASSERT_TRUE(outcome.ok()) << outcome.error().display_chain();

    // Where the user deleted a file that the new version still has, the staged one is put back.
    // The audit therefore names it twice, as deleted by the user and as created.
    EXPECT_EQ(get(inst.game("mods/deleted.jar")), "new-deleted");
    EXPECT_EQ(get(inst.game("mods/modified.jar")), "user-modified");
    EXPECT_EQ(get(inst.game("mods/replaced.jar")), "new-replaced");
    EXPECT_EQ(get(inst.game("config/kept.cfg")), "kept");
    EXPECT_FALSE(fs::exists(inst.game("mods/dropped.jar")));
    EXPECT_EQ(get(inst.game("saves_backup/a")), "save");
    EXPECT_EQ(get(inst.game("mods/disabled.jar.disabled")), "new-disabled");
    EXPECT_FALSE(fs::exists(inst.game("mods/disabled.jar")));
    EXPECT_EQ(get(inst.game("mods/new.jar")), "new");
    // With no record for this path, the file on disk counts as the user's and wins over the staged
    // one. The audit has no line for it.
    EXPECT_EQ(get(inst.game("config/user.cfg")), "mine");
    EXPECT_EQ(get(inst.game("mods/unlisted.jar")), "user added");

    const auto lines = inst.audit_lines();
    // Created files are given as paths from the instance folder, the others as keys with a leading
    // "/". The disabled mod appears under its enabled name, and kept.cfg is not mentioned since
    // nothing was done to it.
    const std::set<std::string> expected = {
        "Vexlar Modpack Install/Update Audit",
        "",
        "Files that could not be replaced:",
        " - /mods/deleted.jar: deleted by user",
        " - /mods/modified.jar: modified by user",
        "     original md5: " + hex_digest(digest::Algorithm::Md5, "old-modified"),
        "     current md5:  " + hex_digest(digest::Algorithm::Md5, "user-modified"),
        " - /saves_backup/a: files in /saves will never be modified",
        "Files deleted:",
        " - /mods/dropped.jar",
        "Files replaced:",
        " - /mods/replaced.jar",
        " - /mods/disabled.jar",
        "Files created:",
        " - instance/mods/deleted.jar",
        " - instance/mods/new.jar",
    };
    EXPECT_EQ(lines, expected);

    EXPECT_FALSE(fs::exists(inst.dir / ".setup" / "staging"));
    EXPECT_TRUE(fs::exists(inst.dir / ".setup" / "modpack-complete"));
    EXPECT_EQ(get(inst.dir / "packinfo.json"), "new bookkeeping");
    EXPECT_FALSE(fs::exists(inst.dir / "tmp-packinfo.json"));
}

// An update that fails half way is finished by the next run, with the
// staging prepared again as it was: the files the first run had moved are
// neither taken for the user's nor deleted, and the audit says what the
// update did as if it had run once.
TEST(StagingTest, AnInterruptedUpdateIsFinishedWithItsFirstDecisions) {
    StagedInstance inst;
    PackInfo previous;
    const auto stage_the_pack = [&] {
        put(inst.staged("config/same.cfg"), "same");
        put(inst.staged("config/o.cfg"), "v2");
        put(inst.staged("config/sub/new.cfg"), "new");
        put(inst.staged("mods/b.jar"), "b");
    };
    previous.files["/config/same.cfg"] = hashes_of("same");
    put(inst.game("config/same.cfg"), "same");
    previous.files["/config/o.cfg"] = hashes_of("v1");
    put(inst.game("config/o.cfg"), "v1");
    previous.files["/mods/gone.jar"] = hashes_of("gone");
    put(inst.game("mods/gone.jar"), "gone");
    // config/sub/new.cfg needs a folder at this place, so creating it fails while other files have
    // already been moved.
    put(inst.game("config/sub"), "a file where the new version needs a folder");
    stage_the_pack();
    inst.packinfo(previous);
    inst.snapshot({"/config/same.cfg", "/config/o.cfg", "/config/sub/new.cfg", "/mods/b.jar"});
    put(inst.dir / "tmp-packinfo.json", "new bookkeeping");

    auto first = apply_staging_blocking(inst.dir);
    ASSERT_FALSE(first.ok());
    EXPECT_NE(first.error().display_chain().find("Failed to apply staged instance changes"), std::string::npos);
    EXPECT_EQ(get(inst.game("config/o.cfg")), "v2");  // moved before the failure
    // Without the marker the update counts as unfinished.
    EXPECT_FALSE(fs::exists(inst.dir / ".setup" / "modpack-complete"));

    // The way is cleared; the next launch stages the pack again.
    fs::remove(inst.game("config/sub"));
    // The first run moved some files out of the staging, so the pack has to be laid out in full
    // again.
    stage_the_pack();
    // packinfo.json still records "v1" for o.cfg while the disk already holds "v2". Decided
    // afresh, that would look like a change by the user, and the missing gone.jar like a deletion
    // by the user. The saved plan keeps the first decisions.
    auto second = apply_staging_blocking(inst.dir);
    ASSERT_TRUE(second.ok()) << second.error().display_chain();

    EXPECT_EQ(get(inst.game("config/same.cfg")), "same");
    EXPECT_EQ(get(inst.game("config/o.cfg")), "v2");
    EXPECT_FALSE(fs::exists(inst.game("mods/gone.jar")));
    EXPECT_EQ(get(inst.game("config/sub/new.cfg")), "new");
    EXPECT_EQ(get(inst.game("mods/b.jar")), "b");
    // same.cfg is listed as replaced although its content did not change: being staged and
    // untouched by the user is enough.
    const std::set<std::string> expected = {
        "Vexlar Modpack Install/Update Audit",
        "",
        "Files deleted:",
        " - /mods/gone.jar",
        "Files replaced:",
        " - /config/same.cfg",
        " - /config/o.cfg",
        "Files created:",
        " - instance/config/sub/new.cfg",
        " - instance/mods/b.jar",
    };
    EXPECT_EQ(inst.audit_lines(), expected);
    EXPECT_EQ(get(inst.dir / "packinfo.json"), "new bookkeeping");
    EXPECT_TRUE(fs::exists(inst.dir / ".setup" / "modpack-complete"));
    // The plan goes once the update is complete, otherwise the next update would follow old
    // decisions.
    EXPECT_FALSE(fs::exists(inst.dir / ".setup" / "staging-plan.json"));
}

// A file put where a new one goes, after the decisions were taken (here while
// an interrupted update waited for the next run), is the user's: it stays,
// and the staged copy is not moved over it.
TEST(StagingTest, AFileThatAppearsWhereANewOneGoesIsKept) {
    StagedInstance inst;
    put(inst.staged("mods/new.jar"), "pack's");
    put(inst.staged("config/other.cfg"), "pack's other");
    inst.snapshot({"/mods/new.jar", "/config/other.cfg"});
    // This plan stands for a run that stopped after deciding. Both files are to be created, and
    // neither existed at that time.
    put(inst.dir / ".setup" / "staging-plan.json",
        R"({"not_replaced":[],"deleted":[],"replaced":[],"created":["instance/mods/new.jar","instance/config/other.cfg"]})");
    put(inst.game("mods/new.jar"), "appeared since");

    auto outcome = apply_staging_blocking(inst.dir);
    ASSERT_TRUE(outcome.ok()) << outcome.error().display_chain();
    // The target has to be looked at again when the file is moved, since the plan alone would
    // overwrite it. The other file of the plan is still created.
    EXPECT_EQ(get(inst.game("mods/new.jar")), "appeared since");
    EXPECT_EQ(get(inst.game("config/other.cfg")), "pack's other");
    EXPECT_TRUE(fs::exists(inst.dir / ".setup" / "modpack-complete"));
    EXPECT_FALSE(fs::exists(inst.dir / ".setup" / "staging"));
}

// A plan file that cannot be read or parsed (an interrupted write, a user's
// edit) is no plan: the update decides afresh instead of failing every time.
TEST(StagingTest, ADamagedPlanIsNoPlan) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    };
    // The first plan ends inside a key, the second is valid JSON with a string where a list
    // belongs, and the third could block a reader that waits for a writer. ASSERT_EQ may stand in
    // the lambda because it returns void, which fatal assertions require.
    const Case cases[] = {
        {"truncated", [](const fs::path& p) { put(p, R"({"not_replaced":[],"dele)"); }},
        {"another shape", [](const fs::path& p) { put(p, R"({"created":"instance/mods/x.jar"})"); }},
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        // A finished update changes the tree, so the cases start from instances of their own.
        StagedInstance inst;
        PackInfo previous;
        // One file to delete and one to create show that the decisions were really made again. An
        // update that took the damaged plan for an empty one would do neither.
        previous.files["/mods/gone.jar"] = hashes_of("gone");
        put(inst.game("mods/gone.jar"), "gone");
        inst.packinfo(previous);
        put(inst.staged("mods/new.jar"), "new");
        inst.snapshot({"/mods/new.jar"});
        c.damage(inst.dir / ".setup" / "staging-plan.json");

        auto outcome = apply_staging_blocking(inst.dir);
        ASSERT_TRUE(outcome.ok()) << c.name << ": " << outcome.error().display_chain();
        EXPECT_EQ(get(inst.game("mods/new.jar")), "new") << c.name;
        EXPECT_FALSE(fs::exists(inst.game("mods/gone.jar"))) << c.name;
        EXPECT_TRUE(fs::is_regular_file(inst.dir / ".setup" / "modpack-complete")) << c.name;
        // symlink_status does not follow links, so whatever lies under the plan's name is seen,
        // the pipe included.
        EXPECT_FALSE(fs::exists(fs::symlink_status(inst.dir / ".setup" / "staging-plan.json"))) << c.name;
    }
}

// The marker written at the end replaces a link in its place instead of
// writing through it.
TEST(StagingTest, TheCompletionMarkerReplacesALink) {
    StagedInstance inst;
    put(inst.dir / "outside.txt", "precious");
    // Opening the marker's path for writing would follow this link and overwrite outside.txt.
    fs::create_symlink(inst.dir / "outside.txt", inst.dir / ".setup" / "modpack-complete");
    put(inst.staged("mods/new.jar"), "new");
    inst.snapshot({"/mods/new.jar"});
    auto outcome = apply_staging_blocking(inst.dir);
    ASSERT_TRUE(outcome.ok()) << outcome.error().display_chain();
    EXPECT_EQ(get(inst.dir / "outside.txt"), "precious");
    // Without symlink_status the check would follow a surviving link to outside.txt, a regular
    // file, and pass wrongly.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(inst.dir / ".setup" / "modpack-complete")));
}

TEST(StagingTest, AuditTextFormat) {
    modpack::StagingOutcome outcome;
    modpack::ModifiedByUser changed;
    changed.recorded_md5.fill(0xAB);
    changed.current_md5.fill(0x01);
    // Files keep the order of the list. The deleted and replaced lists stay empty, so their
    // headings are left out, and a blank line stands before each section that is written.
    outcome.not_replaced = {{"/a", modpack::DeletedByUser{}}, {"/b", changed}};
    outcome.created = {"instance/c"};
    EXPECT_EQ(modpack::audit_text(outcome),
              "Vexlar Modpack Install/Update Audit\n"
              "\n"
              "Files that could not be replaced:\n"
              " - /a: deleted by user\n"
              " - /b: modified by user\n"
              "     original md5: abababababababababababababababab\n"
              "     current md5:  01010101010101010101010101010101\n"
              "\n"
              "Files created:\n"
              " - instance/c\n");
    // An outcome with nothing in it leaves the title and one newline.
    EXPECT_EQ(modpack::audit_text({}), "Vexlar Modpack Install/Update Audit\n");
}

TEST(StagingTest, NothingStagedAndVersionOnlyChanges) {
    {
        StagedInstance inst;
        // With no staging folder there is no update to apply. The call succeeds with ran false and
        // writes no marker, so a caller can tell this from a completed update.
        fs::remove_all(inst.dir / ".setup" / "staging");
        auto outcome = apply_staging_blocking(inst.dir);
        ASSERT_TRUE(outcome.ok());
        EXPECT_FALSE(outcome->ran);
        EXPECT_FALSE(fs::exists(inst.dir / ".setup" / "modpack-complete"));
    }
    {
        // No snapshot: the preparation staged nothing.
        StagedInstance inst;
        // This is not valid JSON, and the run must neither fail on it nor replace it, as there is
        // no new bookkeeping to move.
        put(inst.dir / "packinfo.json", "left alone");
        auto outcome = apply_staging_blocking(inst.dir);
        ASSERT_TRUE(outcome.ok());
        EXPECT_FALSE(fs::exists(inst.dir / ".setup" / "staging"));
        EXPECT_TRUE(fs::exists(inst.dir / ".setup" / "modpack-complete"));
        EXPECT_FALSE(fs::exists(inst.dir / ".install_audit"));
        EXPECT_EQ(get(inst.dir / "packinfo.json"), "left alone");
    }
}

TEST(StagingTest, BookkeepingThatLeavesTheGameDirectoryTouchesNothing) {
    StagedInstance inst;
    put(inst.dir / "outside.txt", "precious");
    // The MD5 is that of "precious", so the entry would match outside.txt if its key were
    // followed. With the empty snapshot below, an untouched file that is no longer listed is one
    // to delete, and the file outside would be lost.
    const std::string hashes = std::string(R"({"sha512":")") + std::string(128, '0') + R"(","md5":")" +
                               hex_digest(digest::Algorithm::Md5, "precious") + R"("})";
    put(inst.dir / "packinfo.json", R"({"_version":"1","files":{"/../outside.txt":)" + hashes + "}}");
    inst.snapshot({});

    // The entry is left out, as damaged: the update goes on without it.
    auto outcome = apply_staging_blocking(inst.dir);
    ASSERT_TRUE(outcome.ok()) << outcome.error().display_chain();
    // The dropped entry is not reported as a file that could not be replaced either.
    EXPECT_TRUE(outcome->not_replaced.empty());
    EXPECT_TRUE(outcome->deleted.empty());
    EXPECT_EQ(get(inst.dir / "outside.txt"), "precious");
    EXPECT_TRUE(fs::exists(inst.dir / ".setup" / "modpack-complete"));
}

TEST(StagingTest, KeysWithoutLeadingSlashAreTheSameFiles) {
    // An older packinfo.json and snapshot written without the leading "/".
    StagedInstance inst;
    put(inst.game("mods/a.jar"), "old");
    put(inst.staged("mods/a.jar"), "new");
    put(inst.game("mods/kept.jar"), "kept");
    const auto h = [](std::string_view s) {
        auto x = hashes_of(s);
        return std::string(R"({"sha512":")") + text::hex_encode(x.sha512) + R"(","md5":")" + text::hex_encode(x.md5) +
               R"("})";
    };
    // Both files are recorded with the content they have on disk, so they count as untouched. Had
    // the keys not been brought to one form, kept.jar would seem dropped by the new version and be
    // deleted.
    put(inst.dir / "packinfo.json",
        R"({"_version":"1","files":{"mods/a.jar":)" + h("old") + R"(,"mods/kept.jar":)" + h("kept") + "}}");
    put(inst.dir / ".setup" / "staging-packinfo.json", R"(["mods/kept.jar","mods/a.jar"])");

    auto outcome = apply_staging_blocking(inst.dir);
    ASSERT_TRUE(outcome.ok()) << outcome.error().display_chain();
    EXPECT_EQ(get(inst.game("mods/a.jar")), "new");
    EXPECT_EQ(get(inst.game("mods/kept.jar")), "kept");  // listed, so not deleted
    // The outcome names the file with the leading "/", whatever form the files on disk used.
    EXPECT_EQ(outcome->replaced, std::vector<std::string>{"/mods/a.jar"});
    EXPECT_TRUE(outcome->deleted.empty());
}

}  // namespace
}  // namespace tarnel::instance_test
