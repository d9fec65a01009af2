/*
 * Checks how branding text is built, that the shared branding value can be fixed once, and what
 * the error and Java profile types report. Scenarios that read or set the shared value go through
 * EXPECT_IN_CHILD and answer with an exit code, which require sets to 1 on a false condition. The
 * remaining tests call factories and parsers directly in the parent. A new scenario that calls
 * branding() or set_branding() belongs in a child too, or later children would inherit its value.
 */
#include "pelmora/Branding.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "pelmora/Error.hpp"
#include "pelmora/minecraft/Types.hpp"
#include "tarnel_scheduler/Runtime.hpp"

// The branding cell is process-wide: each scenario runs in a forked child that
// starts with an empty cell (this process never touches it).
namespace pelmora {
namespace {

// The body is a single macro argument, so a comma outside parentheses would split it. _Exit ends
// the child without running exit handlers or static destructors inherited from the parent.
#define EXPECT_IN_CHILD(body) EXPECT_EXIT({ body; std::_Exit(0); }, ::testing::ExitedWithCode(0), "")

// A failed gtest assertion in the child would not show up in the parent's results, so failure has
// to travel as the exit status.
void require(bool condition) {
    if (!condition) std::_Exit(1);
}

TEST(BrandingTest, MakeBuildsHeaderAndPlaceholder) {
    auto b = Branding::make("vexlar", "");
    EXPECT_EQ(b.version_placeholder, "${vexlar.gameVersion}");
    EXPECT_EQ(b.header_value, "vexlar/pelmora/0.1.21 <>");
    EXPECT_EQ(Branding::make_default().version_placeholder, "${unbranded.gameVersion}");
}

TEST(BrandingTest, SetOnceThenRefused) {
    testing::FLAGS_gtest_death_test_style = "fast";
    EXPECT_IN_CHILD({
        require(set_branding(Branding::make("vexlar")).ok());
        auto again = set_branding(Branding::make("other"));
        require(!again.ok() && again.error().display() == "Branding already set");
        require(branding().version_placeholder == "${vexlar.gameVersion}");
    });
}

// Reading also fixes the value: the first branding() installs the default, and a later set is
// refused just like a second set.
TEST(BrandingTest, ReadBeforeSetInstallsDefault) {
    testing::FLAGS_gtest_death_test_style = "fast";
    EXPECT_IN_CHILD({
        require(branding().version_placeholder == "${unbranded.gameVersion}");
        auto set = set_branding(Branding::make("vexlar"));
        require(!set.ok() && set.error().find<Error>()->kind() == ErrorKind::BrandingAlreadySet);
        require(branding().version_placeholder == "${unbranded.gameVersion}");
    });
}

TEST(BrandingTest, RacingReadersAndSetterAgreeOnOneValue) {
    testing::FLAGS_gtest_death_test_style = "fast";
    EXPECT_IN_CHILD({
        std::vector<const Branding*> seen(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                // This can lose to a reader that has already installed the default, so the result
                // is dropped and no particular winner is asserted.
                if (i == 0) (void)set_branding(Branding::make("vexlar"));
                // Each thread writes its own slot, so the vector needs no lock; the joins come
                // before the slots are compared.
                seen[static_cast<std::size_t>(i)] = &branding();
            });
        for (auto& t : threads) t.join();
        for (auto* p : seen) require(p == seen[0]);
    });
}

TEST(ErrorTest, DisplayAndDebugForms) {
    struct Case {
        Error error;
        std::string display;
        std::string debug;
    };
    const Case cases[] = {
        {Error::parse_error("Unable to parse version"), "Unable to parse version", "ParseError(\"Unable to parse version\")"},
        {Error::fetch_error(tarnel::Error::msg("boom"), "x"), "Unable to fetch x", ""},
        {Error::checksum_failure("abc", "http://h/f"), "Failed to validate file checksum at url http://h/f with hash abc",
         "ChecksumFailure { hash: \"abc\", url: \"http://h/f\" }"},
        {Error::branding_already_set(), "Branding already set", "BrandingAlreadySet"},
        {Error::invalid_minecraft_java_profile("x"), "Invalid Minecraft Java Profile", "InvalidMinecraftJavaProfile(\"x\")"},
        {Error::mirrors_failed("m"), "Mirrors failed to download", "MirrorsFailed(\"m\")"},
        {Error::json_error(tarnel::Error::msg("bad")), "Error while deserializing JSON", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        if (!c.debug.empty()) { EXPECT_EQ(c.error.debug(), c.debug); }
    }
    // Matched by prefix because the rest holds the wrapped error's own debug text.
    EXPECT_TRUE(Error::fetch_error(tarnel::Error::msg("boom"), "x").debug().starts_with("FetchError { inner: "));
}

TEST(MinecraftJavaProfileTest, TryFromIsExact) {
    auto gamma = MinecraftJavaProfile::try_from("java-runtime-gamma-snapshot");
    ASSERT_TRUE(gamma.ok());
    EXPECT_EQ(gamma->kind, MinecraftJavaProfileKind::JavaRuntimeGammaSnapshot);
    for (std::string_view bad : {"Java-Runtime-Gamma", ""}) {
        auto r = MinecraftJavaProfile::try_from(bad);
        ASSERT_FALSE(r.ok());
        const auto* e = r.error().find<Error>();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind(), ErrorKind::InvalidMinecraftJavaProfile);
        EXPECT_EQ(e->text(), bad);
    }
    // Unlike try_from, from_text accepts an unrecognised name and keeps its text under the Unknown
    // kind.
    auto unknown = MinecraftJavaProfile::from_text("java-runtime-zeta");
    EXPECT_EQ(unknown.kind, MinecraftJavaProfileKind::Unknown);
    EXPECT_EQ(unknown.as_str(), "java-runtime-zeta");
}

}  // namespace
}  // namespace pelmora
