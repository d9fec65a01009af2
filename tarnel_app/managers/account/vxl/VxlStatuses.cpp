#include "tarnel_app/managers/account/vxl/VxlStatuses.hpp"

#include "tarnel_app/managers/account/vxl/VxlErrors.hpp"

namespace tarnel::account {
namespace {

// A change request's outcome: success, or failed with the cooldown's seconds when that refused it.
rt::Task<ChangeStatus> change_status(rt::Task<Result<void>> change) {
    auto outcome = co_await std::move(change);
    if (outcome.ok()) co_return ChangeStatus{serde::kind<ChangeStatusKind::Success>};
    std::optional<std::uint32_t> cooldown;
    if (const auto* c = outcome.error().find<clients::VxlCooldown>()) cooldown = c->seconds;
    co_return ChangeStatus{serde::kind<ChangeStatusKind::Failed>, cooldown};
}

}  // namespace

rt::Task<Result<VxlAccountStatus>> get_vxl_account_status(AccountRef self) {
    CO_TRY(auto state, co_await get_vxl_account(std::move(self)));
    switch (state.kind) {
        case VxlAccountStateKind::Valid:
            co_return VxlAccountStatus{serde::kind<VxlAccountStatusKind::Valid>, std::move(*state.user)};
        case VxlAccountStateKind::Invalid: co_return VxlAccountStatus{serde::kind<VxlAccountStatusKind::Invalid>};
        case VxlAccountStateKind::Skipped: co_return VxlAccountStatus{serde::kind<VxlAccountStatusKind::Skipped>};
        case VxlAccountStateKind::Unset: break;
    }
    co_return VxlAccountStatus{serde::kind<VxlAccountStatusKind::Unset>};
}

rt::Task<ChangeStatus> request_new_verification_token_status(AccountRef self, std::string uuid) {
    auto requesting = request_new_verification_token(std::move(self), std::move(uuid));
    co_return co_await change_status(std::move(requesting));
}

rt::Task<ChangeStatus> request_email_change_status(AccountRef self, std::string uuid, std::string email) {
    auto requesting = request_email_change(std::move(self), std::move(uuid), std::move(email));
    co_return co_await change_status(std::move(requesting));
}

rt::Task<ChangeStatus> change_display_name_status(AccountRef self, std::string uuid, std::string display_name) {
    auto changing = change_display_name(std::move(self), std::move(uuid), std::move(display_name));
    co_return co_await change_status(std::move(changing));
}

rt::Task<DeletionRequestStatus> request_vxl_account_deletion_status(AccountRef self, std::string uuid) {
    auto outcome = co_await request_vxl_account_deletion(std::move(self), std::move(uuid));
    if (outcome.ok()) co_return DeletionRequestStatus{serde::kind<DeletionRequestStatusKind::Success>};
    DeletionRequestFailure failed;
    if (const auto* c = outcome.error().find<clients::VxlCooldown>()) failed.cooldown = c->seconds;
    else if (const auto* s = outcome.error().find<clients::VxlServiceError>()) failed.message = s->message;
    co_return DeletionRequestStatus{serde::kind<DeletionRequestStatusKind::Failed>, std::move(failed)};
}

rt::Task<DeletionCancelStatus> cancel_vxl_account_deletion_status(AccountRef self, std::string uuid) {
    auto outcome = co_await cancel_vxl_account_deletion(std::move(self), std::move(uuid));
    if (outcome.ok()) co_return DeletionCancelStatus{serde::kind<DeletionCancelStatusKind::Success>};
    if (outcome.error().is<clients::NoScheduledDeletion>())
        co_return DeletionCancelStatus{serde::kind<DeletionCancelStatusKind::NoScheduledDeletion>};
    std::optional<std::string> message;
    if (const auto* s = outcome.error().find<clients::VxlServiceError>()) message = s->message;
    co_return DeletionCancelStatus{serde::kind<DeletionCancelStatusKind::Failed>, std::move(message)};
}

}  // namespace tarnel::account
