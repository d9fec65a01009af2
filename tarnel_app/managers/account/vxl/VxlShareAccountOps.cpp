// The account manager's instance-share operations: the game account's token,
// then one client call.

#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"

namespace tarnel::account {

rt::Task<Result<clients::GetPresignedUploadUrlResponse>> get_presigned_upload_url(
    AccountRef self, std::string uuid, std::uint64_t content_length, std::string sha256_checksum,
    std::optional<std::string> title, std::optional<std::int32_t> expiration_days,
    std::optional<std::int32_t> max_downloads, clients::ShareMetadata metadata) {
    CO_TRY(auto token,
           co_await vxl_token_for(self, uuid, "attempted to get a presigned url for an account that does not exist"));
    co_return co_await self->account_service.get_presigned_upload_url(std::move(token), content_length,
                                                                      std::move(sha256_checksum), std::move(title),
                                                                      expiration_days, max_downloads,
                                                                      std::move(metadata));
}

rt::Task<Result<void>> upload_share_instance(AccountRef self, std::string uuid, std::string upload_url,
                                             std::filesystem::path archive, std::uint64_t size,
                                             std::string sha256_checksum, clients::VXLAccountTask::UploadProgress progress,
                                             rt::CancellationToken cancel) {
    CO_TRY(auto token, co_await vxl_token_for(self, uuid,
                                              "attempted to upload a share instance for an account that does not exist"));
    (void)token;
    co_return co_await self->account_service.upload_share_instance(std::move(upload_url), std::move(archive), size,
                                                                   std::move(sha256_checksum), std::move(progress),
                                                                   std::move(cancel));
}

rt::Task<Result<clients::WaitForShareInstanceResponse>> wait_for_share_instance(AccountRef self, std::string uuid,
                                                                            std::string file_key) {
    CO_TRY(auto token,
           co_await vxl_token_for(self, uuid, "attempted to upload a share instance for an account that does not exist"));
    co_return co_await self->account_service.wait_for_share_instance(std::move(token), std::move(file_key));
}

rt::Task<Result<clients::BackgroundResponse>> upload_share_background(AccountRef self, std::string uuid,
                                                                  std::string share_code, std::string image) {
    CO_TRY(auto token,
           co_await vxl_token_for(self, uuid, "attempted to upload background for an account that does not exist"));
    co_return co_await self->account_service.upload_share_background(std::move(token), std::move(share_code),
                                                                     std::move(image));
}

rt::Task<Result<clients::PaginatedShares>> get_user_shares(AccountRef self, std::string uuid,
                                                       std::optional<std::int64_t> limit,
                                                       std::optional<std::int64_t> offset) {
    CO_TRY(auto token, co_await vxl_token_for(self, uuid, "attempted to get shares for an account that does not exist"));
    co_return co_await self->account_service.get_user_shares(std::move(token), limit, offset);
}

rt::Task<Result<clients::QuotaInfo>> get_quota(AccountRef self, std::string uuid) {
    CO_TRY(auto token, co_await vxl_token_for(self, uuid, "attempted to get quota for an account that does not exist"));
    co_return co_await self->account_service.get_quota(std::move(token));
}

rt::Task<Result<void>> delete_share(AccountRef self, std::string uuid, std::string share_code) {
    CO_TRY(auto token, co_await vxl_token_for(self, uuid, "attempted to delete a share for an account that does not exist"));
    co_return co_await self->account_service.delete_share(std::move(token), std::move(share_code));
}

rt::Task<Result<void>> update_share(AccountRef self, std::string uuid, std::string share_code,
                                    clients::UpdateShareBody body) {
    CO_TRY(auto token, co_await vxl_token_for(self, uuid, "attempted to update a share for an account that does not exist"));
    co_return co_await self->account_service.update_share(std::move(token), std::move(share_code), std::move(body));
}

rt::Task<Result<void>> report_share(AccountRef self, std::string uuid, std::string share_code,
                                    clients::ReportShareBody body) {
    CO_TRY(auto token, co_await vxl_token_for(self, uuid, "attempted to report a share for an account that does not exist"));
    co_return co_await self->account_service.report_share(std::move(token), std::move(share_code), std::move(body));
}

rt::Task<Result<clients::RegenerateShareCodeResponse>> regenerate_share_code(AccountRef self, std::string uuid,
                                                                         std::string share_code) {
    CO_TRY(auto token,
           co_await vxl_token_for(self, uuid, "attempted to regenerate a share code for an account that does not exist"));
    co_return co_await self->account_service.regenerate_share_code(std::move(token), std::move(share_code));
}

rt::Task<Result<bool>> validate_share_code(AccountRef self, std::string share_code) {
    co_return co_await self->account_service.validate_share_code(std::move(share_code));
}

rt::Task<Result<clients::SharePreview>> get_share_preview(AccountRef self, std::string share_code) {
    co_return co_await self->account_service.get_share_preview(std::move(share_code));
}

rt::Task<Result<std::string>> get_presigned_download_url(AccountRef self, std::string share_code) {
    co_return co_await self->account_service.get_presigned_download_url(std::move(share_code));
}

rt::Task<Result<std::string>> linked_account_uuid(AccountRef self) {
    CO_TRY(auto row, co_await settings::read_settings(self.app->settings_manager(self.app)));
    if (!row.vxl_account_id) co_return Error::msg("no vxl account found");
    co_return std::move(*row.vxl_account_id);
}

rt::Task<Result<clients::PaginatedShares>> get_linked_user_shares(AccountRef self, std::optional<std::int64_t> limit,
                                                              std::optional<std::int64_t> offset) {
    CO_TRY(auto uuid, co_await linked_account_uuid(self));
    co_return co_await get_user_shares(self, std::move(uuid), limit, offset);
}

rt::Task<Result<clients::QuotaInfo>> get_linked_quota(AccountRef self) {
    CO_TRY(auto uuid, co_await linked_account_uuid(self));
    co_return co_await get_quota(self, std::move(uuid));
}

rt::Task<Result<void>> delete_linked_share(AccountRef self, std::string share_code) {
    CO_TRY(auto uuid, co_await linked_account_uuid(self));
    co_return co_await delete_share(self, std::move(uuid), std::move(share_code));
}

rt::Task<Result<void>> update_linked_share(AccountRef self, std::string share_code, clients::UpdateShareBody body) {
    CO_TRY(auto uuid, co_await linked_account_uuid(self));
    co_return co_await update_share(self, std::move(uuid), std::move(share_code), std::move(body));
}

rt::Task<Result<void>> report_linked_share(AccountRef self, std::string share_code, clients::ReportShareBody body) {
    CO_TRY(auto uuid, co_await linked_account_uuid(self));
    co_return co_await report_share(self, std::move(uuid), std::move(share_code), std::move(body));
}

rt::Task<Result<clients::RegenerateShareCodeResponse>> regenerate_linked_share_code(AccountRef self,
                                                                                std::string share_code) {
    CO_TRY(auto uuid, co_await linked_account_uuid(self));
    co_return co_await regenerate_share_code(self, std::move(uuid), std::move(share_code));
}

}  // namespace tarnel::account
