/*
 * Implements the VXL account procedures and registers them on a router builder handed in by the
 * caller. A handler awaits the matching operation of the account manager and turns the domain
 * result into a wire type. Failures take one of two ways: some procedures return them as errors,
 * while the change and deletion requests answer successfully with a Failed status that may hold a
 * cooldown or a message. Registration is split in two functions, so the caller can choose the
 * router settings in force for each group.
 */
#include "tarnel_app/api/account/account_vxl.hpp"

#include "tarnel_app/api/account/account_describe.hpp"
#include "tarnel_app/api/account/account_vxl_types.hpp"
#include "tarnel_app/domain/account/ArgumentRecords.hpp"
#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"
#include "tarnel_app/managers/account/vxl/VxlErrors.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"

namespace tarnel::api::account {

// Fills the wire struct by position, so this list must keep the order of its fields. A swap of
// neighbours with compatible types, such as two of the timeouts, would still compile and send
// values under the wrong names. The user is taken by value so that its strings can be moved out.
FEVXLAccount FEVXLAccount::from(tarnel::account::api::VXLUser u) {
    return FEVXLAccount{std::move(u.email),
                        std::move(u.microsoft_oid),
                        std::move(u.display_name),
                        std::move(u.friend_code),
                        std::move(u.profile_icon_url),
                        u.has_custom_avatar,
                        std::move(u.microsoft_email),
                        u.is_verified,
                        u.has_pending_verification,
                        u.has_pending_deletion_request,
                        u.verification_timeout,
                        u.deletion_timeout,
                        u.email_change_timeout,
                        u.display_name_change_timeout,
                        std::move(u.verification_timeout_at),
                        std::move(u.deletion_timeout_at),
                        std::move(u.email_change_timeout_at),
                        std::move(u.display_name_change_timeout_at),
                        std::move(u.scheduled_deletion_effective_at)};
}

namespace {

namespace acc = ::tarnel::account;


// A change request's outcome; every failure but a cooldown is dropped unseen.
template <class Status>
Status change_status(const Result<void>& outcome) {
    // Shared by the verification token, e-mail and display name requests. Status has to be a sum
    // over FEChangeStatusKind whose Failed kind takes an optional number of seconds.
    if (outcome.ok()) return Status{serde::kind<FEChangeStatusKind::Success>};
    std::optional<std::uint32_t> cooldown;
    // A cooldown of 90 seconds becomes Failed with 90; another error becomes Failed with no
    // number.
    if (const auto* c = outcome.error().find<acc::api::VxlCooldown>()) cooldown = c->seconds;
    return Status{serde::kind<FEChangeStatusKind::Failed>, cooldown};
}

// The handle is taken by value, as in the coroutines below: parameters are kept in the coroutine
// frame across a co_await, whereas a reference could outlive what it points to.
rt::Task<Result<FEVXLAccountStatus>> get_vxl_account(AppHandle app) {
    // A failed lookup ends the coroutine with its error, so the switch sees only a state that was
    // really obtained.
    CO_TRY(auto state, co_await acc::get_vxl_account(app->account_manager(app)));
    switch (state.kind) {
        case acc::VxlAccountStateKind::Valid:
            // The user is dereferenced without a test: the Valid state must come with one.
            co_return FEVXLAccountStatus{serde::kind<FEVXLAccountStatusKind::Valid>,
                                         FEVXLAccount::from(std::move(*state.user))};
        case acc::VxlAccountStateKind::Invalid: co_return FEVXLAccountStatus{serde::kind<FEVXLAccountStatusKind::Invalid>};
        case acc::VxlAccountStateKind::Skipped: co_return FEVXLAccountStatus{serde::kind<FEVXLAccountStatusKind::Skipped>};
        // Leaves the switch for the return at the end, which also gives the function an answer on
        // the path past the switch.
        case acc::VxlAccountStateKind::Unset: break;
    }
    co_return FEVXLAccountStatus{serde::kind<FEVXLAccountStatusKind::Unset>};
}

rt::Task<Result<std::optional<FEVXLAccount>>> peek_vxl_account(AppHandle app, std::string uuid) {
    CO_TRY(auto user, co_await acc::peek_vxl_account(app->account_manager(app), std::move(uuid)));
    // Finding no user is a successful, empty answer; only a failed call is an error.
    if (!user) co_return std::optional<FEVXLAccount>();
    co_return std::optional<FEVXLAccount>(FEVXLAccount::from(std::move(*user)));
}

rt::Task<Result<FEVXLAccount>> register_vxl_account(AppHandle app, FERegisterAccount args) {
    // The record is taken apart here and its strings moved on, so args must not be read after this
    // call.
    CO_TRY(auto user, co_await acc::register_vxl_account(app->account_manager(app), std::move(args.uuid),
                                                         std::move(args.email), std::move(args.display_name)));
    co_return FEVXLAccount::from(std::move(user));
}

// A refused request is still a successful call with a Failed status. At most one detail is filled:
// a cooldown of 3600 seconds gives cooldown 3600 and no message, a service error gives its message
// and no cooldown, and other errors leave both empty.
rt::Task<Result<FERequestDeletionStatus>> request_deletion(AppHandle app, std::string uuid) {
    auto outcome = co_await acc::request_vxl_account_deletion(app->account_manager(app), std::move(uuid));
    if (outcome.ok()) co_return FERequestDeletionStatus{serde::kind<FERequestDeletionStatusKind::Success>};
    FERequestDeletionFailed failed;
    if (const auto* c = outcome.error().find<acc::api::VxlCooldown>()) failed.cooldown = c->seconds;
    else if (const auto* s = outcome.error().find<acc::api::VxlServiceError>()) failed.message = s->message;
    co_return FERequestDeletionStatus{serde::kind<FERequestDeletionStatusKind::Failed>, std::move(failed)};
}

rt::Task<Result<FECancelDeletionStatus>> cancel_deletion(AppHandle app, std::string uuid) {
    auto outcome = co_await acc::cancel_vxl_account_deletion(app->account_manager(app), std::move(uuid));
    if (outcome.ok()) co_return FECancelDeletionStatus{serde::kind<FECancelDeletionStatusKind::Success>};
    // Has to come before the general failure below, or having nothing to cancel would be reported
    // as Failed.
    if (outcome.error().is<acc::api::NoScheduledDeletion>())
        co_return FECancelDeletionStatus{serde::kind<FECancelDeletionStatusKind::NoScheduledDeletion>};
    std::optional<std::string> message;
    // Only a service error brings a text; with other errors the Failed status has an empty
    // message. A cooldown is not singled out here, unlike in request_deletion.
    if (const auto* s = outcome.error().find<acc::api::VxlServiceError>()) message = s->message;
    co_return FECancelDeletionStatus{serde::kind<FECancelDeletionStatusKind::Failed>, std::move(message)};
}

rt::Task<Result<std::vector<FEDisplayNameHistoryEntry>>> display_name_history(AppHandle app, std::string user_id) {
    CO_TRY(auto entries, co_await acc::get_display_name_history(app->account_manager(app), std::move(user_id)));
    std::vector<FEDisplayNameHistoryEntry> out;
    out.reserve(entries.size());
    // Keeps the order in which the manager returned the entries. The names can be moved because
    // this coroutine owns the list and does not read it again.
    for (auto& e : entries) out.push_back({std::move(e.display_name), e.changed_at});
    co_return out;
}

}  // namespace

// Adds to the caller's builder and leaves its repeated-key rule alone, so that rule must be set
// before this call. The procedure names are what clients call, so renaming one breaks them.
void mount_vxl_procedures(rpc::RouterBuilder& r) {
    r.query("peekVxlAccount", [](AppHandle app, std::string uuid) { return peek_vxl_account(std::move(app), std::move(uuid)); });
    r.query("getVxlAccount", [](AppHandle app) { return get_vxl_account(std::move(app)); });
    r.mutation("registerVxlAccount",
               [](AppHandle app, FERegisterAccount args) { return register_vxl_account(std::move(app), std::move(args)); });
    r.mutation("requestNewVerificationToken",
               [](AppHandle app, std::string uuid) -> rt::Task<Result<FERequestNewVerificationTokenStatus>> {
        // This lambda is a coroutine itself and captures nothing. A capture would live in the
        // lambda object rather than in the coroutine frame, and might be gone when the coroutine
        // resumes.
        auto outcome = co_await acc::request_new_verification_token(app->account_manager(app), std::move(uuid));
        co_return change_status<FERequestNewVerificationTokenStatus>(outcome);
    });
    // No status type is used here or for saving and the profile icon: the manager's result is
    // returned as it is.
    r.mutation("removeVxlAccount", [](AppHandle app) { return acc::remove_vxl_account(app->account_manager(app)); });
    // The uuid may be absent, and is then passed on as an empty optional for the manager to
    // interpret.
    r.mutation("saveVxlAccount", [](AppHandle app, std::optional<std::string> uuid) {
        return acc::save_vxl_account(app->account_manager(app), std::move(uuid));
    });
    r.mutation("requestEmailChange",
               [](AppHandle app, FERequestEmailChange args) -> rt::Task<Result<FERequestNewEmailChangeStatus>> {
        auto outcome =
            co_await acc::request_email_change(app->account_manager(app), std::move(args.uuid), std::move(args.email));
        co_return change_status<FERequestNewEmailChangeStatus>(outcome);
    });
    r.mutation("requestVxlAccountDeletion",
               [](AppHandle app, std::string uuid) { return request_deletion(std::move(app), std::move(uuid)); });
    r.mutation("cancelVxlAccountDeletion",
               [](AppHandle app, std::string uuid) { return cancel_deletion(std::move(app), std::move(uuid)); });
    r.mutation("changeVxlAccountDisplayName",
               [](AppHandle app, FEChangeVxlAccountDisplayName args) -> rt::Task<Result<FEChangeDisplayNameStatus>> {
                   // A cooldown on renaming reaches the client through change_status as the
                   // seconds of a Failed status.
                   auto outcome = co_await acc::change_display_name(app->account_manager(app), std::move(args.uuid),
                                                                    std::move(args.display_name));
                   co_return change_status<FEChangeDisplayNameStatus>(outcome);
               });
    r.mutation("uploadProfileIcon", [](AppHandle app, FEUploadProfileIcon args) {
        return acc::upload_profile_icon(app->account_manager(app), std::move(args.uuid), std::move(args.icon_path));
    });
    r.mutation("deleteProfileIcon", [](AppHandle app, std::string uuid) {
        return acc::delete_profile_icon(app->account_manager(app), std::move(uuid));
    });
}

// Kept apart from the other procedures so that it can be mounted at another point; the builder's
// settings at that moment apply.
void mount_vxl_history_procedures(rpc::RouterBuilder& r) {
    // Looks up by user id, while clearing below takes a uuid; the two arguments are not
    // interchangeable.
    r.query("getDisplayNameHistory",
            [](AppHandle app, std::string user_id) { return display_name_history(std::move(app), std::move(user_id)); });
    r.mutation("clearDisplayNameHistory", [](AppHandle app, std::string uuid) {
        return acc::clear_display_name_history(app->account_manager(app), std::move(uuid));
    });
}

}  // namespace tarnel::api::account
