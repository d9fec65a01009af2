#include "tarnel_app/api/account/vxl.hpp"

#include "tarnel_app/api/account/describe.hpp"
#include "tarnel_app/api/account/vxl_types.hpp"
#include "tarnel_app/api/rpc/Converted.hpp"
#include "tarnel_app/domain/account/ArgumentRecords.hpp"
#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"
#include "tarnel_app/managers/account/vxl/VxlStatuses.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"

namespace tarnel::api::account {
namespace {

namespace acc = ::tarnel::account;

}  // namespace

void mount_vxl_procedures(rpc::RouterBuilder& r) {
    r.query("peekVxlAccount", [](AppHandle app, std::string uuid) {
        return rpc::converted<std::optional<FEVXLAccount>>(acc::peek_vxl_account(app->account_manager(app), std::move(uuid)));
    });
    r.query("getVxlAccount", [](AppHandle app) {
        return rpc::converted<FEVXLAccountStatus>(acc::get_vxl_account_status(app->account_manager(app)));
    });
    r.mutation("registerVxlAccount", [](AppHandle app, FERegisterAccount args) {
        return rpc::converted<FEVXLAccount>(acc::register_vxl_account(
            app->account_manager(app), std::move(args.uuid), std::move(args.email), std::move(args.display_name)));
    });
    r.mutation("requestNewVerificationToken", [](AppHandle app, std::string uuid) {
        return rpc::converted<FERequestNewVerificationTokenStatus>(
            acc::request_new_verification_token_status(app->account_manager(app), std::move(uuid)));
    });
    r.mutation("removeVxlAccount", [](AppHandle app) { return acc::remove_vxl_account(app->account_manager(app)); });
    r.mutation("saveVxlAccount", [](AppHandle app, std::optional<std::string> uuid) {
        return acc::save_vxl_account(app->account_manager(app), std::move(uuid));
    });
    r.mutation("requestEmailChange", [](AppHandle app, FERequestEmailChange args) {
        return rpc::converted<FERequestNewEmailChangeStatus>(
            acc::request_email_change_status(app->account_manager(app), std::move(args.uuid), std::move(args.email)));
    });
    r.mutation("requestVxlAccountDeletion", [](AppHandle app, std::string uuid) {
        return rpc::converted<FERequestDeletionStatus>(
            acc::request_vxl_account_deletion_status(app->account_manager(app), std::move(uuid)));
    });
    r.mutation("cancelVxlAccountDeletion", [](AppHandle app, std::string uuid) {
        return rpc::converted<FECancelDeletionStatus>(
            acc::cancel_vxl_account_deletion_status(app->account_manager(app), std::move(uuid)));
    });
    r.mutation("changeVxlAccountDisplayName", [](AppHandle app, FEChangeVxlAccountDisplayName args) {
        return rpc::converted<FEChangeDisplayNameStatus>(acc::change_display_name_status(
            app->account_manager(app), std::move(args.uuid), std::move(args.display_name)));
    });
    r.mutation("uploadProfileIcon", [](AppHandle app, FEUploadProfileIcon args) {
        return acc::upload_profile_icon(app->account_manager(app), std::move(args.uuid), std::move(args.icon_path));
    });
    r.mutation("deleteProfileIcon", [](AppHandle app, std::string uuid) {
        return acc::delete_profile_icon(app->account_manager(app), std::move(uuid));
    });
}

void mount_vxl_history_procedures(rpc::RouterBuilder& r) {
    r.query("getDisplayNameHistory", [](AppHandle app, std::string user_id) {
        return rpc::converted<std::vector<FEDisplayNameHistoryEntry>>(
            acc::get_display_name_history(app->account_manager(app), std::move(user_id)));
    });
    r.mutation("clearDisplayNameHistory", [](AppHandle app, std::string uuid) {
        return acc::clear_display_name_history(app->account_manager(app), std::move(uuid));
    });
}

}  // namespace tarnel::api::account
