/*
 * Builds the router through which a client reads and changes the app's settings. Each handler
 * takes the settings manager from the app handle, calls one function of tarnel::settings and
 * passes its result or error back. The handlers keep no state, so what one call changes can reach
 * a later one only through the manager. Where the manager's type differs from the one to be sent,
 * rpc::converted changes it on the way out.
 */
#include "tarnel_app/api/settings/settings.hpp"

#include "tarnel_app/api/rpc/Converted.hpp"
#include "tarnel_app/api/shared/wire_describe.hpp"
#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/settings/CacheCleanup.hpp"
#include "tarnel_app/managers/settings/Preferences.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/settings/Storage.hpp"
#include "tarnel_app/managers/settings/TermsAndPrivacy.hpp"

namespace tarnel::rpc {
// A patch: every setting may be left out.
template <>
inline constexpr bool all_fields_optional<settings::FESettingsUpdate> = true;
}  // namespace tarnel::rpc

namespace tarnel::api::settings {
namespace {

namespace mgr = tarnel::settings;

// The database's size as the wire's number.
struct AsNumber {
    // A double is exact for whole numbers up to 2^53, which is 9007199254740992 bytes; larger
    // sizes are rounded.
    double operator()(std::uint64_t bytes) const { return static_cast<double>(bytes); }
};
constexpr AsNumber as_number{};

}  // namespace

rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::settings");
    // An argument that repeats a key anywhere does not decode.
    r.repeated_keys(rpc::RepeatedKeys::Refused);
    // Returns the manager's task directly, so the answer has whatever type read_settings yields.
    r.query("getSettings", [](AppHandle app) { return mgr::read_settings(app->settings_manager(app)); });
    // The all_fields_optional specialization must stay above this registration, because C++
    // requires a variable template to be specialized before the first use that would instantiate
    // it.
    r.mutation("setSettings", [](AppHandle app, mgr::FESettingsUpdate update) -> rt::Task<Result<void>> {
        co_return co_await mgr::set_settings(app->settings_manager(app), std::move(update));
    });
    // The text is the value and a failed fetch the error, so a client can tell an empty body from
    // a failure.
    r.query("getTermsOfServiceBody", [](AppHandle app) -> rt::Task<Result<std::string>> {
        co_return co_await mgr::TermsAndPrivacy::fetch_terms_of_service_body(app->settings_manager(app));
    });
    r.query("getPrivacyStatementBody", [](AppHandle app) -> rt::Task<Result<std::string>> {
        co_return co_await mgr::TermsAndPrivacy::fetch_privacy_statement_body(app->settings_manager(app));
    });
    r.query("isFirstLaunch", [](AppHandle app) -> rt::Task<Result<bool>> {
        co_return co_await mgr::is_first_launch(app->settings_manager(app));
    });
    // The counterpart of isFirstLaunch: the client reports completion in a call of its own.
    r.mutation("completeFirstLaunch", [](AppHandle app) -> rt::Task<Result<void>> {
        co_return co_await mgr::complete_first_launch(app->settings_manager(app));
    });
    r.query("shouldShowChangelog", [](AppHandle app) -> rt::Task<Result<bool>> {
        co_return co_await mgr::should_show_changelog(app->settings_manager(app));
    });
    r.mutation("markChangelogSeen", [](AppHandle app) -> rt::Task<Result<void>> {
        co_return co_await mgr::mark_changelog_seen(app->settings_manager(app));
    });
    r.query("shouldShowBetaPrompt", [](AppHandle app) -> rt::Task<Result<bool>> {
        co_return co_await mgr::should_show_beta_prompt(app->settings_manager(app));
    });
    // This and remindBetaPromptLater are two ways to answer the same prompt, one for good and one
    // for the time being.
    r.mutation("dismissBetaPromptPermanently", [](AppHandle app) -> rt::Task<Result<void>> {
        co_return co_await mgr::dismiss_beta_prompt_permanently(app->settings_manager(app));
    });
    r.mutation("remindBetaPromptLater", [](AppHandle app) -> rt::Task<Result<void>> {
        co_return co_await mgr::remind_beta_prompt_later(app->settings_manager(app));
    });
    r.query("getSeenOnboardingTips", [](AppHandle app) -> rt::Task<Result<std::vector<std::string>>> {
        co_return co_await mgr::get_seen_onboarding_tips(app->settings_manager(app));
    });
    // The tip's name is handed on as received; this layer doesn't test it for being empty or
    // unknown.
    r.mutation("markOnboardingTipSeen", [](AppHandle app, std::string tip) -> rt::Task<Result<void>> {
        co_return co_await mgr::mark_onboarding_tip_seen(app->settings_manager(app), std::move(tip));
    });
    // Returns no Result, so unlike the mutations around it this one has no error to report to the
    // client.
    r.mutation("resetOnboardingTips", [](AppHandle app) -> rt::Task<void> {
        co_await mgr::reset_onboarding_tips(app->settings_manager(app));
    });
    // Not a coroutine: converted takes the manager's task and applies as_number to its value.
    r.query("getDbSize", [](AppHandle app) {
        return rpc::converted<double>(mgr::get_db_size(app->settings_manager(app)), as_number);
    });
    // Also without a Result, so a size that can't be determined has no error channel here.
    r.query("getCacheSizes", [](AppHandle app) -> rt::Task<mgr::CacheSizes> {
        co_return co_await mgr::get_cache_sizes(app->settings_manager(app));
    });
    // No conversion function is passed, so FETaskId must be constructible from the manager's own
    // id. The answer names the cleanup task and doesn't wait for it.
    r.mutation("cleanupCaches", [](AppHandle app, mgr::CacheCleanupSelection selection) {
        return rpc::converted<FETaskId>(mgr::cleanup_caches(app->settings_manager(app), selection));
    });
    r.query("getSearchSidebarDocked", [](AppHandle app) -> rt::Task<Result<bool>> {
        co_return co_await mgr::get_search_sidebar_docked(app->settings_manager(app));
    });
    // Receives the wanted state, so sending the same value twice asks for the same thing.
    r.mutation("setSearchSidebarDocked", [](AppHandle app, bool docked) -> rt::Task<Result<void>> {
        co_return co_await mgr::set_search_sidebar_docked(app->settings_manager(app), docked);
    });
    r.query("getMemoryWarningDismissed", [](AppHandle app) -> rt::Task<Result<bool>> {
        co_return co_await mgr::is_memory_warning_dismissed(app->settings_manager(app));
    });
    // Takes false as well as true, so a dismissed warning can be brought back.
    r.mutation("setMemoryWarningDismissed", [](AppHandle app, bool dismissed) -> rt::Task<Result<void>> {
        co_return co_await mgr::set_memory_warning_dismissed(app->settings_manager(app), dismissed);
    });
    return r;
}

}  // namespace tarnel::api::settings
