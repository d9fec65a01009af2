/*
 * Reads and writes UI preferences as text rows keyed by name, and decides when the changelog and
 * the beta prompt appear. Row reads go through lookup, where a missing row is a success with no
 * value, so each caller picks its own default. Writes go through upsert, and where a query key is
 * published it goes out only after the row is stored, so that a refetch sees the new value. The
 * tip list is one serialised row that is read, changed and written back, so marking and resetting
 * share the manager's onboarding_tips_lock.
 */
#include "tarnel_app/managers/settings/Preferences.hpp"

#include <cstdio>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/settings/SettingsKeys.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_core/BuildSettings.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/Seeding.hpp"
#include "tarnel_repos/db/FrontendPreference.hpp"

namespace tarnel::settings {
namespace {

namespace pref = repos::db::frontend_preference;
using Clock = std::chrono::system_clock;

// These keys name stored rows, so changing one leaves the old row behind and its preference reads
// as missing. They have static storage, which keeps the string views passed into the coroutines
// below valid across suspension.
constexpr std::string_view kFirstLaunchCompleted = "first_launch_completed";
constexpr std::string_view kLastSeenVersion = "last_seen_version";
constexpr std::string_view kBetaDismissed = "beta_prompt_dismissed_permanently";
constexpr std::string_view kBetaLastShown = "beta_prompt_last_shown";
constexpr std::string_view kOnboardingTipsSeen = "onboarding_tips_seen";
constexpr std::string_view kSearchSidebarDocked = "search_sidebar_docked";
constexpr std::string_view kMemoryWarningDismissed = "memory_warning_dismissed";
// Far more tips than the UI has: the stored list stays small.
constexpr std::size_t kMaxOnboardingTips = 1024;

rt::Task<Result<std::optional<std::string>>> lookup(const repos::DbClient& db, std::string_view key) {
    auto query = db.frontend_preference().find_unique(pref::key.equals(std::string(key)));
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return std::optional<std::string>{};
    co_return std::optional<std::string>(std::move(row->value));
}

// The text goes in twice: as the created row's value, and as the one column set when the key
// already exists.
rt::Task<Result<void>> upsert(const repos::DbClient& db, std::string_view key, std::string value) {
    auto query = db.frontend_preference().upsert(pref::key.equals(std::string(key)), std::string(key), value, {},
                                                 {pref::value.set(value)});
    CO_TRY(auto row, co_await query.exec());
    (void)row;
    co_return Result<void>{};
}

rt::Task<Result<bool>> read_flag(const repos::DbClient& db, std::string_view key, bool missing) {
    CO_TRY(auto value, co_await lookup(db, key));
    // Only the exact text true counts as set. For the sidebar, whose missing default is true, no
    // row gives true but a stored "yes" gives false.
    co_return value ? *value == "true" : missing;
}

rt::Task<Result<void>> write_flag(Ref self, std::string_view key, bool value, QueryKey invalidated) {
    const AppHandle app = self.app;
    auto writing = upsert(*app->db_client, key, value ? "true" : "false");
    CO_TRY_VOID(co_await std::move(writing));
    app->invalidate(invalidated);
    co_return Result<void>{};
}

std::vector<std::string> tips_of(const std::optional<std::string>& stored) {
    if (!stored) return {};
    auto list = serde::from_str<std::vector<std::string>>(*stored);
    // Unreadable text counts as no tips, so the next mark replaces it with a list holding just
    // that tip.
    return list.ok() ? std::move(list).value() : std::vector<std::string>{};
}

// A stored reminder time, in UTC. A leap second counts as second 59 of its minute.
std::optional<text::Rfc3339Instant> read_time(const std::string& text) {
    auto t = text::parse_rfc3339_instant(text);
    // The date, the T, hours and minutes fill 17 characters, so the seconds digits start at index
    // 17. The test on t comes first, because compare throws on a text shorter than that.
    if (t && text.compare(17, 2, "60") == 0) t->seconds -= std::chrono::seconds(1);
    return t;
}

}  // namespace

rt::Task<Result<bool>> is_first_launch(Ref self) {
    CO_TRY(auto row, co_await lookup(*self.app->db_client, kFirstLaunchCompleted));
    co_return !row.has_value();
}

rt::Task<Result<void>> complete_first_launch(Ref self) {
    const AppHandle app = self.app;
    auto writing = upsert(*app->db_client, kFirstLaunchCompleted, "true");
    CO_TRY_VOID(co_await std::move(writing));
    app->invalidate(keys::kIsFirstLaunch);
    // The beta prompt needs a completed first launch, so its answer may change with this row too.
    app->invalidate(keys::kShouldShowBetaPrompt);
    co_return Result<void>{};
}

rt::Task<Result<bool>> should_show_changelog(Ref self) {
    CO_TRY(auto seen, co_await lookup(*self.app->db_client, kLastSeenVersion));
    co_return !seen || *seen != build::version();
}

rt::Task<Result<void>> mark_changelog_seen(Ref self) {
    const AppHandle app = self.app;
    auto writing = upsert(*app->db_client, kLastSeenVersion, build::version());
    CO_TRY_VOID(co_await std::move(writing));
    app->invalidate(keys::kShouldShowChangelog);
    co_return Result<void>{};
}

text::Rfc3339Instant instant_of(Clock::time_point t) {
    // Rounding down rather than towards zero keeps the fraction between 0 and just under one
    // second before 1970 as well: -0.25 s becomes second -1 with 750000000 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
    return {seconds, std::chrono::duration_cast<std::chrono::nanoseconds>(t - seconds)};
}

bool should_show_beta_prompt_logic(const BetaPromptState& s, const text::Rfc3339Instant& now) {
    if (s.release_channel != "stable") return false;
    if (!s.first_launch_completed) return false;
    if (s.permanently_dismissed) return false;
    // The cohort is worked out from the installation id, so without one there is no prompt.
    if (!s.installation_id) return false;
    if (!repos::is_in_beta_prompt_cohort(*s.installation_id, kBetaPromptCohortRate)) return false;
    if (!s.last_shown) return true;
    // Seconds and fraction are compared apart, as nanoseconds since 1970 in 64 bits would overflow
    // for years beyond 2262. Shown at second 1000 with fraction 500000000, the prompt is due at
    // second 605800: a fraction of 499999999 there is still too early, 500000000 is not.
    const auto due = s.last_shown->seconds + kBetaPromptRemindAfter;
    return now.seconds > due || (now.seconds == due && now.fraction >= s.last_shown->fraction);
}

std::string debug_text(const BetaPromptState& s) {
    std::string out = "BetaPromptState { release_channel: " + serde::debug_string(s.release_channel);
    out += ", first_launch_completed: ";
    out += s.first_launch_completed ? "true" : "false";
    out += ", permanently_dismissed: ";
    out += s.permanently_dismissed ? "true" : "false";
    out += ", installation_id: " + serde::debug_string(s.installation_id);
    out += ", last_shown: ";
    if (s.last_shown) {
        const auto& t = *s.last_shown;
        // Rounding down to the day keeps the time of day non-negative before 1970: second -1 gives
        // day -1 and 23:59:59.
        const auto day = std::chrono::floor<std::chrono::days>(t.seconds);
        const std::chrono::year_month_day date{day};
        const std::chrono::hh_mm_ss time{t.seconds - day};
        char text[64];
        std::snprintf(text, sizeof text, "Some(%04d-%02u-%02u %02d:%02d:%02d.%09lld UTC)", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                      static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                      static_cast<int>(time.seconds().count()), static_cast<long long>(t.fraction.count()));
        out += text;
    } else {
        out += "None";
    }
    return out + " }";
}

std::string beta_prompt_time_text(Clock::time_point t) {
    std::string text = serde::format_time(t);
    // Z and +00:00 mean the same offset, so only the spelling changes; read_time has to be able to
    // read the result back.
    if (!text.empty() && text.back() == 'Z') text.replace(text.size() - 1, 1, "+00:00");
    return text;
}

rt::Task<Result<bool>> should_show_beta_prompt(Ref self) {
    const AppHandle app = self.app;
    const auto& db = *app->db_client;
    CO_TRY(auto settings, co_await get_settings(self));
    CO_TRY(auto first, co_await lookup(db, kFirstLaunchCompleted));
    CO_TRY(auto dismissed, co_await lookup(db, kBetaDismissed));
    CO_TRY(auto shown, co_await lookup(db, kBetaLastShown));

    BetaPromptState state;
    state.release_channel = std::move(settings.release_channel);
    // The two rows are judged differently: any first launch row counts whatever its text, while
    // the dismissal must read exactly true.
    state.first_launch_completed = first.has_value();
    state.permanently_dismissed = dismissed && *dismissed == "true";
    state.installation_id = std::move(settings.installation_id);
    // A stored time that cannot be read leaves last_shown empty, so the prompt counts as never
    // shown and the seven-day wait does not apply.
    if (shown) state.last_shown = read_time(*shown);
    const bool show = should_show_beta_prompt_logic(state, instant_of(Clock::now()));
    TLOG_DEBUG("tarnel_app::api::settings", "Beta prompt check: {} -> {}", debug_text(state), show ? "true" : "false");
    co_return show;
}

rt::Task<Result<void>> dismiss_beta_prompt_permanently(Ref self) {
    auto writing = upsert(*self.app->db_client, kBetaDismissed, "true");
    co_return co_await std::move(writing);
}

rt::Task<Result<void>> remind_beta_prompt_later(Ref self) {
    auto writing = upsert(*self.app->db_client, kBetaLastShown, beta_prompt_time_text(Clock::now()));
    co_return co_await std::move(writing);
}

rt::Task<Result<std::vector<std::string>>> get_seen_onboarding_tips(Ref self) {
    CO_TRY(auto stored, co_await lookup(*self.app->db_client, kOnboardingTipsSeen));
    co_return tips_of(stored);
}

rt::Task<Result<void>> mark_onboarding_tip_seen(Ref self, std::string tip) {
    const AppHandle app = self.app;
    const auto& db = *app->db_client;
    CO_TRY_VOID(check_setting_length("onboarding tip", tip, kMaxNameSettingBytes));
    {
        // Two marks at the same moment would each write back a list without the other's tip.
        auto serial = co_await self->onboarding_tips_lock.lock();
        CO_TRY(auto stored, co_await lookup(db, kOnboardingTipsSeen));
        auto tips = tips_of(stored);
        // The limit applies to new tips only: with 1024 listed, marking a listed tip still
        // succeeds and writes the same list back, while an unlisted one is refused and nothing is
        // written. With 1023 listed, one more fits.
        if (std::find(tips.begin(), tips.end(), tip) == tips.end()) {
            if (tips.size() >= kMaxOnboardingTips)
                co_return Error::msg("no more than " + std::to_string(kMaxOnboardingTips) + " onboarding tips are kept");
            tips.push_back(std::move(tip));
        }
        auto writing = upsert(db, kOnboardingTipsSeen, serde::to_string(tips));
        CO_TRY_VOID(co_await std::move(writing));
    }
    // Reached only once the list is stored and the lock released; a refused tip or a failed write
    // returns earlier and publishes nothing.
    app->invalidate(keys::kGetSeenOnboardingTips);
    co_return Result<void>{};
}

rt::Task<void> reset_onboarding_tips(Ref self) {
    const AppHandle app = self.app;
    {
        // Without this lock, a mark that had read the list before the deletion could write the old
        // tips back after it.
        auto serial = co_await self->onboarding_tips_lock.lock();
        auto removal = app->db_client->frontend_preference().delete_(pref::key.equals(std::string(kOnboardingTipsSeen)));
        auto removed = co_await removal.exec();
        (void)removed;  // a missing row, or a failure, changes nothing for the UI
    }
    app->invalidate(keys::kGetSeenOnboardingTips);
}

rt::Task<Result<bool>> get_search_sidebar_docked(Ref self) {
    co_return co_await read_flag(*self.app->db_client, kSearchSidebarDocked, true);
}

rt::Task<Result<void>> set_search_sidebar_docked(Ref self, bool docked) {
    co_return co_await write_flag(self, kSearchSidebarDocked, docked, keys::kGetSearchSidebarDocked);
}

rt::Task<Result<bool>> is_memory_warning_dismissed(Ref self) {
    co_return co_await read_flag(*self.app->db_client, kMemoryWarningDismissed, false);
}

rt::Task<Result<void>> set_memory_warning_dismissed(Ref self, bool dismissed) {
    co_return co_await write_flag(self, kMemoryWarningDismissed, dismissed, keys::kGetMemoryWarningDismissed);
}

}  // namespace tarnel::settings
