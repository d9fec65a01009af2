/*
 * Drives CacheTargets directly: overrides, one priority and a plain queue go in, select() names
 * the entity to serve next, and release_target() ends that entity's requests with success or an
 * error. Completions run inside the call that ends them, so the recorded strings can be compared
 * right after it. Handing a selection's `requests` back to release_target() limits the release to
 * what had been asked when that selection was made.
 */
#include "tarnel_app/managers/metadata/cache/CacheTargets.hpp"

#include <gtest/gtest.h>

namespace tarnel::metadata {
namespace {

// Records what each completion received ("ok" or the error text).
struct Outcomes {
    std::vector<std::string> got;
    // The closure keeps a pointer to this object, so an Outcomes must stay in place and outlive
    // the targets that hold its completions. The tests declare it before them, so it is destroyed
    // after them.
    Completion make(std::string name) {
        return [this, name](Result<void> r) { got.push_back(name + ":" + (r.ok() ? "ok" : r.error().display())); };
    }
};

const CacheEntityId A = CacheEntityId::instance(1), B = CacheEntityId::instance(2), C = CacheEntityId::server(3);

TEST(CacheTargetsTest, DisplayForms) {
    EXPECT_EQ(to_string(CacheEntityId::instance(42)), "instance 42");
    EXPECT_EQ(to_string(CacheEntityId::server(0)), "server 0");
    EXPECT_EQ(to_string(CacheEntityId::instance(-3)), "instance -3");
}

TEST(CacheTargetsTest, SelectionOrder) {
    CacheTargets t;
    EXPECT_FALSE(t.select());
    // Requests go in from weakest to strongest, so the order A, B, C seen below comes from their
    // kind and not from arrival.
    t.push_back(C);
    t.set_priority({B, {}});
    t.set_override({A, {}});
    EXPECT_EQ(t.select()->entity, A);
    EXPECT_TRUE(t.select()->is_override);
    EXPECT_FALSE(t.select()->is_priority);
    EXPECT_TRUE(t.release_target(A, {}));
    EXPECT_EQ(t.select()->entity, B);
    EXPECT_TRUE(t.select()->is_priority);
    EXPECT_TRUE(t.release_target(B, {}));
    EXPECT_EQ(t.select()->entity, C);
    EXPECT_FALSE(t.select()->is_priority || t.select()->is_override);

    // One entity asked for both ways gives a single selection with both flags set.
    CacheTargets same;
    same.set_override({A, {}});
    same.set_priority({A, {}});
    EXPECT_TRUE(same.select()->is_override && same.select()->is_priority);
}

TEST(CacheTargetsTest, OverridesOfDifferentEntitiesQueue) {
    Outcomes o;
    CacheTargets t;
    t.set_override({A, o.make("a")});
    t.set_override({B, o.make("b")});
    EXPECT_TRUE(o.got.empty());  // nobody's waiter is canceled
    EXPECT_EQ(t.select()->entity, A);
    t.release_target(A, {});
    EXPECT_EQ(t.select()->entity, B);
    // The waiter sees only the outer message; the cause passed here does not appear in its display
    // text.
    t.release_target(B, Error::msg("disk on fire"));
    EXPECT_EQ(o.got, (std::vector<std::string>{"a:ok", "b:error caching mods for entity"}));
}

TEST(CacheTargetsTest, SameEntityOverridesCompleteTogether) {
    Outcomes o;
    CacheTargets ok, failed;
    ok.set_override({A, o.make("x")});
    ok.set_override({A, o.make("y")});
    EXPECT_EQ(ok.overrides.size(), 1u);
    ok.release_target(A, {});
    failed.set_override({A, o.make("p")});
    failed.set_override({A, o.make("q")});
    failed.release_target(A, Error::msg("boom"));
    EXPECT_EQ(o.got, (std::vector<std::string>{"x:ok", "y:ok", "p:error caching mods for entity",
                                               "q:error caching mods for entity"}));
}

// A pass releases what was asked before it was selected; a request of its
// entity made during it is left to the next pass.
TEST(CacheTargetsTest, RequestsMadeDuringAPassWaitForTheNext) {
    Outcomes o;
    CacheTargets t;
    t.push_back(A);
    t.set_priority({A, o.make("watched")});
    const auto pass = t.select();
    t.set_override({A, o.make("install")});
    t.set_priority({A, o.make("watched again")});
    // Replacing the priority above has already ended "watched" with an error. The override and the
    // new priority are both newer than `pass`, so true here stands for the queue entry alone.
    EXPECT_TRUE(t.release_target(A, {}, pass->requests));  // its queue entry
    EXPECT_EQ(o.got, (std::vector<std::string>{"watched:Caching priority was lost"}));
    const auto next = t.select();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->entity, A);
    EXPECT_TRUE(next->is_override && next->is_priority);
    EXPECT_TRUE(t.release_target(A, {}, next->requests));
    EXPECT_EQ(o.got, (std::vector<std::string>{"watched:Caching priority was lost", "install:ok", "watched again:ok"}));
    EXPECT_FALSE(t.select());

    // A second waiter of an override already waiting ends with the later pass too.
    CacheTargets merged;
    merged.set_override({A, o.make("first")});
    const auto first_pass = merged.select();
    merged.set_override({A, o.make("second")});
    // False, because the merged override now counts as newer than `first_pass`.
    EXPECT_FALSE(merged.release_target(A, {}, first_pass->requests));
    EXPECT_TRUE(merged.release_target(A, {}, merged.select()->requests));
    EXPECT_EQ(o.got.back(), "second:ok");
}

TEST(CacheTargetsTest, PriorityAndQueueRelease) {
    Outcomes o;
    CacheTargets t;
    t.set_priority({A, o.make("first")});
    // Unlike overrides, a second priority does not merge, even for the same entity: the earlier
    // waiter fails at once.
    t.set_priority({A, o.make("second")});
    EXPECT_EQ(o.got, (std::vector<std::string>{"first:Caching priority was lost"}));

    CacheTargets q;
    for (auto e : {A, B, A, C}) q.push_back(e);
    // One release drops every copy of A and keeps the others in order: A, B, A, C becomes B, C. An
    // entity that is not held gives false.
    EXPECT_TRUE(q.release_target(A, {}));
    EXPECT_EQ(q.queue, (std::deque<CacheEntityId>{B, C}));
    EXPECT_FALSE(q.release_target(CacheEntityId::server(9), {}));
}

}  // namespace
}  // namespace tarnel::metadata
