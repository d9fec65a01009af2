#pragma once
// The product account's state and the outcomes of its change requests as the
// UI reads them: failures the user can act on (a cooldown, the service's
// message) are part of the answer, others are dropped unseen.

#include <cstdint>
#include <optional>
#include <string>

#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::account {

// The linked account's user, or why there is none.
enum class VxlAccountStatusKind { Valid, Invalid, Skipped, Unset };
BOOST_DESCRIBE_ENUM(VxlAccountStatusKind, Valid, Invalid, Skipped, Unset)
struct VxlAccountStatus : serde::Sum<VxlAccountStatusKind, clients::VXLUser, serde::Unit, serde::Unit, serde::Unit> {
    using Sum::Sum;
};
rt::Task<Result<VxlAccountStatus>> get_vxl_account_status(AccountRef self);

// A change request's outcome: the cooldown's seconds when that refused it.
enum class ChangeStatusKind { Success, Failed };
BOOST_DESCRIBE_ENUM(ChangeStatusKind, Success, Failed)
struct ChangeStatus : serde::Sum<ChangeStatusKind, serde::Unit, std::optional<std::uint32_t>> {
    using Sum::Sum;
};
// The outcomes of request_new_verification_token, request_email_change and change_display_name.
rt::Task<ChangeStatus> request_new_verification_token_status(AccountRef self, std::string uuid);
rt::Task<ChangeStatus> request_email_change_status(AccountRef self, std::string uuid, std::string email);
rt::Task<ChangeStatus> change_display_name_status(AccountRef self, std::string uuid, std::string display_name);

struct DeletionRequestFailure {
    std::optional<std::uint32_t> cooldown;
    std::optional<std::string> message;  // the service's, without a cooldown
};
BOOST_DESCRIBE_STRUCT(DeletionRequestFailure, (), (cooldown, message))
enum class DeletionRequestStatusKind { Success, Failed };
BOOST_DESCRIBE_ENUM(DeletionRequestStatusKind, Success, Failed)
struct DeletionRequestStatus : serde::Sum<DeletionRequestStatusKind, serde::Unit, DeletionRequestFailure> {
    using Sum::Sum;
};
rt::Task<DeletionRequestStatus> request_vxl_account_deletion_status(AccountRef self, std::string uuid);

// Failed: the service's message, when it sent one.
enum class DeletionCancelStatusKind { Success, NoScheduledDeletion, Failed };
BOOST_DESCRIBE_ENUM(DeletionCancelStatusKind, Success, NoScheduledDeletion, Failed)
struct DeletionCancelStatus
    : serde::Sum<DeletionCancelStatusKind, serde::Unit, serde::Unit, std::optional<std::string>> {
    using Sum::Sum;
};
rt::Task<DeletionCancelStatus> cancel_vxl_account_deletion_status(AccountRef self, std::string uuid);

}  // namespace tarnel::account
