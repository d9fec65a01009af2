#pragma once
// Client of the product's own account service. Each operation sends one
// request (the verification wait repeats its own) to the base address chosen
// at start-up and classifies the answer; no state is kept between calls and no
// token is stored or logged here. Requests that carry a token refuse one that
// is no valid header value before anything is sent.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/account/clients/Records.hpp"
#include "tarnel_app/managers/account/vxl/ShareRecords.hpp"
#include "tarnel_app/managers/account/vxl/VxlRecords.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"

namespace tarnel::app {
class WebClients;
}

namespace tarnel::account::clients {

class TokenExchangeError final : public ErrorValue {
public:
    enum class Kind { InvalidToken, ServiceUnavailable, Network, RequestFailed };

    static TokenExchangeError invalid_token() { return TokenExchangeError(Kind::InvalidToken, 401, {}); }
    static TokenExchangeError service_unavailable(int status) { return {Kind::ServiceUnavailable, status, {}}; }
    static TokenExchangeError network(std::string error) { return {Kind::Network, 0, std::move(error)}; }
    static TokenExchangeError request_failed(int status, std::string body) {
        return {Kind::RequestFailed, status, std::move(body)};
    }

    Kind kind() const { return kind_; }
    // True only when the service said the token is no longer valid; the other
    // kinds are transient and say nothing about the stored token.
    bool is_rejection() const { return kind_ == Kind::InvalidToken; }

    std::string display() const override;
    std::string_view type_name() const override { return "TokenExchangeError"; }

private:
    TokenExchangeError(Kind kind, int status, std::string text) : kind_(kind), status_(status), text_(std::move(text)) {}
    Kind kind_;
    int status_;
    std::string text_;
};

// The token endpoint's answer; only the access token is used.
struct VxlTokenAnswer {
    Token access_token;
    std::string token_type;
    std::uint64_t expires_at = 0;
};
BOOST_DESCRIBE_STRUCT(VxlTokenAnswer, (), (access_token, token_type, expires_at))

// The pauses of the verification wait between answers 524 (the service's
// time-out while the user has not verified yet): doubling from `first_pause`
// up to `max_pause`, and at most `max_timeouts` of them before it gives up.
struct VerificationWaitPolicy {
    std::chrono::milliseconds first_pause{500};
    std::chrono::milliseconds max_pause{30000};
    unsigned max_timeouts = 120;
};

class VXLAccountTask {
public:
    VXLAccountTask() = default;
    // `client`: the shared client; uploads take clients of their own from `web`.
    VXLAccountTask(const app::WebClients& web, net::HttpClient client, std::string base_url);

    VerificationWaitPolicy verification_wait;

    const std::string& base_url() const { return base_url_; }

    // POST "/v1/auth/token" with the id token as bearer. Fails with a
    // TokenExchangeError (on top of the transport error for Network).
    rt::Task<Result<VxlTokenAnswer>> exchange_token(Token id_token) const;

    // GET "/v1/users/user": the token's user; none on 418; other 4xx/5xx fail
    // with the status error. Never answered from the response cache.
    rt::Task<Result<std::optional<VXLUser>>> get_account(Token token) const;
    // POST "/v1/users/user" with {"email", "display_name"}.
    rt::Task<Result<VXLUser>> register_account(Token token, std::string email, std::string display_name) const;

    // POST "/v1/users/request-new-verification-token" / "/v1/users/request-email-change"
    // ({"new_email"}): 429 fails with VxlCooldown, other 4xx/5xx with the status error.
    rt::Task<Result<void>> request_new_verification_token(Token token) const;
    rt::Task<Result<void>> request_email_change(Token token, std::string new_email) const;
    // GET "/v1/users/wait-for-user-verification" (uncached) until a success
    // answer: 524 is asked again after a growing pause, bounded by
    // `verification_wait`; any other status fails with the status error.
    rt::Task<Result<void>> wait_for_account_validation(Token token) const;

    // DELETE "/v1/users/user": 429 fails with VxlCooldown, an error body with
    // VxlServiceError, anything else with "Request failed with status: ...".
    rt::Task<Result<void>> request_deletion(Token token) const;
    // POST "/v1/users/cancel-account-deletion": the code "NO_SCHEDULED_DELETION"
    // fails with NoScheduledDeletion, another error body with VxlServiceError.
    rt::Task<Result<void>> cancel_deletion(Token token) const;

    // PUT "/v1/users/user/nickname" with {"new_display_name"}: 429 fails with VxlCooldown.
    rt::Task<Result<void>> change_display_name(Token token, std::string display_name) const;
    // GET "/v1/users/users/<id>/nickname-history" without a token, the id one path segment.
    rt::Task<Result<std::vector<DisplayNameHistoryEntry>>> get_display_name_history(std::string user_id) const;
    // DELETE "/v1/users/user/nickname-history".
    rt::Task<Result<void>> clear_display_name_history(Token token) const;

    // PUT "/v1/users/user/avatar", the file as the multipart part "avatar" on a
    // client of its own (small answers); fails with an AvatarUploadError.
    rt::Task<Result<void>> upload_profile_icon(Token token, std::string icon_path) const;
    // DELETE "/v1/users/user/avatar".
    rt::Task<Result<void>> delete_profile_icon(Token token) const;

    // Instance shares under "/v1/instance-share/". Each fails with an
    // InstanceShareError; a share code is one encoded path segment.
    rt::Task<Result<GetPresignedUploadUrlResponse>> get_presigned_upload_url(
        Token token, std::uint64_t content_length, std::string sha256_checksum, std::optional<std::string> title,
        std::optional<std::int32_t> expiration_days, std::optional<std::int32_t> max_downloads,
        ShareMetadata metadata) const;
    // PUT of the archive's first `size` bytes to the storage address of an
    // upload slot, on a client of its own for large bodies (a storage that
    // stops taking or answering fails at its stall limit), with the checksum
    // headers. The body
    // is streamed in chunks of 4 KiB; after each one `progress` gets the whole
    // percentage sent (on the transfer thread: it must not block). A cancelled
    // token ends the body with "Upload cancelled". A failed transfer or a
    // status outside 200-299 fails (no InstanceShareError: the storage is not
    // the account service).
    using UploadProgress = std::function<void(std::uint32_t percent)>;
    rt::Task<Result<void>> upload_share_instance(std::string upload_url, std::filesystem::path archive,
                                                 std::uint64_t size, std::string sha256_checksum,
                                                 UploadProgress progress, rt::CancellationToken cancel) const;
    rt::Task<Result<WaitForShareInstanceResponse>> wait_for_share_instance(Token token, std::string file_key) const;
    // The image as the multipart part "file", on a client of its own.
    rt::Task<Result<BackgroundResponse>> upload_share_background(Token token, std::string share_code,
                                                                 std::string image) const;
    rt::Task<Result<PaginatedShares>> get_user_shares(Token token, std::optional<std::int64_t> limit,
                                                      std::optional<std::int64_t> offset) const;
    rt::Task<Result<QuotaInfo>> get_quota(Token token) const;
    rt::Task<Result<void>> delete_share(Token token, std::string share_code) const;
    rt::Task<Result<void>> update_share(Token token, std::string share_code, UpdateShareBody body) const;
    rt::Task<Result<void>> report_share(Token token, std::string share_code, ReportShareBody body) const;
    rt::Task<Result<RegenerateShareCodeResponse>> regenerate_share_code(Token token, std::string share_code) const;
    // 204: valid, 404: not; anything else fails.
    rt::Task<Result<bool>> validate_share_code(std::string share_code) const;
    rt::Task<Result<SharePreview>> get_share_preview(std::string share_code) const;
    // The download address, the whole answer body: at most kMaxShareAddressBytes,
    // an absolute http(s) address without spaces or control characters;
    // anything else fails with a Network InstanceShareError. The archive behind
    // it is the importer's to bound (kShareArchiveLimit).
    rt::Task<Result<std::string>> get_presigned_download_url(std::string share_code) const;

private:
    std::string url(std::string_view path) const;

    net::HttpClient client_;
    net::HttpClient own_client_;
    net::HttpClient transfer_client_;
    std::string base_url_;
};

}  // namespace tarnel::account::clients
