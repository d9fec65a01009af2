/*
 * Exercises a task and its subtask handles directly, without a registry or a service. The handles
 * write their progress into the task, and make_domain_task folds that state into a snapshot with
 * an overall value, byte counts and the list of active subtasks. The overall value is computed
 * from the subtasks once the task's progress has been set to ProgressKnown, so the tests make that
 * edit before reading it. Owners are mostly ended explicitly with complete() or fail(), because
 * destroying an unfinished owner fails its task. The remaining tests cover the change
 * notifications and the JSON form.
 */
#include "tarnel_app/managers/vtask/VisualTask.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_core/serde/Serde.hpp"

namespace tarnel {
namespace {

using domain::Translation;
using domain::TranslationKey;

Translation title(std::string name) { return Translation::instance_task_launch(std::move(name)); }
// Translation::of takes its key as a template argument, so a runtime key has to be mapped by a
// branch. Any key other than InstanceTaskLaunchDownloadFiles gives the
// InstanceTaskLaunchExtractNatives title.
Translation sub(TranslationKey k = TranslationKey::InstanceTaskLaunchDownloadFiles) {
    return k == TranslationKey::InstanceTaskLaunchDownloadFiles ? Translation::of<TranslationKey::InstanceTaskLaunchDownloadFiles>()
                                                                : Translation::of<TranslationKey::InstanceTaskLaunchExtractNatives>();
}

// std::get throws std::bad_variant_access when the progress is indeterminate or failed, so this
// needs a task already set to ProgressKnown.
float known_value(const domain::Task& t) { return std::get<domain::ProgressKnown>(t.progress).value; }

// Each row builds a fresh task, applies its steps in order and checks one snapshot. The value is
// the sum of each subtask's fraction times its share of the total weight.
TEST(VisualTask, SnapshotArithmetic) {
    struct Step {
        float weight = 1.0f;
        std::function<void(vtask::Subtask&)> act;  // empty: never updated
    };
    // The float argument of `value_ok` is the overall value; `active` is the number of subtasks
    // expected in the snapshot's list, which leaves out those never started and those done.
    struct Case {
        const char* name;
        std::vector<Step> subtasks;
        std::function<bool(float)> value_ok;
        std::uint32_t downloaded, download_total;
        std::size_t active;
    };
    // Compares bit for bit in effect: == rejects NaN, and the sign check rejects -0.0, which would
    // otherwise equal 0.0.
    auto exactly = [](float want) { return [want](float v) { return v == want && !std::signbit(v); }; };
    auto item = [](std::uint32_t c, std::uint32_t t) { return [=](vtask::Subtask& s) { s.update_progress(vtask::ItemProgress{c, t}); }; };
    // The trailing false means the download is not yet marked complete. Reaching the total does
    // not mark it, so such a subtask stays active even at 10/10.
    auto download = [](std::uint32_t d, std::uint32_t t) {
        return [=](vtask::Subtask& s) { s.update_progress(vtask::DownloadProgress{d, t, false}); };
    };
    // Completes the download after its last report, so 4/10 counts as a whole step while the byte
    // counts stay 4 and 10.
    auto done_download = [](std::uint32_t d, std::uint32_t t) {
        return [=](vtask::Subtask& s) {
            s.update_progress(vtask::DownloadProgress{d, t, false});
            s.complete_download();
        };
    };
    // Weights 1 and 3 with 1/3 and 50/100 give 0.25 * 1/3 + 0.75 * 0.5 = 0.4583. Weights 2 and 0.5
    // with 7/9 and 4/4 give 0.8 * 7/9 + 0.2 = 0.8222. The hex literals pin the rounding too: the
    // row about dividing first expects 4/9 one step above the nearest float, so reordering the
    // arithmetic can break it without being mathematically wrong. In the last row 4000000000 +
    // 400000000 exceeds 4294967295, and the sums stay at that limit instead of wrapping.
    const Case cases[] = {
        {"no subtasks gives zero", {}, exactly(0.0f), 0, 0, 0},
        {"weights 1 and 3, item 1/3 and download 50/100",
         {{1.0f, item(1, 3)}, {3.0f, download(50, 100)}}, exactly(0x1.d55556p-2f), 50, 100, 2},
        {"division by the weight sum comes first",
         {{1.0f, item(1, 3)}, {1.0f, [](vtask::Subtask& s) { s.complete_items(); }}, {1.0f, {}}},
         exactly(0x1.c71c74p-2f), 0, 0, 1},
        {"finished item leaves the active list", {{2.0f, item(7, 9)}, {0.5f, item(4, 4)}}, exactly(0x1.a4fa5p-1f), 0, 0, 1},
        {"fresh subtask counts zero and is not active", {{1.0f, {}}, {1.0f, item(1, 1)}}, exactly(0.5f), 0, 0, 0},
        {"item total 0 is finished", {{1.0f, item(0, 0)}}, exactly(1.0f), 0, 0, 0},
        {"download total 0 not yet complete counts nothing", {{1.0f, download(0, 0)}, {1.0f, item(1, 1)}},
         exactly(0.5f), 0, 0, 1},
        {"no more bytes done than in all", {{1.0f, download(5, 0)}}, exactly(0.0f), 0, 0, 1},
        {"all weights 0 weigh the same", {{0.0f, item(1, 2)}, {0.0f, item(2, 2)}}, exactly(0.75f), 0, 0, 1},
        {"a negative weight counts nothing", {{-1.0f, item(0, 2)}, {1.0f, item(2, 2)}}, exactly(1.0f), 0, 0, 1},
        {"download at its end stays active until completed", {{1.0f, download(10, 10)}}, exactly(1.0f), 10, 10, 1},
        {"a completed download is whole and keeps its numbers", {{1.0f, done_download(4, 10)}}, exactly(1.0f), 4, 10, 0},
        {"complete_items turns a download opaque",
         {{1.0f, [](vtask::Subtask& s) { s.update_progress(vtask::DownloadProgress{4, 10, false}); s.complete_items(); }}},
         exactly(1.0f), 0, 0, 0},
        {"download sums stop at the largest count",
         {{1.0f, download(4000000000u, 4000000000u)}, {1.0f, download(400000000u, 400000000u)}}, exactly(1.0f),
         UINT32_MAX, UINT32_MAX, 2},
    };
    for (const auto& c : cases) {
        vtask::VisualTask task(title(c.name));
        std::vector<vtask::Subtask> handles;
        for (const auto& s : c.subtasks) {
            handles.push_back(task.subtask(sub()));
            handles.back().set_weight(s.weight);
            // An empty std::function throws when called, so the check is needed; skipping it
            // leaves the subtask in its never updated state.
            if (s.act) s.act(handles.back());
        }
        task.edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
        auto snap = task.make_domain_task(7);
        EXPECT_EQ(snap.id, 7);
        // Rows with zero totals or zero weights would give NaN or infinity if a division by zero
        // got through.
        EXPECT_TRUE(std::isfinite(known_value(snap))) << c.name;
        EXPECT_TRUE(c.value_ok(known_value(snap))) << c.name << ": " << known_value(snap);
        EXPECT_EQ(snap.downloaded, c.downloaded) << c.name;
        EXPECT_EQ(snap.download_total, c.download_total) << c.name;
        EXPECT_EQ(snap.active_subtasks.size(), c.active) << c.name;
        std::move(task).complete();
    }
}

// A first install: the check pass stops at the first missing file, the
// download pass then counts every file again (found or fetched). Passes over
// the same files count their bytes once, as far as the furthest got; other
// downloads add theirs.
TEST(VisualTask, PassesOverTheSameFilesCountTheirBytesOnce) {
    vtask::VisualTask task(title("install"));
    // Each call returns a new identity. Subtasks created with the same one are counted as passes
    // over the same files.
    const auto game_files = task.file_set();
    EXPECT_NE(game_files, task.file_set());
    // The download pass is created before the check pass but reports after it, so the result
    // cannot depend on creation order. `pack` names no set and is added separately.
    auto download = task.subtask(sub(), game_files);
    auto check = task.subtask(sub(TranslationKey::InstanceTaskLaunchExtractNatives), game_files);
    auto pack = task.subtask(sub());
    task.edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
    auto bytes = [&] {
        auto snap = task.make_domain_task(1);
        return std::to_string(snap.downloaded) + "/" + std::to_string(snap.download_total);
    };
    pack.update_progress(vtask::DownloadProgress{300, 300, false});
    pack.complete_download();
    check.update_progress(vtask::DownloadProgress{50, 1000, false});
    // The pack's 300/300 plus the check pass's 50/1000.
    EXPECT_EQ(bytes(), "350/1300");
    check.complete_download();
    download.update_progress(vtask::DownloadProgress{0, 1000, false});
    // The download pass starts from 0, but the furthest pass of the set is still at 50, so the
    // shown count does not drop.
    EXPECT_EQ(bytes(), "350/1300");
    download.update_progress(vtask::DownloadProgress{700, 1000, false});
    // The download pass has overtaken the check pass: 700 replaces 50 rather than adding to it,
    // and with the pack's 300 that makes 1000.
    EXPECT_EQ(bytes(), "1000/1300");
    download.update_progress(vtask::DownloadProgress{1000, 1000, false});
    download.complete_download();
    EXPECT_EQ(bytes(), "1300/1300");
    std::move(task).complete();
}

// The steps an operation turned out not to need count as done once it says
// it got past them; a step that starts afterwards counts as it goes.
TEST(VisualTask, SkippedStepsCountAsDone) {
    vtask::VisualTask task(title("launch"));
    auto files = task.subtask(sub());
    auto java = task.subtask(sub());
    auto import = task.subtask(sub(TranslationKey::InstanceTaskLaunchExtractNatives));
    task.edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
    files.update_progress(vtask::ItemProgress{2, 2});
    // One finished step out of three of equal weight; the other two have not started and count
    // zero.
    EXPECT_EQ(known_value(task.make_domain_task(1)), 1.0f / 3.0f);
    auto rx = task.notifications();
    (void)rx.borrow_and_update();
    // The receiver's current value was marked as seen just before, so the change reported next
    // comes from this call. It turns `java` and `import` into done steps, raising the value from
    // 1/3 to 1.
    task.skip_unstarted();
    EXPECT_TRUE(rx.has_changed());
    auto skipped = task.make_domain_task(1);
    EXPECT_EQ(known_value(skipped), 1.0f);
    EXPECT_TRUE(skipped.active_subtasks.empty());
    import.update_progress(vtask::ItemProgress{1, 4});
    auto later = task.make_domain_task(1);
    // `import` gives up its skipped state when it reports: (1 + 1 + 0.25) / 3 = 0.75, so the value
    // may go down. The comparison allows a few units of float rounding from adding thirds.
    EXPECT_FLOAT_EQ(known_value(later), 0.75f);
    ASSERT_EQ(later.active_subtasks.size(), 1u);
    EXPECT_EQ(later.active_subtasks[0].name, sub(TranslationKey::InstanceTaskLaunchExtractNatives));
    std::move(task).complete();
}

// A new task is indeterminate and stays so whatever its subtasks report, though they are already
// listed as active.
TEST(VisualTask, ProgressFollowsSubtasksOnlyWhenKnown) {
    vtask::VisualTask task(title("x"));
    auto s = task.subtask(sub());
    s.update_progress(vtask::ItemProgress{1, 2});
    auto snap = task.make_domain_task(1);
    EXPECT_TRUE(std::holds_alternative<domain::ProgressIndeterminate>(snap.progress));
    ASSERT_EQ(snap.active_subtasks.size(), 1u);
    auto* shown = std::get_if<domain::ItemSnapshot>(&snap.active_subtasks[0].progress);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->current, 1u);

    // A dropped handle leaves its last state in the task.
    { auto gone = std::move(s); }
    task.edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
    EXPECT_EQ(known_value(task.make_domain_task(1)), 0.5f);
    // Reuses the moved-from variable for a second subtask. The first one remains in the task at
    // 1/2, which is why two are active below, in creation order.
    s = task.subtask(sub(TranslationKey::InstanceTaskLaunchExtractNatives));
    // The title can be changed after creation, and the snapshot shows the new one.
    s.update([](vtask::SubtaskData& d) { d.title = Translation::server_task_download_server_pack("SMP"); });
    s.update_progress(vtask::OpaqueProgress{});
    auto retitled = task.make_domain_task(1);
    ASSERT_EQ(retitled.active_subtasks.size(), 2u);
    EXPECT_EQ(retitled.active_subtasks[1].name, Translation::server_task_download_server_pack("SMP"));
    std::move(task).complete();
}

TEST(VisualTask, EndStates) {
    using Notifications = rt::Watch<vtask::NotifyState>::Receiver;
    // Returns a pending notification once and marks it as seen. The channel keeps the latest value
    // alone, so several changes between two calls show up as one.
    auto last = [](Notifications& rx) -> std::optional<vtask::NotifyState> {
        if (!rx.has_changed()) return std::nullopt;
        return rx.borrow_and_update();
    };
    {
        vtask::VisualTask owner(title("completed"));
        vtask::VisualTask copy(owner);
        auto rx = copy.notifications();
        { vtask::VisualTask another(copy); }  // dropping a copy never ends the task
        EXPECT_EQ(last(rx), std::nullopt);
        auto s = owner.subtask(sub());
        s.update_progress(vtask::ItemProgress{0, 1});
        // Creating the subtask and updating it may both notify; just the latest state is visible
        // here.
        EXPECT_EQ(last(rx), vtask::NotifyState::Update);
        std::move(owner).complete();
        // Completion sends Drop, whereas the failure cases below send Update: a failed task still
        // has something to show.
        EXPECT_EQ(last(rx), vtask::NotifyState::Drop);
        EXPECT_FALSE(copy.is_failed());
    }
    {
        vtask::VisualTask owner(title("failed"));
        vtask::VisualTask copy(owner);
        auto rx = copy.notifications();
        std::move(owner).fail(Error::msg("disk full").context("Failed to extract natives"));
        EXPECT_EQ(last(rx), vtask::NotifyState::Update);
        auto snap = copy.make_domain_task(3);
        auto* failed = std::get_if<domain::ProgressFailed>(&snap.progress);
        ASSERT_TRUE(failed);
        // The chain is joined from the outermost context to the root cause.
        EXPECT_EQ(failed->error.display_chain(), "Failed to extract natives: disk full");
    }
    {
        // An owner that goes away without completing (an exception, an early return) fails the task.
        std::optional<vtask::VisualTask> copy;
        // The copy and its receiver are declared outside the try block so that they outlive the
        // owner and can observe what its destruction did.
        std::optional<Notifications> rx;
        try {
            vtask::VisualTask owner(title("abandoned"));
            copy.emplace(owner);
            rx.emplace(copy->notifications());
            vtask::VisualTask moved(std::move(owner));  // ownership moves with the object
            // Unwinding destroys `moved` before `owner`. As `moved` holds the ownership by then,
            // its destructor is the one that fails the task.
            throw std::runtime_error("early exit");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(last(*rx), vtask::NotifyState::Update);
        EXPECT_TRUE(copy->is_failed());
    }
}

TEST(VisualTask, WireForm) {
    vtask::VisualTask task(Translation::of<TranslationKey::CacheCleanup>());
    auto files = task.subtask(sub());
    auto natives = task.subtask(sub(TranslationKey::InstanceTaskLaunchExtractNatives));
    // Never updated, so it is missing from the active list in the JSON, but it still takes a third
    // of the weight.
    auto idle = task.subtask(sub());
    files.update_progress(vtask::DownloadProgress{5, 0, false});
    natives.update_progress(vtask::OpaqueProgress{});
    task.edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
    // A download without a total yet counts nothing: a number, not 0/0.
    EXPECT_EQ(serde::to_string(serde::convert<api::FETask>(task.make_domain_task(4))),
              R"({"id":4,"name":{"translation":"CacheCleanup"},"progress":{"type":"Known","value":0.0},)"
              R"("downloaded":0,"download_total":0,"active_subtasks":[)"
              R"({"name":{"translation":"InstanceTaskLaunchDownloadFiles"},"progress":{"download":{"downloaded":0,"total":0}}},)"
              R"({"name":{"translation":"InstanceTaskLaunchExtractNatives"},"progress":"opaque"}]})");

    // The same handle switches from bytes to items. The value becomes (1/3 + 0 + 0) / 3 = 1/9,
    // since an unfinished opaque step counts zero.
    files.update_progress(vtask::ItemProgress{1, 3});
    auto json = serde::to_json(serde::convert<api::FETask>(task.make_domain_task(4)));
    // A single-precision value widened to double.
    const double value = json["progress"]["value"].get<double>();
    // A round trip through float leaves the number unchanged only if it was a float to begin with;
    // 1/9 computed in double would not pass.
    EXPECT_EQ(value, static_cast<double>(static_cast<float>(value)));
    EXPECT_NEAR(value, 1.0 / 9.0, 1e-7);
    EXPECT_EQ(json["active_subtasks"][0]["progress"].dump(), R"({"item":{"current":1,"total":3}})");

    vtask::VisualTask fresh(title("fresh"));
    // The indeterminate form carries the type and no value member.
    EXPECT_EQ(serde::to_json(serde::convert<api::FETask>(fresh.make_domain_task(9)))["progress"].dump(),
              R"({"type":"Indeterminate"})");
    std::move(fresh).fail(Error::msg("boom"));
    std::move(task).complete();
}

}  // namespace
}  // namespace tarnel
