#pragma once
// The UI's remembered preferences, one `FrontendPreference` row each (a missing
// row is the default): first launch, the changelog seen, the beta prompt, the
// seen onboarding tips, the docked sidebar and the dismissed memory warning.
// Writes are upserts that set only the value, and publish the invalidations
// of the queries that read them.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/text/Rfc3339.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::settings {

class SettingsManager;
using Ref = ManagerRef<SettingsManager>;

// True until a "first_launch_completed" row exists (whatever its value).
rt::Task<Result<bool>> is_first_launch(Ref self);
rt::Task<Result<void>> complete_first_launch(Ref self);
// False only when "last_seen_version" holds exactly this build's version.
rt::Task<Result<bool>> should_show_changelog(Ref self);
rt::Task<Result<void>> mark_changelog_seen(Ref self);

// The facts of one beta prompt decision.
struct BetaPromptState {
    std::string release_channel;
    bool first_launch_completed = false;
    bool permanently_dismissed = false;
    std::optional<std::string> installation_id;
    std::optional<text::Rfc3339Instant> last_shown;  // any RFC 3339 year, in UTC
};

// `t` as an instant of the same kind.
text::Rfc3339Instant instant_of(std::chrono::system_clock::time_point t);

inline constexpr double kBetaPromptCohortRate = 0.03;
inline constexpr std::chrono::seconds kBetaPromptRemindAfter{604800};

// Stable channel, first launch done, not dismissed, in the cohort, and not
// reminded within the last seven days.
bool should_show_beta_prompt_logic(const BetaPromptState& state, const text::Rfc3339Instant& now);
// "BetaPromptState { release_channel: \"stable\", ... }".
std::string debug_text(const BetaPromptState& state);
// The time written under "beta_prompt_last_shown": RFC 3339 in UTC, "+00:00".
std::string beta_prompt_time_text(std::chrono::system_clock::time_point t);

rt::Task<Result<bool>> should_show_beta_prompt(Ref self);
rt::Task<Result<void>> dismiss_beta_prompt_permanently(Ref self);
rt::Task<Result<void>> remind_beta_prompt_later(Ref self);

// The seen tip ids in stored order; an unreadable stored value is an empty list.
rt::Task<Result<std::vector<std::string>>> get_seen_onboarding_tips(Ref self);
// Appends `tip` when it is not listed yet. Marks are serialised, so concurrent
// marks all stay. A tip longer than kMaxNameSettingBytes, and a new tip once
// 1024 are listed, are refused.
rt::Task<Result<void>> mark_onboarding_tip_seen(Ref self, std::string tip);
// Forgets every tip; never fails.
rt::Task<void> reset_onboarding_tips(Ref self);

rt::Task<Result<bool>> get_search_sidebar_docked(Ref self);  // default true
rt::Task<Result<void>> set_search_sidebar_docked(Ref self, bool docked);
rt::Task<Result<bool>> is_memory_warning_dismissed(Ref self);  // default false
rt::Task<Result<void>> set_memory_warning_dismissed(Ref self, bool dismissed);

}  // namespace tarnel::settings
