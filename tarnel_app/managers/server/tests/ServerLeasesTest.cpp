/*
 * Checks which uses of one server may overlap, by holding one lease, asking for a second from a
 * spawned task and looking at whether that task was granted, refused or left waiting. take() turns
 * a table entry into the matching ServerLeases call, ask() stores the answer in an Asking that the
 * test can poll, and settle() gives the queued tasks their turns before anything is judged. The
 * later tests cover a queued deletion, a lease destroyed without a release, and the cancelling of
 * one kind of work on two servers at once. Spawned tasks hold references, so their group is waited
 * for while those objects still live.
 */
#include "tarnel_app/managers/server/ServerLeases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::server_test::leases_cases {
namespace {

using namespace std::chrono_literals;
using domain::server::ServerId;
using server::ServerChange;
using server::ServerLeases;
using server::ServerWork;
using Lease = ServerLeases::Lease;
using What = std::variant<ServerWork, ServerChange>;

constexpr ServerId kId{5};

// Each post puts the rest of this coroutine behind the work already queued, so tasks that are
// ready run first. Ten rounds leave room for a chain such as release, wake the waiter, store its
// outcome, without a clock. "Waits" in these tests therefore means "not done after ten turns".
rt::Task<void> settle() {
    for (int i = 0; i < 10; ++i)
        co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
}

// Not a coroutine itself: it hands back the task that change() or hold() made, for the caller to
// await. The variant has two alternatives, so once get_if finds no ServerChange the std::get
// cannot throw.
rt::Task<Result<Lease>> take(ServerLeases& leases, ServerId id, What what) {
    if (const auto* change = std::get_if<ServerChange>(&what)) return leases.change(id, *change);
    return leases.hold(id, std::get<ServerWork>(what));
}

std::string name_of(const What& what) {
    if (std::holds_alternative<ServerChange>(what)) return "deletion";
    switch (std::get<ServerWork>(what)) {
        case ServerWork::Install: return "install";
        case ServerWork::AddonDownload: return "add-on download";
        case ServerWork::FileEdit: return "file edit";
        case ServerWork::FolderUse: return "folder use";
        case ServerWork::Start: return "start";
    }
    // Reached only by a value outside the cases above. The switch has no default, so a compiler
    // that checks enum switches can point at a kind added later.
    return "?";
}

// An empty outcome means the request still waits; a filled one holds a lease or a refusal. A
// granted lease lives in here, so it stays held until the outcome is reset or the Asking dies.
struct Asking {
    std::optional<Result<Lease>> outcome;
    bool done() const { return outcome.has_value(); }
};

// The outcome is stored only after the await ends, so done() stays false for as long as the
// request waits. `leases` and `into` are references and must outlive the task.
rt::Task<void> ask(ServerLeases& leases, ServerId id, What what, Asking& into) {
    auto taking = take(leases, id, what);
    into.outcome.emplace(co_await std::move(taking));
}

// Waits and Cancels both leave the asker waiting; they differ in whether the holder's token is
// cancelled meanwhile.
enum class Outcome { Granted, Refused, Waits, Cancels };

// These are compared with the whole text of error().display(), so a reworded refusal has to change
// here too.
constexpr const char* kDeleted = "Server is being deleted";
constexpr const char* kInstalling = "Server is currently installing \u2014 wait for install to finish";
constexpr const char* kDownloading = "Cannot reinstall while content is being downloaded into the server";
constexpr const char* kStarting = "Server is already starting";

// Every kind of the table, so that each pair of them is a case below.
const std::vector<What> kKinds = {ServerChange::Deletion, ServerWork::Install, ServerWork::AddonDownload,
                                  ServerWork::FileEdit,   ServerWork::FolderUse, ServerWork::Start};

// The table of ServerLeases.hpp, cell by cell, with the refusal the UI shows.
TEST(ServerLeases, EachCellOfTheTable) {
    using C = ServerChange;
    using W = ServerWork;
    struct Case {
        What held;
        What asked;
        Outcome outcome;
        const char* refusal = nullptr;
    };
    // The order within a row matters: a folder use asked during an install is granted, while an
    // install asked during a folder use waits.
    const std::vector<Case> cases = {
        {C::Deletion, C::Deletion, Outcome::Waits},
        {C::Deletion, W::Install, Outcome::Refused, kDeleted},
        {C::Deletion, W::AddonDownload, Outcome::Refused, kDeleted},
        {C::Deletion, W::FileEdit, Outcome::Refused, kDeleted},
        {C::Deletion, W::FolderUse, Outcome::Refused, kDeleted},
        {C::Deletion, W::Start, Outcome::Refused, kDeleted},
        {W::Install, C::Deletion, Outcome::Cancels},
        {W::Install, W::Install, Outcome::Refused, kInstalling},
        {W::Install, W::AddonDownload, Outcome::Refused, kInstalling},
        {W::Install, W::FileEdit, Outcome::Refused, kInstalling},
        {W::Install, W::FolderUse, Outcome::Granted},
        {W::Install, W::Start, Outcome::Refused, kInstalling},
        {W::AddonDownload, C::Deletion, Outcome::Cancels},
        {W::AddonDownload, W::Install, Outcome::Refused, kDownloading},
        {W::AddonDownload, W::AddonDownload, Outcome::Granted},
        {W::AddonDownload, W::FileEdit, Outcome::Granted},
        {W::AddonDownload, W::FolderUse, Outcome::Granted},
        {W::AddonDownload, W::Start, Outcome::Granted},
        {W::FileEdit, C::Deletion, Outcome::Waits},
        {W::FileEdit, W::Install, Outcome::Waits},
        {W::FileEdit, W::AddonDownload, Outcome::Waits},
        {W::FileEdit, W::FileEdit, Outcome::Waits},
        {W::FileEdit, W::FolderUse, Outcome::Waits},
        {W::FileEdit, W::Start, Outcome::Waits},
        {W::FolderUse, C::Deletion, Outcome::Waits},
        {W::FolderUse, W::Install, Outcome::Waits},
        {W::FolderUse, W::AddonDownload, Outcome::Waits},
        {W::FolderUse, W::FileEdit, Outcome::Waits},
        {W::FolderUse, W::FolderUse, Outcome::Waits},
        {W::FolderUse, W::Start, Outcome::Waits},
        {W::Start, C::Deletion, Outcome::Cancels},
        {W::Start, W::Install, Outcome::Refused, kStarting},
        {W::Start, W::AddonDownload, Outcome::Granted},
        {W::Start, W::FileEdit, Outcome::Granted},
        {W::Start, W::FolderUse, Outcome::Granted},
        {W::Start, W::Start, Outcome::Refused, kStarting},
    };
    // Zero matches reveal a missing cell, two a doubled one. Six kinds make 36 pairs; a seventh in
    // kKinds would fail 13 times until its rows are added.
    for (const auto& held : kKinds)
        for (const auto& asked : kKinds)
            EXPECT_EQ(std::count_if(cases.begin(), cases.end(),
                                    [&](const Case& c) { return c.held == held && c.asked == asked; }),
                      1)
                << name_of(held) << " held, " << name_of(asked) << " asked: one case for each cell";
    rt::Runtime runtime(1);
    for (const auto& c : cases) {
        const std::string label = name_of(c.held) + " held, " + name_of(c.asked) + " asked";
        // New for each case, so a lease stuck in one cannot colour the next, and declared outside
        // the coroutine so that idle() can be asked after its locals are gone.
        ServerLeases leases;
        // The closure is a temporary that lives until the full expression ends, so its captured
        // references hold for as long as block_on runs the coroutine.
        runtime.block_on([&]() -> rt::Task<void> {
            auto taking = take(leases, kId, c.held);
            auto held = co_await std::move(taking);
            EXPECT_TRUE(held.ok()) << label;
            // gtest's ASSERT macros use a plain return, which a coroutine may not contain, hence
            // EXPECT followed by co_return.
            if (!held.ok()) co_return;
            const rt::CancellationToken token = held->token();
            // Declared before the group, so it is destroyed after it; the spawned task writes into
            // it.
            Asking asking;
            rt::TaskGroup group;
            group.spawn(ask(leases, kId, c.asked, asking));
            co_await settle();
            switch (c.outcome) {
                case Outcome::Granted:
                    EXPECT_TRUE(asking.done() && asking.outcome->ok()) << label;
                    break;
                case Outcome::Refused:
                    EXPECT_TRUE(asking.done() && !asking.outcome->ok()) << label;
                    if (asking.done() && !asking.outcome->ok()) {
                        EXPECT_EQ(asking.outcome->error().display(), c.refusal) << label;
                    }
                    break;
                case Outcome::Waits:
                case Outcome::Cancels:
                    EXPECT_FALSE(asking.done()) << label;
                    // The token belongs to the holder, not the asker. A deletion asked during a
                    // start must cancel it; asked during a file edit it must not, though it waits
                    // in both cases.
                    EXPECT_EQ(token.is_cancelled(), c.outcome == Outcome::Cancels) << label;
                    held->release();
                    co_await settle();
                    EXPECT_TRUE(asking.done() && asking.outcome->ok()) << label << ": not granted once released";
                    break;
            }
            // The limit turns a request that never ends into a failed check instead of a hang.
            auto waiting = rt::with_timeout(group.wait(), 10s);
            auto waited = co_await std::move(waiting);
            EXPECT_TRUE(waited.ok()) << label;
            // The second lease sits in `asking` and, where the case was granted or refused, the
            // first is still in `held`. Both are given up here.
            asking.outcome.reset();
            held = Lease();
        }());
        EXPECT_TRUE(leases.idle(kId)) << label << ": something stayed held";
    }
}

// A deletion that waits for an edit turns away the edits asked after it, and a
// lease dropped without a word (its owner gone) lets the deletion through.
TEST(ServerLeases, AWaitingDeletionRefusesLaterWorkAndADroppedLeaseEndsItsWait) {
    rt::Runtime runtime(1);
    ServerLeases leases;
    runtime.block_on([&]() -> rt::Task<void> {
        // An optional, so that reset() can destroy the lease with no call to release().
        std::optional<Lease> edit;
        {
            auto editing = leases.hold(kId, ServerWork::FileEdit);
            auto held = co_await std::move(editing);
            EXPECT_TRUE(held.ok());
            if (!held.ok()) co_return;
            // The lease moves out of the Result, which dies with this block, leaving `edit` as its
            // one owner.
            edit.emplace(std::move(*held));
        }
        Asking deletion, later;
        rt::TaskGroup group;
        group.spawn(ask(leases, kId, ServerChange::Deletion, deletion));
        co_await settle();
        // The deletion must already be queued here. Behind the first edit alone this one would
        // wait, so a refusal can only come from the waiting deletion.
        group.spawn(ask(leases, kId, ServerWork::FileEdit, later));
        co_await settle();
        EXPECT_FALSE(deletion.done());
        EXPECT_TRUE(later.done() && !later.outcome->ok() && later.outcome->error().display() == kDeleted);
        edit.reset();
        co_await settle();
        EXPECT_TRUE(deletion.done() && deletion.outcome->ok());
        auto waiting = rt::with_timeout(group.wait(), 10s);
        auto waited = co_await std::move(waiting);
        EXPECT_TRUE(waited.ok());
        // Another server is not concerned.
        auto holding_other = leases.hold(ServerId{6}, ServerWork::FileEdit);
        // The deletion's lease on kId is still held in `deletion` at this point, so the grant
        // shows that servers do not share leases.
        auto other = co_await std::move(holding_other);
        EXPECT_TRUE(other.ok());
    }());
    EXPECT_TRUE(leases.idle(kId));
}

// The service's stop: every download on every server is told to end, and the
// stop learns when the last one has.
TEST(ServerLeases, TheStopCancelsEveryDownloadAndSeesThemEnd) {
    rt::Runtime runtime(1);
    ServerLeases leases;
    runtime.block_on([&]() -> rt::Task<void> {
        auto first = leases.hold(kId, ServerWork::AddonDownload);
        auto a = co_await std::move(first);
        auto second = leases.hold(ServerId{6}, ServerWork::AddonDownload);
        auto b = co_await std::move(second);
        // Asked after the download on purpose: an edit is granted beside a download, but a
        // download asked during an edit would wait, and nothing here would end that wait.
        auto editing = leases.hold(kId, ServerWork::FileEdit);
        auto edit = co_await std::move(editing);
        EXPECT_TRUE(a.ok() && b.ok() && edit.ok());
        if (!a.ok() || !b.ok() || !edit.ok()) co_return;
        leases.cancel_all(ServerWork::AddonDownload);
        EXPECT_TRUE(a->token().is_cancelled());
        EXPECT_TRUE(b->token().is_cancelled());
        // Must time out: cancelling only sets the tokens, and both leases stay held until their
        // owners release them.
        auto waiting_early = rt::with_timeout(leases.released_all(ServerWork::AddonDownload), 50ms);
        auto early = co_await std::move(waiting_early);
        EXPECT_FALSE(early.ok());
        a->release();
        b->release();
        // The edit on kId is still held, so this ends only if the wait counts the asked kind
        // alone.
        auto waiting_end = rt::with_timeout(leases.released_all(ServerWork::AddonDownload), 10s);
        auto ended = co_await std::move(waiting_end);
        EXPECT_TRUE(ended.ok()) << "an edit is no download";
    }());
}

}  // namespace
}  // namespace tarnel::server_test::leases_cases
