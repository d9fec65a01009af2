/*
 * Pairs each settings query's bare name with its "settings."-prefixed form, as compile-time
 * constants shared by whatever includes them. A settings patch publishes kGetSettings only after
 * its write has succeeded, so a refetch it triggers finds the new row; a single-column write
 * through `set` publishes none.
 */
#pragma once
// Procedure keys the settings operations invalidate.

#include "tarnel_app/domain/InvalidationEvent.hpp"

namespace tarnel::settings::keys {

inline constexpr QueryKey kGetSettings{"getSettings", "settings.getSettings"};
inline constexpr QueryKey kIsFirstLaunch{"isFirstLaunch", "settings.isFirstLaunch"};
inline constexpr QueryKey kShouldShowChangelog{"shouldShowChangelog", "settings.shouldShowChangelog"};
inline constexpr QueryKey kShouldShowBetaPrompt{"shouldShowBetaPrompt", "settings.shouldShowBetaPrompt"};
inline constexpr QueryKey kGetSeenOnboardingTips{"getSeenOnboardingTips", "settings.getSeenOnboardingTips"};
inline constexpr QueryKey kGetDbSize{"getDbSize", "settings.getDbSize"};
inline constexpr QueryKey kGetSearchSidebarDocked{"getSearchSidebarDocked", "settings.getSearchSidebarDocked"};
inline constexpr QueryKey kGetMemoryWarningDismissed{"getMemoryWarningDismissed", "settings.getMemoryWarningDismissed"};

}  // namespace tarnel::settings::keys
