/*
 * Checks the preference functions by their results, by the raw rows they leave in
 * `FrontendPreference` and by the events they announce. The fixture reads and writes rows with
 * plain SQL, so tests can plant values that the setters would not write and compare the exact
 * stored text. Draining empties the event queue, so each comparison covers just the calls since
 * the last drain. The beta prompt is tested in two layers: its decision as a function of a given
 * state and time, then the same question answered from stored rows.
 */
#include "tarnel_app/managers/settings/Preferences.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/settings/tests/SettingsHarness.hpp"
#include "tarnel_core/text/Rfc3339.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

namespace tarnel::settings {
namespace {

using namespace std::chrono_literals;
using testing::SettingsHarness;
using Clock = std::chrono::system_clock;

class Preferences : public ::testing::Test {
protected:
    // Replaces the row if the key exists. The texts are joined into the statement, so neither may
    // contain a single quote; the double quotes of JSON values are fine.
    void put(const std::string& key, const std::string& value) {
        h_.sql("INSERT OR REPLACE INTO FrontendPreference (key, value, updatedAt) VALUES ('" + key + "', '" + value +
               "', 0)");
    }
    std::optional<std::string> stored(const std::string& key) {
        auto rows = h_.run(h_.db()._raw_query("SELECT value FROM FrontendPreference WHERE key = '" + key + "'"));
        // A row holding an empty string gives "", which differs from the nullopt of a missing row.
        if (!rows.ok() || rows->empty()) return std::nullopt;
        return std::get<std::string>(*rows->front().get("value"));
    }
    // Unwraps a result. On an error the test is marked as failed and goes on with a default value,
    // so a false or empty value from here cannot hide the error. The error text is evaluated only
    // when the expectation fails.
    template <class T>
    T ok(rt::Task<Result<T>> task) {
        auto r = h_.run(std::move(task));
        EXPECT_TRUE(r.ok()) << r.error().display();
        return r.ok() ? std::move(r).value() : T{};
    }
    void ok(rt::Task<Result<void>> task) {
        auto r = h_.run(std::move(task));
        EXPECT_TRUE(r.ok()) << r.error().display();
    }

    SettingsHarness h_;
};

TEST_F(Preferences, FirstLaunchAndChangelog) {
    auto m = h_.manager();
    EXPECT_TRUE(ok(is_first_launch(m)));
    EXPECT_TRUE(ok(should_show_changelog(m)));

    for (int i = 0; i < 2; ++i) {  // every call writes and announces again
        ok(complete_first_launch(m));
        EXPECT_EQ(h_.drain_events(), (std::vector<std::string>{"settings.isFirstLaunch", "settings.shouldShowBetaPrompt"}));
    }
    EXPECT_FALSE(ok(is_first_launch(m)));
    EXPECT_EQ(stored("first_launch_completed"), "true");
    put("first_launch_completed", "false");  // any row means done
    EXPECT_FALSE(ok(is_first_launch(m)));

    ok(mark_changelog_seen(m));
    EXPECT_EQ(h_.drain_events(), std::vector<std::string>{"settings.shouldShowChangelog"});
    EXPECT_EQ(stored("last_seen_version"), "2.0.40");
    EXPECT_FALSE(ok(should_show_changelog(m)));
    // The stored text must equal the running version exactly: older, newer, empty or followed by a
    // space, it shows the changelog again.
    for (const char* other : {"2.0.39", "2.0.41", "", "2.0.40 "}) {
        put("last_seen_version", other);
        EXPECT_TRUE(ok(should_show_changelog(m))) << other;
    }
}

TEST_F(Preferences, Flags) {
    auto m = h_.manager();
    // With no row stored the defaults differ: docked is true, dismissed is false.
    EXPECT_TRUE(ok(get_search_sidebar_docked(m)));
    EXPECT_FALSE(ok(is_memory_warning_dismissed(m)));

    // Only the exact text "true" reads as true. Once a row exists the default no longer applies,
    // so "1" or "" turns the docked flag false although it is true without a row.
    struct Case {
        const char* stored;
        bool reads;
    } cases[] = {{"true", true}, {"false", false}, {"TRUE", false}, {"True", false}, {" true", false},
                 {"true ", false}, {"1", false},    {"", false}};
    for (const auto& c : cases) {
        put("search_sidebar_docked", c.stored);
        put("memory_warning_dismissed", c.stored);
        EXPECT_EQ(ok(get_search_sidebar_docked(m)), c.reads) << c.stored;
        EXPECT_EQ(ok(is_memory_warning_dismissed(m)), c.reads) << c.stored;
    }

    for (bool v : {false, false, true}) {  // the same value writes and announces again
        ok(set_search_sidebar_docked(m, v));
        EXPECT_EQ(ok(get_search_sidebar_docked(m)), v);
        EXPECT_EQ(h_.drain_events(), std::vector<std::string>{"settings.getSearchSidebarDocked"});
        ok(set_memory_warning_dismissed(m, v));
        EXPECT_EQ(ok(is_memory_warning_dismissed(m)), v);
        EXPECT_EQ(h_.drain_events(), std::vector<std::string>{"settings.getMemoryWarningDismissed"});
    }
    EXPECT_EQ(stored("memory_warning_dismissed"), "true");
}

TEST_F(Preferences, OnboardingTips) {
    auto m = h_.manager();
    EXPECT_TRUE(ok(get_seen_onboarding_tips(m)).empty());
    h_.run(reset_onboarding_tips(m));  // nothing to forget: still announced
    EXPECT_EQ(h_.drain_events(), std::vector<std::string>{"settings.getSeenOnboardingTips"});

    for (const char* tip : {"A", "B", "A", "a", " A", "", "quote\"d"}) ok(mark_onboarding_tip_seen(m, tip));
    // One event for each of the seven calls, the repeated "A" included.
    EXPECT_EQ(h_.drain_events().size(), 7u);
    // Six of the seven remain, in the order of their first marking. Tips are compared exactly, so
    // "a" and " A" are separate from "A", and the empty tip is kept too.
    EXPECT_EQ(ok(get_seen_onboarding_tips(m)), (std::vector<std::string>{"A", "B", "a", " A", "", "quote\"d"}));
    EXPECT_EQ(stored("onboarding_tips_seen"), R"(["A","B","a"," A","","quote\"d"])");

    // Unreadable values read as empty; marking replaces them.
    for (const char* bad : {"null", "{}", "[1]", "[\"a\",2]", "not json", ""}) {
        put("onboarding_tips_seen", bad);
        EXPECT_TRUE(ok(get_seen_onboarding_tips(m)).empty()) << bad;
        ok(mark_onboarding_tip_seen(m, "A"));
        EXPECT_EQ(stored("onboarding_tips_seen"), R"(["A"])") << bad;
    }
    // Duplicates written elsewhere stay.
    put("onboarding_tips_seen", R"(["A","A"])");
    // "A" is already listed, so marking it neither extends the list nor removes the double entry.
    ok(mark_onboarding_tip_seen(m, "A"));
    EXPECT_EQ(ok(get_seen_onboarding_tips(m)), (std::vector<std::string>{"A", "A"}));

    h_.run(reset_onboarding_tips(m));
    EXPECT_EQ(stored("onboarding_tips_seen"), std::nullopt);
    ok(mark_onboarding_tip_seen(m, "C"));
    EXPECT_EQ(stored("onboarding_tips_seen"), R"(["C"])");
}

// Marks that arrive together each read the list and write it back: none may be lost.
TEST_F(Preferences, ConcurrentTipMarksAllStay) {
    // Without serialised updates two marks could read the same list, each add its own tip, and the
    // later write would drop the earlier one, leaving fewer than 40.
    constexpr int kTips = 40;
    h_.run([](AppHandle app) -> rt::Task<void> {
        rt::TaskGroup group;
        for (int i = 0; i < kTips; ++i)
            group.spawn([](AppHandle a, int n) -> rt::Task<void> {
                auto marking = mark_onboarding_tip_seen(a->settings_manager(a), "tip-" + std::to_string(n));
                // The result is ignored here because a mark that failed would show up in the final
                // count.
                auto r = co_await std::move(marking);
                (void)r;
            }(app, i));
        co_await group.wait();
    }(h_.app));
    auto tips = ok(get_seen_onboarding_tips(h_.manager()));
    EXPECT_EQ(tips.size(), static_cast<std::size_t>(kTips));
}

TEST(BetaPrompt, Decision) {
    // Read once and used both for the reminder times and for the decision, so the seven-day edge
    // can be tested to the nanosecond.
    const auto now = Clock::now();
    auto at = [](Clock::time_point t) { return instant_of(t); };
    // A state in which the prompt is due. The cases start from a copy of it and change one member,
    // so a differing answer comes from that member alone.
    BetaPromptState due{"stable", true, false, "07ae147a-0000-4000-8000-000000000000", std::nullopt};
    // The first eight hex digits of the installation id decide the cohort: 07ae147a is the last
    // value inside and 07ae147b the first outside, which is about 3% of the 32-bit range. Seven
    // digits are too few and give no prompt. A reminder blocks for 604800 seconds, or 7 times
    // 86400: at exactly that age the prompt returns, one nanosecond earlier it does not.
    struct Case {
        const char* name;
        std::function<void(BetaPromptState&)> change;
        bool show;
    } cases[] = {
        {"due", [](BetaPromptState&) {}, true},
        {"channel case", [](BetaPromptState& s) { s.release_channel = "Stable"; }, false},
        {"beta channel", [](BetaPromptState& s) { s.release_channel = "beta"; }, false},
        {"first launch pending", [](BetaPromptState& s) { s.first_launch_completed = false; }, false},
        {"dismissed", [](BetaPromptState& s) { s.permanently_dismissed = true; }, false},
        {"no installation id", [](BetaPromptState& s) { s.installation_id.reset(); }, false},
        {"cohort edge out", [](BetaPromptState& s) { s.installation_id = "07ae147b-0000"; }, false},
        {"cohort zero", [](BetaPromptState& s) { s.installation_id = "00000000"; }, true},
        {"cohort max", [](BetaPromptState& s) { s.installation_id = "ffffffff"; }, false},
        {"short id", [](BetaPromptState& s) { s.installation_id = "0000000"; }, false},
        {"reminded exactly 7 days ago", [&](BetaPromptState& s) { s.last_shown = at(now - 604800s); }, true},
        {"reminded just under 7 days ago", [&](BetaPromptState& s) { s.last_shown = at(now - 604800s + 1ns); }, false},
        {"reminded in the future", [&](BetaPromptState& s) { s.last_shown = at(now + 1h); }, false},
        {"reminded in year 9999", [&](BetaPromptState& s) { s.last_shown = text::parse_rfc3339_instant("9999-12-31T23:59:59Z"); },
         false},
    };
    for (const auto& c : cases) {
        auto s = due;
        c.change(s);
        EXPECT_EQ(should_show_beta_prompt_logic(s, at(now)), c.show) << c.name;
    }
}

TEST(BetaPrompt, ReminderTimeText) {
    using namespace std::chrono;
    const auto base = sys_days(2026y / March / 4) + 5h + 6min + 7s;
    // The fraction has as many digits as it needs, in groups of three: none for a whole second,
    // .500 for 500 ms, six digits for 1 us and nine for 1 ns.
    struct Case {
        Clock::duration fraction;
        const char* text;
    } cases[] = {
        {0ns, "2026-03-04T05:06:07+00:00"},
        {500ms, "2026-03-04T05:06:07.500+00:00"},
        {1us, "2026-03-04T05:06:07.000001+00:00"},
        {1ns, "2026-03-04T05:06:07.000000001+00:00"},
    };
    for (const auto& c : cases) {
        const auto t = time_point_cast<Clock::duration>(base) + c.fraction;
        EXPECT_EQ(beta_prompt_time_text(t), c.text);
        // Reading the text back must give the same instant, so no nanosecond is lost in storage.
        EXPECT_EQ(text::parse_rfc3339(c.text), t) << c.text;
    }
}

TEST_F(Preferences, BetaPromptFromTheStoredRows) {
    auto m = h_.manager();
    // An id starting with 00000001 lies inside the cohort and the channel is stable, so the
    // pending first launch is the only thing holding the prompt back.
    h_.sql("UPDATE AppConfiguration SET installationId = '00000001-aaaa-4aaa-8aaa-aaaaaaaaaaaa', releaseChannel = 'stable'");
    EXPECT_FALSE(ok(should_show_beta_prompt(m)));  // first launch pending
    ok(complete_first_launch(m));
    EXPECT_TRUE(ok(should_show_beta_prompt(m)));
    EXPECT_TRUE(ok(should_show_beta_prompt(m)));  // asking records nothing

    ok(remind_beta_prompt_later(m));
    EXPECT_FALSE(ok(should_show_beta_prompt(m)));
    ASSERT_TRUE(stored("beta_prompt_last_shown"));
    EXPECT_TRUE(stored("beta_prompt_last_shown")->ends_with("+00:00"));

    // The stored time is compared as an instant: 05:00 at +05:00 is midnight UTC, the same moment
    // as the first case. A future time keeps the prompt hidden.
    struct Case {
        const char* last_shown;
        bool show;
    } cases[] = {
        {"2001-01-01T00:00:00+00:00", true},
        {"2001-01-01T05:00:00+05:00", true},
        {"not a time", true},  // never reminded
        {"9999-12-31T23:59:59Z", false},
    };
    for (const auto& c : cases) {
        put("beta_prompt_last_shown", c.last_shown);
        EXPECT_EQ(ok(should_show_beta_prompt(m)), c.show) << c.last_shown;
    }
    put("beta_prompt_last_shown", "2001-01-01T00:00:00Z");
    // "TRUE" is not the exact text "true", so this row does not count as a dismissal and the
    // prompt still shows.
    put("beta_prompt_dismissed_permanently", "TRUE");
    EXPECT_TRUE(ok(should_show_beta_prompt(m)));
    ok(dismiss_beta_prompt_permanently(m));
    EXPECT_FALSE(ok(should_show_beta_prompt(m)));
    EXPECT_EQ(h_.drain_events().size(), 2u);  // only the first launch's two

    h_.sql("UPDATE AppConfiguration SET releaseChannel = 'beta'");
    // With the dismissal removed and the reminder dating from 2001, the beta channel alone has to
    // hide the prompt.
    h_.sql("DELETE FROM FrontendPreference WHERE key = 'beta_prompt_dismissed_permanently'");
    EXPECT_FALSE(ok(should_show_beta_prompt(m)));
    // Without a configuration row there is no channel or installation id to judge by, and the call
    // reports an error instead of answering false.
    h_.sql("DELETE FROM AppConfiguration");
    auto missing = h_.run(should_show_beta_prompt(m));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "Can't find this key");
}

}  // namespace
}  // namespace tarnel::settings
