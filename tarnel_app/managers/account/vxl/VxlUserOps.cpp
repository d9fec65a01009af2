// The user endpoints of the account service client.

#include <system_error>

#include "tarnel_app/managers/account/clients/VxlAccountTask.hpp"
#include "tarnel_app/managers/account/vxl/AvatarUploadError.hpp"
#include "tarnel_app/managers/account/vxl/Multipart.hpp"
#include "tarnel_app/managers/account/vxl/VxlErrors.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_net/http/CacheMiddleware.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::account::clients {
namespace {

constexpr std::string_view kVxlLog = "tarnel_app::managers::account::vxl_account";
constexpr std::size_t kMaxIconFile = std::size_t{64} << 20;

net::HttpRequest authorized(net::HttpMethod method, std::string address, std::string bearer) {
    return net::HttpRequest::make(method, std::move(address)).header("Authorization", std::move(bearer));
}

Error status_error(const net::HttpResponse& answer, const std::string& address) {
    return net::HttpStatusError(answer.status, answer.url.empty() ? address : answer.url);
}

bool is_error_status(int status) { return status >= 400 && status <= 599; }

template <class T>
Result<T> decode_body(const net::HttpResponse& answer) {
    auto decoded = serde::from_str<T>(answer.body);
    if (!decoded.ok()) return std::move(decoded).error().context("error decoding response body");
    return std::move(decoded).value();
}

// "Request failed with status: 500 Internal Server Error".
Error request_failed(int status) { return Error::msg("Request failed with status: " + net::status_text(status)); }

Error invalid_authorization(Error cause) { return std::move(cause).context("Invalid VXL authorization header: failed to parse header value"); }

// The two change requests: 429 is a cooldown, other 4xx/5xx the status error.
rt::Task<Result<void>> change_request(const net::HttpClient& client, net::HttpRequest request) {
    const std::string address = request.url;
    CO_TRY(auto answer, co_await client.send(std::move(request)));
    if (answer.status == 429) co_return VxlCooldown(parse_retry_after(answer.headers.get("Retry-After")));
    if (is_error_status(answer.status)) co_return status_error(answer, address);
    co_return ok();
}

}  // namespace

rt::Task<Result<std::optional<VXLUser>>> VXLAccountTask::get_account(Token token) const {
    const std::string address = url("/v1/users/user");
    auto bearer = bearer_value(token.expose());
    if (!bearer.ok()) co_return invalid_authorization(std::move(bearer).error());
    CO_TRY(auto answer, co_await client_.send(authorized(net::HttpMethod::Get, address, std::move(bearer).value())));
    if (answer.status == 418) co_return std::optional<VXLUser>();
    if (is_error_status(answer.status)) co_return status_error(answer, address);
    CO_TRY(auto user, decode_body<VXLUser>(answer));
    co_return std::optional<VXLUser>(std::move(user));
}

rt::Task<Result<VXLUser>> VXLAccountTask::register_account(Token token, std::string email,
                                                           std::string display_name) const {
    const std::string address = url("/v1/users/user");
    CO_TRY(auto bearer, bearer_value(token.expose()));
    auto request = authorized(net::HttpMethod::Post, address, std::move(bearer))
                       .header("Content-Type", "application/json")
                       .with_body(serde::to_string(RegisterAccountBody{std::move(email), std::move(display_name)}));
    CO_TRY(auto answer, co_await client_.send(std::move(request)));
    if (is_error_status(answer.status)) co_return status_error(answer, address);
    co_return decode_body<VXLUser>(answer);
}

rt::Task<Result<void>> VXLAccountTask::request_new_verification_token(Token token) const {
    auto bearer = bearer_value(token.expose());
    if (!bearer.ok()) co_return invalid_authorization(std::move(bearer).error());
    co_return co_await change_request(
        client_, authorized(net::HttpMethod::Post, url("/v1/users/request-new-verification-token"),
                            std::move(bearer).value()));
}

rt::Task<Result<void>> VXLAccountTask::request_email_change(Token token, std::string new_email) const {
    auto bearer = bearer_value(token.expose());
    if (!bearer.ok()) co_return invalid_authorization(std::move(bearer).error());
    auto request = authorized(net::HttpMethod::Post, url("/v1/users/request-email-change"), std::move(bearer).value())
                       .header("Content-Type", "application/json")
                       .with_body(serde::to_string(RequestEmailChangeBody{std::move(new_email)}));
    co_return co_await change_request(client_, std::move(request));
}

rt::Task<Result<void>> VXLAccountTask::wait_for_account_validation(Token token) const {
    const std::string address = url("/v1/users/wait-for-user-verification");
    auto bearer = bearer_value(token.expose());
    if (!bearer.ok()) co_return invalid_authorization(std::move(bearer).error());
    auto pause = verification_wait.first_pause;
    for (unsigned timeouts = 0;; ++timeouts) {
        auto request = authorized(net::HttpMethod::Get, address, bearer.value());
        request.header(std::string(net::kAvoidCachingHeader), "");
        CO_TRY(auto answer, co_await client_.send(std::move(request)));
        if (answer.is_success()) co_return ok();
        // Only the service's success means verified: an error answer is no verification.
        if (answer.status != 524) co_return status_error(answer, address);
        if (timeouts >= verification_wait.max_timeouts)
            co_return Error(net::HttpStatusError(524, address))
                .context("Account validation timed out " + std::to_string(timeouts + 1) + " times, giving up");
        TLOG_WARN(kVxlLog, "Account validation timed out. Retrying...");
        co_await rt::sleep(pause);
        pause = std::min(pause * 2, verification_wait.max_pause);
    }
}

rt::Task<Result<void>> VXLAccountTask::request_deletion(Token token) const {
    auto bearer = bearer_value(token.expose());
    if (!bearer.ok()) co_return invalid_authorization(std::move(bearer).error());
    CO_TRY(auto answer,
           co_await client_.send(authorized(net::HttpMethod::Delete, url("/v1/users/user"), std::move(bearer).value())));
    if (answer.status == 429) co_return VxlCooldown(parse_retry_after(answer.headers.get("Retry-After")));
    if (answer.is_success()) co_return ok();
    auto body = OstrelErrorResponse::parse(answer.body);
    if (!body) co_return request_failed(answer.status);
    co_return VxlServiceError(std::move(body->error.message));
}

rt::Task<Result<void>> VXLAccountTask::cancel_deletion(Token token) const {
    auto bearer = bearer_value(token.expose());
    if (!bearer.ok()) co_return invalid_authorization(std::move(bearer).error());
    CO_TRY(auto answer, co_await client_.send(authorized(net::HttpMethod::Post, url("/v1/users/cancel-account-deletion"),
                                                         std::move(bearer).value())));
    if (answer.is_success()) co_return ok();
    auto body = OstrelErrorResponse::parse(answer.body);
    if (!body) co_return request_failed(answer.status);
    if (body->error.code == "NO_SCHEDULED_DELETION") co_return NoScheduledDeletion();
    co_return VxlServiceError(std::move(body->error.message));
}

rt::Task<Result<void>> VXLAccountTask::change_display_name(Token token, std::string display_name) const {
    CO_TRY(auto bearer, bearer_value(token.expose()));
    auto request = authorized(net::HttpMethod::Put, url("/v1/users/user/nickname"), std::move(bearer))
                       .header("Content-Type", "application/json")
                       .with_body(serde::to_string(ChangeDisplayNameBody{std::move(display_name)}));
    co_return co_await change_request(client_, std::move(request));
}

rt::Task<Result<std::vector<DisplayNameHistoryEntry>>> VXLAccountTask::get_display_name_history(
    std::string user_id) const {
    const std::string address = url("/v1/users/users/" + text::percent_encode(user_id) + "/nickname-history");
    CO_TRY(auto answer, co_await client_.send(net::HttpRequest::get(address)));
    if (is_error_status(answer.status)) co_return status_error(answer, address);
    co_return decode_body<std::vector<DisplayNameHistoryEntry>>(answer);
}

rt::Task<Result<void>> VXLAccountTask::clear_display_name_history(Token token) const {
    const std::string address = url("/v1/users/user/nickname-history");
    CO_TRY(auto bearer, bearer_value(token.expose()));
    CO_TRY(auto answer, co_await client_.send(authorized(net::HttpMethod::Delete, address, std::move(bearer))));
    if (is_error_status(answer.status)) co_return status_error(answer, address);
    co_return ok();
}

rt::Task<Result<void>> VXLAccountTask::upload_profile_icon(Token token, std::string icon_path) const {
    using K = AvatarUploadError::Kind;
    const std::string address = url("/v1/users/user/avatar");
    auto checked = rt_path::absolute_path_from_ui(icon_path, "icon_path");
    if (!checked.ok())
        co_return Error::wrap(AvatarUploadError(K::Unknown, "failed to build multipart form: " + checked.error().display()),
                              checked.error());
    const std::filesystem::path path = std::move(checked).value();
    // The service takes at most a few megabytes; a far larger file is not read into memory.
    auto read = rt_path::read_regular_file(path, kMaxIconFile);
    if (!read.ok() && read.error().is<rt_path::FileTooLargeError>()) co_return AvatarUploadError(K::ImageTooLarge);
    if (!read.ok()) {
        const auto* io = read.error().find<rt_path::IoError>();
        co_return AvatarUploadError(K::Unknown, "failed to build multipart form: " +
                                                    (io ? io->code().message() : read.error().display()));
    }
    const std::string data = std::move(read).value();
    std::optional<std::string> file_name;
    if (path.has_filename()) file_name = path.filename().string();
    auto form = multipart_file_part("avatar", file_name, media_type_for(path), data);

    auto bearer = bearer_value(token.expose());
    if (!bearer.ok()) {
        auto cause = net::HttpError(net::HttpErrorKind::Other, address, "invalid Authorization header value");
        co_return Error::wrap(AvatarUploadError(K::Network, cause.display()), Error(cause));
    }
    auto request = authorized(net::HttpMethod::Put, address, std::move(bearer).value())
                       .header("Content-Type", form.content_type)
                       .with_body(std::move(form.body));
    // A client of its own: nothing of the shared client (its cache) applies.
    auto sent = co_await own_client_.send(std::move(request));
    if (!sent.ok()) {
        auto cause = std::move(sent).error();
        co_return Error::wrap(AvatarUploadError(K::Network, cause.display()), cause);
    }
    if (sent->is_success()) co_return ok();
    co_return AvatarUploadError::from_response(static_cast<std::uint16_t>(sent->status), sent->body);
}

rt::Task<Result<void>> VXLAccountTask::delete_profile_icon(Token token) const {
    const std::string address = url("/v1/users/user/avatar");
    CO_TRY(auto bearer, bearer_value(token.expose()));
    CO_TRY(auto answer, co_await client_.send(authorized(net::HttpMethod::Delete, address, std::move(bearer))));
    if (is_error_status(answer.status)) co_return status_error(answer, address);
    co_return ok();
}

}  // namespace tarnel::account::clients
