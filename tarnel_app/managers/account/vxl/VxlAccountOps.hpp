#pragma once
// The account manager's operations on the product's own account: the
// account-service token of each game account, the linked product account and
// the user's changes. Operations for one game account find it by its exact
// uuid, get its token with `ensure_vxl_auth_token`, call the client, and
// invalidate the two product-account queries where the user may have changed.
// Tokens are never logged.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_app/managers/account/AccountManager.hpp"
#include "tarnel_app/managers/account/vxl/ShareRecords.hpp"
#include "tarnel_app/managers/account/vxl/VxlRecords.hpp"

namespace tarnel::account {

// Exchanges the account's Microsoft id token and stores the new token in its row.
rt::Task<Result<clients::Token>> exchange_vxl_token(AccountRef self, std::string uuid);
// The row's stored token, or a new exchange; after failed exchanges the account
// is held back for 30 s, doubling up to 300 s.
rt::Task<Result<clients::Token>> ensure_vxl_auth_token(AccountRef self, repos::db::account::Data account);
// Start-up: an exchange for every account with an id token, one after the other;
// failures are logged only.
rt::Task<Result<void>> refresh_all_vxl_tokens(AccountRef self);

enum class VxlAccountStateKind { Valid, Invalid, Skipped, Unset };
struct VxlAccountState {
    VxlAccountStateKind kind = VxlAccountStateKind::Unset;
    std::optional<clients::VXLUser> user;  // with Valid
};
// The linked product account: unset (no link), skipped (empty link), invalid
// (the service knows no user) or valid with its user.
rt::Task<Result<VxlAccountState>> get_vxl_account(AccountRef self);
// The user of any stored game account; none when the service knows none.
rt::Task<Result<std::optional<clients::VXLUser>>> peek_vxl_account(AccountRef self, std::string uuid);

// Links (or with none unlinks) the product account of a game account and prints the e-mail line.
rt::Task<Result<void>> save_vxl_account(AccountRef self, std::optional<std::string> uuid);
// Unlinks the product account (both link settings) and prints the empty e-mail line.
rt::Task<Result<void>> remove_vxl_account(AccountRef self);
rt::Task<Result<clients::VXLUser>> register_vxl_account(AccountRef self, std::string uuid, std::string email,
                                                    std::string display_name);

// Fail with VxlCooldown on a refusal for coming too soon.
rt::Task<Result<void>> request_new_verification_token(AccountRef self, std::string uuid);
rt::Task<Result<void>> request_email_change(AccountRef self, std::string uuid, std::string email);
// Ends when the service says the user is verified; invalidates nothing itself.
rt::Task<Result<void>> wait_for_account_verification(AccountRef self, std::string uuid);

// Fail with VxlCooldown / VxlServiceError / NoScheduledDeletion as the client does.
rt::Task<Result<void>> request_vxl_account_deletion(AccountRef self, std::string uuid);
rt::Task<Result<void>> cancel_vxl_account_deletion(AccountRef self, std::string uuid);

rt::Task<Result<void>> change_display_name(AccountRef self, std::string uuid, std::string display_name);
rt::Task<Result<std::vector<clients::DisplayNameHistoryEntry>>> get_display_name_history(AccountRef self,
                                                                                     std::string user_id);
rt::Task<Result<void>> clear_display_name_history(AccountRef self, std::string uuid);

rt::Task<Result<void>> upload_profile_icon(AccountRef self, std::string uuid, std::string icon_path);
rt::Task<Result<void>> delete_profile_icon(AccountRef self, std::string uuid);

// The token of the first stored game account with exactly this uuid; `missing`
// as the error when there is none.
rt::Task<Result<clients::Token>> vxl_token_for(AccountRef self, std::string uuid, std::string_view missing);

// Instance shares on behalf of a game account (the last three need none).
// The client's InstanceShareError is the whole error chain.
rt::Task<Result<clients::GetPresignedUploadUrlResponse>> get_presigned_upload_url(
    AccountRef self, std::string uuid, std::uint64_t content_length, std::string sha256_checksum,
    std::optional<std::string> title, std::optional<std::int32_t> expiration_days,
    std::optional<std::int32_t> max_downloads, clients::ShareMetadata metadata);
// Streams the pack to the upload address; the account's token is only
// checked, the storage takes none.
rt::Task<Result<void>> upload_share_instance(AccountRef self, std::string uuid, std::string upload_url,
                                             std::filesystem::path archive, std::uint64_t size,
                                             std::string sha256_checksum, clients::VXLAccountTask::UploadProgress progress,
                                             rt::CancellationToken cancel);
rt::Task<Result<clients::WaitForShareInstanceResponse>> wait_for_share_instance(AccountRef self, std::string uuid,
                                                                            std::string file_key);
rt::Task<Result<clients::BackgroundResponse>> upload_share_background(AccountRef self, std::string uuid,
                                                                  std::string share_code, std::string image);
rt::Task<Result<clients::PaginatedShares>> get_user_shares(AccountRef self, std::string uuid,
                                                       std::optional<std::int64_t> limit,
                                                       std::optional<std::int64_t> offset);
rt::Task<Result<clients::QuotaInfo>> get_quota(AccountRef self, std::string uuid);
rt::Task<Result<void>> delete_share(AccountRef self, std::string uuid, std::string share_code);
rt::Task<Result<void>> update_share(AccountRef self, std::string uuid, std::string share_code,
                                    clients::UpdateShareBody body);
rt::Task<Result<void>> report_share(AccountRef self, std::string uuid, std::string share_code,
                                    clients::ReportShareBody body);
rt::Task<Result<clients::RegenerateShareCodeResponse>> regenerate_share_code(AccountRef self, std::string uuid,
                                                                         std::string share_code);
rt::Task<Result<bool>> validate_share_code(AccountRef self, std::string share_code);

// The game account the product account is linked to (the setting
// `vxl_account_uuid`); "no vxl account found" without one.
rt::Task<Result<std::string>> linked_account_uuid(AccountRef self);
// The share operations above on behalf of the linked account.
rt::Task<Result<clients::PaginatedShares>> get_linked_user_shares(AccountRef self, std::optional<std::int64_t> limit,
                                                              std::optional<std::int64_t> offset);
rt::Task<Result<clients::QuotaInfo>> get_linked_quota(AccountRef self);
rt::Task<Result<void>> delete_linked_share(AccountRef self, std::string share_code);
rt::Task<Result<void>> update_linked_share(AccountRef self, std::string share_code, clients::UpdateShareBody body);
rt::Task<Result<void>> report_linked_share(AccountRef self, std::string share_code, clients::ReportShareBody body);
rt::Task<Result<clients::RegenerateShareCodeResponse>> regenerate_linked_share_code(AccountRef self,
                                                                                std::string share_code);
rt::Task<Result<clients::SharePreview>> get_share_preview(AccountRef self, std::string share_code);
rt::Task<Result<std::string>> get_presigned_download_url(AccountRef self, std::string share_code);

// The line "_VXL_ACCOUNT_EMAIL_:<email>" for the parent process. An address
// holding a control character (which could start a line of its own) is not
// announced: the line is then the empty one.
std::string vxl_email_line(const std::optional<std::string>& email);
// Prints that line (and logs that it did, without the address).
void print_vxl_email_line(const std::optional<std::string>& email);

}  // namespace tarnel::account
