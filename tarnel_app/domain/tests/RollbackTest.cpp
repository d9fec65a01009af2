#include "tarnel_app/domain/Rollback.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "tarnel_app/domain/ChangeJournal.hpp"
#include "tarnel_app/domain/PendingFolder.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::domain {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Every entry below `root`: a file's content, "<dir>" or "-> <target>".
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            out[rel] = "<dir>";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            out[rel] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    }
    return out;
}

enum class Outcome { Commit, Failure };

Result<void> settle(rt::Runtime& runtime, Rollback& rollback, Outcome outcome) {
    Result<void> result = outcome == Outcome::Commit ? ok() : Result<void>(Error::msg("the row failed"));
    return testkit::block_on(runtime, rollback.settle(std::move(result)));
}

using Tree = std::map<std::string, std::string>;

// Every entry below `root` but the intent records.
Tree library(const fs::path& root) {
    Tree out = tree(root);
    std::erase_if(out, [](const auto& e) { return e.first.starts_with("change_journals"); });
    return out;
}

// The records left under `root`.
std::vector<std::string> records(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(root / "change_journals", ec)) return out;
    for (const auto& e : fs::directory_iterator(root / "change_journals")) out.push_back(e.path().filename().string());
    return out;
}

// One step of a change: the folder before it, the step, and what a commit leaves.
struct StepCase {
    const char* name;
    std::function<void(const fs::path&)> setup;
    std::function<Result<void>(Rollback&, const fs::path&)> step;
    Tree committed;
    // Settled after a crash by its intent record; otherwise by the marker the
    // next scan reads (PendingFolder.hpp).
    bool by_record = true;
};

std::vector<StepCase> step_cases() {
    const auto write = [](const fs::path& p, const std::string& text) { return rt_path::write_atomic_blocking(p, text); };
    return {
        {"a file replaced",
         [](const fs::path& r) { put(r / "instance.json", "old"); },
         [=](Rollback& rb, const fs::path& r) -> Result<void> {
             TRY(keep_previous(rb, r / "instance.json"));
             return write(r / "instance.json", "new");
         },
         {{"instance.json", "new"}}},
        {"a file written where none was",
         [](const fs::path&) {},
         [=](Rollback& rb, const fs::path& r) -> Result<void> {
             TRY(keep_previous(rb, r / "icon.png"));
             return write(r / "icon.png", "png");
         },
         {{"icon.png", "png"}}},
        {"a link replaced by a file",
         [](const fs::path& r) {
             put(r / "elsewhere", "theirs");
             fs::create_symlink("elsewhere", r / "server.properties");
         },
         [=](Rollback& rb, const fs::path& r) -> Result<void> {
             TRY(keep_previous(rb, r / "server.properties"));
             return write(r / "server.properties", "mine");
         },
         {{"elsewhere", "theirs"}, {"server.properties", "mine"}}},
        {"a file set aside",
         [](const fs::path& r) { put(r / "mods" / "a.jar", "jar"); },
         [](Rollback& rb, const fs::path& r) { return set_aside(rb, r / "mods" / "a.jar"); },
         {{"mods", "<dir>"}}},
        {"a folder set aside",
         [](const fs::path& r) { put(r / "saves" / "world" / "level.dat", "level"); },
         [](Rollback& rb, const fs::path& r) { return set_aside(rb, r / "saves" / "world"); },
         {{"saves", "<dir>"}}},
        {"nothing to set aside",
         [](const fs::path& r) { put(r / "kept", "k"); },
         [](Rollback& rb, const fs::path& r) { return set_aside(rb, r / "missing"); },
         {{"kept", "k"}}},
        {"folders made",
         [](const fs::path& r) { fs::create_directories(r / "a"); },
         [](Rollback& rb, const fs::path& r) { return make_folder(rb, r / "a" / "b" / "c"); },
         {{"a", "<dir>"}, {"a/b", "<dir>"}, {"a/b/c", "<dir>"}}},
        {"a folder that was there",
         [](const fs::path& r) { put(r / ".setup" / "x", "x"); },
         [](Rollback& rb, const fs::path& r) { return make_folder(rb, r / ".setup"); },
         {{".setup", "<dir>"}, {".setup/x", "x"}}},
        {"an entry moved",
         [](const fs::path& r) { put(r / "Old" / "instance.json", "j"); },
         [](Rollback& rb, const fs::path& r) { return move_entry(rb, r / "Old", r / "New"); },
         {{"New", "<dir>"}, {"New/instance.json", "j"}}},
        {"a folder renamed with its file rewritten",
         [](const fs::path& r) { put(r / "Old" / "instance.json", "old"); },
         [=](Rollback& rb, const fs::path& r) -> Result<void> {
             TRY(keep_previous(rb, r / "Old" / ".renaming.json"));
             TRY(write(r / "Old" / ".renaming.json", "marker"));
             TRY(move_entry(rb, r / "Old", r / "New"));
             TRY(make_folder(rb, r / "New" / ".setup"));
             TRY(keep_previous(rb, r / "New" / "instance.json"));
             return write(r / "New" / "instance.json", "new");
         },
         {{"New", "<dir>"}, {"New/.renaming.json", "marker"}, {"New/.setup", "<dir>"}, {"New/instance.json", "new"}}},
        {"a folder placed before its row",
         [](const fs::path&) {},
         [](Rollback& rb, const fs::path& r) -> Result<void> {
             put(r / "Fresh" / "instance.json", "j");
             TRY(mark_row_pending(r / "Fresh"));
             settle_placed_folder(rb, r / "Fresh");
             return ok();
         },
         {{"Fresh", "<dir>"}, {"Fresh/instance.json", "j"}},
         false},
        {"a folder marked before its row goes",
         [](const fs::path& r) { put(r / "Doomed" / "instance.json", "j"); },
         [](Rollback& rb, const fs::path& r) { return mark_row_pending(rb, r / "Doomed"); },
         {{"Doomed", "<dir>"}, {"Doomed/.pending_row", ""}, {"Doomed/instance.json", "j"}},
         false},
    };
}

enum class Recorded { No, Yes };

// Each step of a change, settled both ways, with and without its intent
// record: a failure leaves the folder as it was before the step, a commit
// leaves what the step meant and nothing of the undo's own (no kept or
// set-aside entry, no record).
TEST(Rollback, EachStepIsUndoneOrKept) {
    rt::Runtime runtime(1);
    for (const auto& c : step_cases())
        for (const Outcome outcome : {Outcome::Commit, Outcome::Failure})
            for (const Recorded recorded : {Recorded::No, Recorded::Yes}) {
                const std::string label = std::string(c.name) + (outcome == Outcome::Commit ? ", committed" : ", failed") +
                                          (recorded == Recorded::Yes ? ", recorded" : "");
                testkit::TempDir dir;
                c.setup(dir.path());
                const Tree before = tree(dir.path());
                auto rollback = recorded == Recorded::Yes ? Rollback(dir.path(), "a test change") : Rollback();
                auto stepped = testkit::block_on(runtime, rt::spawn_blocking([&] { return c.step(rollback, dir.path()); }));
                ASSERT_TRUE(stepped.ok()) << label << ": " << stepped.error().display_chain();
                const auto settled = settle(runtime, rollback, outcome);
                EXPECT_EQ(settled.ok(), outcome == Outcome::Commit) << label;
                EXPECT_EQ(library(dir.path()), outcome == Outcome::Commit ? c.committed : before) << label;
                EXPECT_EQ(records(dir.path()), std::vector<std::string>{}) << label;
            }
}

// Where a kill can stop a recorded change, and what the next start finds.
enum class Crash {
    BeforeTheStep,    // the step recorded, not yet done
    AfterTheSteps,    // every step done, the rows not yet written
    AfterStepsDone,   // the rows follow: the change stands
    UndoRefused,      // a failure's undo refused at one step, the rest undone
};

// A kill at each point of each recorded step: recovering leaves the state
// before the change or the one a commit leaves, and no copy and no record.
TEST(ChangeJournal, AKillAtEachPointIsUndoneOrFinished) {
    rt::Runtime runtime(1);
    for (const auto& c : step_cases()) {
        if (!c.by_record) continue;
        for (const Crash crash : {Crash::BeforeTheStep, Crash::AfterTheSteps, Crash::AfterStepsDone, Crash::UndoRefused}) {
            const std::string label = std::string(c.name) + ", crash " + std::to_string(static_cast<int>(crash));
            testkit::TempDir dir;
            c.setup(dir.path());
            const Tree before = tree(dir.path());
            {
                // Dropped unsettled, as a kill leaves it: nothing of it runs.
                Rollback rollback(dir.path(), "a test change");
                auto stepped = testkit::block_on(runtime, rt::spawn_blocking([&] { return c.step(rollback, dir.path()); }));
                ASSERT_TRUE(stepped.ok()) << label << ": " << stepped.error().display_chain();
                // A step with nothing to do records nothing.
                if (records(dir.path()).empty() && (crash == Crash::BeforeTheStep || crash == Crash::UndoRefused)) continue;
                if (crash == Crash::AfterStepsDone) ASSERT_TRUE(rollback.steps_done_blocking().ok()) << label;
                if (crash == Crash::UndoRefused) {
                    // The record stays for the next start, which undoes again.
                    rollback.undo("refused", [] { return Result<void>(Error::msg("refused")); });
                    rollback.roll_back_blocking();
                    ASSERT_EQ(records(dir.path()).size(), 1u) << label;
                }
            }
            if (crash == Crash::BeforeTheStep) {
                // The record as the kill left it, over the folder as it was.
                const auto left = records(dir.path());
                ASSERT_EQ(left.size(), 1u) << label;
                const std::string record = tree(dir.path()).at("change_journals/" + left[0]);
                for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
                c.setup(dir.path());
                put(dir.path() / "change_journals" / left[0], record);
            }
            const ChangeRecovery recovered = recover_changes(dir.path());
            EXPECT_EQ(recovered.left, 0u) << label;
            const Tree expected = crash == Crash::AfterStepsDone ? c.committed : before;
            EXPECT_EQ(library(dir.path()), expected) << label;
            EXPECT_EQ(records(dir.path()), std::vector<std::string>{}) << label;
            // A second start finds nothing to do.
            const ChangeRecovery again = recover_changes(dir.path());
            EXPECT_EQ(again.finished + again.undone + again.tidied, 0u) << label;
        }
    }
}

// Copies that no record names (a step of no record, an earlier version, a
// record lost): a temporary write goes, a kept or removed copy goes back when
// nothing is in its place and goes when something is; never a user's file lost.
TEST(ChangeJournal, CopiesNoRecordNamesAreSettledWithoutLosingAFile) {
    struct Case {
        const char* name;
        Tree left;      // below the runtime folder
        Tree expected;  // after a start
    };
    const std::vector<Case> cases = {
        {"a kept copy beside its file",
         {{"instances/A/instance.json", "new"}, {"instances/A/instance.json.__vxl_kept~", "old"}},
         {{"instances/A/instance.json", "new"}}},
        {"a kept copy alone", {{"instances/A/instance.json.__vxl_kept~", "old"}}, {{"instances/A/instance.json", "old"}}},
        {"a removed copy alone",
         {{"instances/A/instance/mods/a.jar.__vxl_removed~", "jar"}},
         {{"instances/A/instance/mods/a.jar", "jar"}}},
        {"a removed copy beside a file of that name",
         {{"instances/A/instance/mods/a.jar", "new"}, {"instances/A/instance/mods/a.jar.__vxl_removed~", "old"}},
         {{"instances/A/instance/mods/a.jar", "new"}}},
        {"a removed world",
         {{"instances/A/instance/saves/w.__vxl_removed~/level.dat", "level"}},
         {{"instances/A/instance/saves/w/level.dat", "level"}}},
        {"a temporary write", {{"instances/A/instance.json.12-3.__vxl_tmp~", "half"}}, {}},
        {"a server's kept properties",
         {{"servers/S_1/server/server.properties", "new"}, {"servers/S_1/server/server.properties.__vxl_kept~", "old"}},
         {{"servers/S_1/server/server.properties", "new"}}},
        {"a server's removed data pack",
         {{"servers/S_1/server/world/datapacks/p.zip.__vxl_removed~", "zip"}},
         {{"servers/S_1/server/world/datapacks/p.zip", "zip"}}},
        {"a removed managed Java", {{"managed_javas/jdk.__vxl_removed~/bin/java", "j"}}, {{"managed_javas/jdk/bin/java", "j"}}},
        {"a file of the user's that looks like none", {{"instances/A/notes.__vxl_tmp~/x", "x"}},
         {{"instances/A/notes.__vxl_tmp~/x", "x"}}},
    };
    const auto files = [](const Tree& t) {
        Tree out;
        for (const auto& [k, v] : t)
            if (v != "<dir>") out[k] = v;
        return out;
    };
    for (const auto& c : cases) {
        testkit::TempDir dir;
        for (const auto& [rel, text] : c.left) put(dir.path() / rel, text);
        // Without the mark of a run that made copies and did not end cleanly, nothing is looked for.
        EXPECT_EQ(recover_changes(dir.path()).tidied, 0u) << c.name;
        put(dir.path() / "unsettled_copies", "");
        (void)recover_changes(dir.path());
        EXPECT_EQ(files(library(dir.path())), c.expected) << c.name;
        const ChangeRecovery again = recover_changes(dir.path());
        EXPECT_EQ(again.tidied, 0u) << c.name;
    }
}

// A record is data a disk or another program may damage: one that names a
// path outside the runtime folder, or cannot be read, never acts there, and
// never stops a start.
TEST(ChangeJournal, ARecordNeverActsOutsideTheRuntimeFolder) {
    const std::vector<std::pair<const char*, std::string>> records_left = {
        {"a folder made outside", R"({"what":"x","decision":"steps","steps":[{"kind":"made_folder","path":"../outside"}]})"},
        {"an absolute path", R"({"what":"x","decision":"steps","steps":[{"kind":"created","path":"/OUTSIDE/file"}]})"},
        {"a path that climbs out",
         R"({"what":"x","decision":"steps","steps":[{"kind":"set_aside","path":"instances/../../outside/file"}]})"},
        {"a move back from outside",
         R"({"what":"x","decision":"steps","steps":[{"kind":"moved","path":"instances/Taken","to":"../outside"}]})"},
        {"a kept copy finished outside",
         R"({"what":"x","decision":"commit","steps":[{"kind":"kept","path":"../outside/file"}]})"},
        {"damaged text", R"({"what":"x","decision":"steps","steps":[{"kind":)"},
        {"another kind", R"({"what":"x","decision":"steps","steps":[{"kind":"erased","path":"instances"}]})"},
    };
    for (const auto& [name, text] : records_left) {
        testkit::TempDir dir;
        const fs::path outside = dir.path() / "outside";
        const fs::path runtime = dir.path() / "runtime";
        put(outside / "file", "theirs");
        put(outside / "file.__vxl_removed~", "theirs too");
        put(outside / "file.__vxl_kept~", "kept");
        put(runtime / "instances" / "Mine" / "instance.json", "mine");
        std::string record = text;
        for (std::size_t at; (at = record.find("/OUTSIDE")) != std::string::npos;) record.replace(at, 8, outside.string());
        put(runtime / "change_journals" / "1-1-1.json", record);
        const Tree before_outside = tree(outside);
        const ChangeRecovery recovered = recover_changes(runtime);
        (void)recovered;
        EXPECT_EQ(tree(outside), before_outside) << name;
        EXPECT_EQ(library(runtime), (Tree{{"instances", "<dir>"}, {"instances/Mine", "<dir>"},
                                          {"instances/Mine/instance.json", "mine"}}))
            << name;
        EXPECT_EQ(records(runtime), std::vector<std::string>{}) << name;
    }
}

// The runtime folder named through a link while the steps name its real
// folders (or the other way round): the steps are recorded all the same, and a
// step outside it is refused before anything changes.
TEST(ChangeJournal, StepsAreRecordedBeneathTheRuntimeFolderHoweverItIsNamed) {
    testkit::TempDir dir;
    const fs::path real = dir.path() / "real";
    const fs::path link = dir.path() / "link";
    put(real / "mods" / "a.jar", "jar");
    put(dir.path() / "outside" / "b.jar", "theirs");
    fs::create_symlink(real, link);
    for (const auto& [runtime, entry] : {std::pair{link, real / "mods" / "a.jar"}, std::pair{real, link / "mods" / "a.jar"}}) {
        {
            Rollback rollback(runtime, "a test change");
            ASSERT_TRUE(set_aside(rollback, entry).ok()) << runtime;
            EXPECT_FALSE(set_aside(rollback, dir.path() / "outside" / "b.jar").ok()) << runtime;
        }
        EXPECT_EQ(recover_changes(runtime).undone, 1u) << runtime;
        EXPECT_EQ(tree(real), (Tree{{"mods", "<dir>"}, {"mods/a.jar", "jar"}, {"change_journals", "<dir>"}})) << runtime;
    }
    EXPECT_EQ(tree(dir.path() / "outside"), (Tree{{"b.jar", "theirs"}}));
}

// A failure runs every undo, newest first, also past one that fails, and no
// commit work; a success runs the commit work in order and no undo.
TEST(Rollback, UndoesNewestFirstAndCommitsInOrder) {
    rt::Runtime runtime(1);
    for (const Outcome outcome : {Outcome::Commit, Outcome::Failure}) {
        std::vector<std::string> ran;
        Rollback rollback;
        for (const std::string step : {"a", "b", "c"}) {
            rollback.undo("undo " + step, [&ran, step]() -> Result<void> {
                ran.push_back("undo " + step);
                if (step == "b") return Error::msg("cannot");
                return ok();
            });
            rollback.on_commit("finish " + step, [&ran, step]() -> Result<void> {
                ran.push_back("finish " + step);
                if (step == "a") return Error::msg("cannot");
                return ok();
            });
        }
        const auto settled = settle(runtime, rollback, outcome);
        if (outcome == Outcome::Commit) {
            EXPECT_TRUE(settled.ok());
            EXPECT_EQ(ran, (std::vector<std::string>{"finish a", "finish b", "finish c"}));
        } else {
            EXPECT_EQ(settled.error().display(), "the row failed");
            EXPECT_EQ(ran, (std::vector<std::string>{"undo c", "undo b", "undo a"}));
        }
        // Settled once: nothing is left to run.
        ran.clear();
        (void)settle(runtime, rollback, Outcome::Failure);
        EXPECT_TRUE(ran.empty());
    }
}

// Refusals come before anything changes: a folder is never kept as a file,
// and a move never replaces what is at its target.
TEST(Rollback, StepsThatCannotBeUndoneAreRefused) {
    rt::Runtime runtime(1);
    testkit::TempDir dir;
    put(dir.path() / "instance.json" / "x", "x");
    put(dir.path() / "Old" / "a", "a");
    put(dir.path() / "New" / "b", "b");
    const auto before = tree(dir.path());
    Rollback rollback;
    EXPECT_FALSE(keep_previous(rollback, dir.path() / "instance.json").ok());
    EXPECT_FALSE(move_entry(rollback, dir.path() / "Old", dir.path() / "New").ok());
    EXPECT_TRUE(settle(runtime, rollback, Outcome::Commit).ok());
    EXPECT_EQ(tree(dir.path()), before);
}

}  // namespace
}  // namespace tarnel::domain
