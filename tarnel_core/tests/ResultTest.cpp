#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

#include "tarnel_core/error/Error.hpp"

namespace tarnel {
namespace {

// Counts the live values; its text is long enough to live on the heap, so a
// value destroyed twice or never shows under the sanitizers as well.
struct Tracked {
    static inline int live = 0;
    static inline bool refuse_copy = false;
    std::string text;

    explicit Tracked(std::string t) : text(std::move(t)) { ++live; }
    Tracked(const Tracked& o) : text(o.text) {
        if (refuse_copy) throw std::runtime_error("copy refused");
        ++live;
    }
    Tracked(Tracked&& o) noexcept : text(std::move(o.text)) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) = default;
    ~Tracked() { --live; }
};

Result<Tracked> make(bool ok, const std::string& name) {
    if (ok) return Tracked("the value of " + name + ", kept on the heap");
    return Error::msg("the error of " + name);
}

// "value: ..." or "error: ...", whichever the result holds.
std::string held(const Result<Tracked>& r) {
    return r.ok() ? "value: " + r.value().text : "error: " + r.error().display();
}

TEST(ResultLifetime, CopiesAndMovesEitherAlternative) {
    for (bool ok : {true, false}) {
        for (bool by_move : {false, true}) {
            SCOPED_TRACE(std::string(ok ? "value" : "error") + (by_move ? ", moved" : ", copied"));
            {
                Result<Tracked> source = make(ok, "source");
                const std::string expected = held(source);
                if (by_move) {
                    Result<Tracked> built(std::move(source));
                    EXPECT_EQ(held(built), expected);
                } else {
                    Result<Tracked> built(source);
                    EXPECT_EQ(held(built), expected);
                    EXPECT_EQ(held(source), expected);
                }
            }
            EXPECT_EQ(Tracked::live, 0);
        }
    }
}

TEST(ResultLifetime, AssignsAcrossAlternatives) {
    for (bool target_ok : {true, false}) {
        for (bool source_ok : {true, false}) {
            for (bool by_move : {false, true}) {
                SCOPED_TRACE(std::string(target_ok ? "value" : "error") + " <- " + (source_ok ? "value" : "error") +
                             (by_move ? ", moved" : ", copied"));
                {
                    Result<Tracked> target = make(target_ok, "target");
                    Result<Tracked> source = make(source_ok, "source");
                    const std::string expected = held(source);
                    if (by_move) {
                        target = std::move(source);
                    } else {
                        target = source;
                        EXPECT_EQ(held(source), expected);
                    }
                    EXPECT_EQ(target.ok(), source_ok);
                    EXPECT_EQ(held(target), expected);

                    const Result<Tracked>& same = target;
                    target = same;
                    EXPECT_EQ(held(target), expected);
                }
                EXPECT_EQ(Tracked::live, 0);
            }
        }
    }
}

TEST(ResultLifetime, ValueWhoseCopyThrowsLeavesTheErrorInPlace) {
    {
        Result<Tracked> target = Error::msg("kept error");
        const Result<Tracked> source = make(true, "source");
        Tracked::refuse_copy = true;
        EXPECT_THROW(target = source, std::runtime_error);
        Tracked::refuse_copy = false;
        ASSERT_FALSE(target.ok());
        EXPECT_EQ(target.error().display(), "kept error");
        EXPECT_TRUE(source.ok());
    }
    EXPECT_EQ(Tracked::live, 0);
}

// Reading the alternative a result does not hold throws, as it always has, so
// the paths that turn a throw into an error keep catching it.
TEST(ResultAccess, WrongAlternativeThrowsBadVariantAccess) {
    Result<std::string> failed = Error::msg("failed");
    Result<std::string> done = std::string("done");
    EXPECT_THROW((void)failed.value(), std::bad_variant_access);
    EXPECT_THROW((void)std::as_const(failed).value(), std::bad_variant_access);
    EXPECT_THROW((void)std::move(failed).value(), std::bad_variant_access);
    EXPECT_THROW((void)failed->size(), std::bad_variant_access);
    EXPECT_THROW((void)*failed, std::bad_variant_access);
    EXPECT_THROW((void)done.error(), std::bad_variant_access);
    EXPECT_THROW((void)std::move(done).error(), std::bad_variant_access);
    EXPECT_EQ(failed.error().display(), "failed");
    EXPECT_EQ(*done, "done");
}

struct Fixed {
    const int v;
};

// A result copies, moves and assigns exactly when its value does.
static_assert(!std::is_copy_constructible_v<Result<std::unique_ptr<int>>>);
static_assert(std::is_nothrow_move_constructible_v<Result<std::unique_ptr<int>>>);
static_assert(std::is_nothrow_move_assignable_v<Result<std::unique_ptr<int>>>);
static_assert(std::is_copy_constructible_v<Result<Fixed>> && !std::is_copy_assignable_v<Result<Fixed>> &&
              !std::is_move_assignable_v<Result<Fixed>>);
static_assert(!std::is_nothrow_copy_constructible_v<Result<Tracked>>);
static_assert(std::is_constructible_v<Result<std::string>, const char*>);
static_assert(!std::is_constructible_v<Result<int>, std::string>);

Result<std::unique_ptr<int>> boxed(int v) {
    if (v < 0) return Error::msg("negative");
    return std::make_unique<int>(v);
}

Result<int> unboxed(int v) {
    std::unique_ptr<int> p = TRY(boxed(v).context("Failed to box"));
    return *p;
}

TEST(ResultAccess, MoveOnlyValueGoesThroughTryAndContext) {
    ASSERT_TRUE(unboxed(7).ok());
    EXPECT_EQ(unboxed(7).value(), 7);
    auto failed = unboxed(-1);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display_chain(), "Failed to box: negative");
}

}  // namespace
}  // namespace tarnel
