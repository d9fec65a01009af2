#include "tarnel_app/domain/Rollback.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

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

// Each step of a change, settled both ways: a failure leaves the folder as it
// was before the step, a commit leaves what the step meant and nothing of the
// undo's own (no kept or set-aside entry).
TEST(Rollback, EachStepIsUndoneOrKept) {
    using Tree = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> setup;
        std::function<Result<void>(Rollback&, const fs::path&)> step;
        Tree committed;
    };
    const auto write = [](const fs::path& p, const std::string& text) { return rt_path::write_atomic_blocking(p, text); };
    const std::vector<Case> cases = {
        {"a file replaced",
         [](const fs::path& r) { put(r / "instance.json", "old"); },
         [&](Rollback& rb, const fs::path& r) -> Result<void> {
             TRY(keep_previous(rb, r / "instance.json"));
             return write(r / "instance.json", "new");
         },
         {{"instance.json", "new"}}},
        {"a file written where none was",
         [](const fs::path&) {},
         [&](Rollback& rb, const fs::path& r) -> Result<void> {
             TRY(keep_previous(rb, r / "icon.png"));
             return write(r / "icon.png", "png");
         },
         {{"icon.png", "png"}}},
        {"a link replaced by a file",
         [](const fs::path& r) {
             put(r / "elsewhere", "theirs");
             fs::create_symlink("elsewhere", r / "server.properties");
         },
         [&](Rollback& rb, const fs::path& r) -> Result<void> {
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
        {"a folder placed before its row",
         [](const fs::path&) {},
         [](Rollback& rb, const fs::path& r) -> Result<void> {
             put(r / "Fresh" / "instance.json", "j");
             TRY(mark_row_pending(r / "Fresh"));
             settle_placed_folder(rb, r / "Fresh");
             return ok();
         },
         {{"Fresh", "<dir>"}, {"Fresh/instance.json", "j"}}},
        {"a folder marked before its row goes",
         [](const fs::path& r) { put(r / "Doomed" / "instance.json", "j"); },
         [](Rollback& rb, const fs::path& r) { return mark_row_pending(rb, r / "Doomed"); },
         {{"Doomed", "<dir>"}, {"Doomed/.pending_row", ""}, {"Doomed/instance.json", "j"}}},
    };
    rt::Runtime runtime(1);
    for (const auto& c : cases)
        for (const Outcome outcome : {Outcome::Commit, Outcome::Failure}) {
            const std::string label = std::string(c.name) + (outcome == Outcome::Commit ? ", committed" : ", failed");
            testkit::TempDir dir;
            c.setup(dir.path());
            const Tree before = tree(dir.path());
            Rollback rollback;
            auto stepped = testkit::block_on(runtime, rt::spawn_blocking([&] { return c.step(rollback, dir.path()); }));
            ASSERT_TRUE(stepped.ok()) << label << ": " << stepped.error().display_chain();
            const auto settled = settle(runtime, rollback, outcome);
            EXPECT_EQ(settled.ok(), outcome == Outcome::Commit) << label;
            EXPECT_EQ(tree(dir.path()), outcome == Outcome::Commit ? c.committed : before) << label;
        }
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
