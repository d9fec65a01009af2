// The instance-share endpoints of the account service client.

#include "tarnel_app/managers/account/clients/VxlAccountTask.hpp"
#include "tarnel_app/managers/account/vxl/InstanceShareError.hpp"
#include "tarnel_app/managers/account/vxl/Multipart.hpp"
#include "tarnel_app/managers/account/vxl/VxlErrors.hpp"
#include "tarnel_core/io/ReadSome.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/IoError.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace tarnel::account::clients {
namespace {

using ShareKind = InstanceShareError::Kind;

constexpr std::string_view kShareLog = "tarnel_app::managers::instance::export";
constexpr std::uint64_t kUploadChunk = 4096;

// The open pack of one upload and how far it got; read on the transfer thread only.
struct UploadBody {
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t sent = 0;
    ~UploadBody() {
        if (fd >= 0) ::close(fd);
    }
    std::uint32_t percent() const {
        if (size == 0) return 100;
        return static_cast<std::uint32_t>(static_cast<double>(sent) / static_cast<double>(size) * 100.0);
    }
};

// An absolute http or https address of printable characters only.
bool is_download_address(std::string_view text) {
    const bool scheme = text.starts_with("https://") || text.starts_with("http://");
    if (!scheme || text.size() <= std::string_view("https://").size()) return false;
    for (const unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

std::string share_path(std::string_view code, std::string_view tail = {}) {
    return "/v1/instance-share/share/" + text::percent_encode(code) + std::string(tail);
}

// The answer's status when it is an error: the service's coded error or Unknown.
Error share_failure(const net::HttpResponse& answer) {
    return InstanceShareError::from_response(static_cast<std::uint16_t>(answer.status), answer.body);
}

template <class T>
Result<T> judge_record(const net::HttpResponse& answer) {
    if (!answer.is_success()) return share_failure(answer);
    auto decoded = serde::from_str<T>(answer.body);
    if (!decoded.ok()) {
        auto cause = std::move(decoded).error().context("error decoding response body");
        return Error::wrap(InstanceShareError(ShareKind::Network, cause.display_chain()), cause);
    }
    return std::move(decoded).value();
}

Result<void> judge_empty(const net::HttpResponse& answer) {
    if (!answer.is_success()) return share_failure(answer);
    return ok();
}

// Sends through the shared client: a transport failure is NetworkMiddleware.
rt::Task<Result<net::HttpResponse>> send_shared(const net::HttpClient& client, net::HttpRequest request) {
    auto sent = co_await client.send(std::move(request));
    if (!sent.ok()) {
        auto cause = std::move(sent).error();
        co_return Error::wrap(InstanceShareError(ShareKind::NetworkMiddleware, "Request error: " + cause.display()),
                              cause);
    }
    co_return std::move(sent).value();
}

// The token header; InvalidHeader (or `invalid_as` where an operation reports it otherwise).
Result<std::string> share_bearer(const Token& token, ShareKind invalid_as = ShareKind::InvalidHeader) {
    auto bearer = bearer_value(token.expose());
    if (bearer.ok()) return std::move(bearer).value();
    if (invalid_as == ShareKind::InvalidHeader)
        return InstanceShareError(ShareKind::InvalidHeader, "failed to parse header value");
    return InstanceShareError(invalid_as, "Request error: invalid Authorization header value");
}

template <class Body>
net::HttpRequest json_request(net::HttpMethod method, std::string address, std::optional<std::string> bearer,
                              const Body& body) {
    auto request = net::HttpRequest::make(method, std::move(address));
    if (bearer) request.header("Authorization", std::move(*bearer));
    request.header("Content-Type", "application/json");
    request.with_body(serde::to_string(body));
    return request;
}

net::HttpRequest token_request(net::HttpMethod method, std::string address, std::string bearer) {
    return net::HttpRequest::make(method, std::move(address)).header("Authorization", std::move(bearer));
}

}  // namespace

rt::Task<Result<GetPresignedUploadUrlResponse>> VXLAccountTask::get_presigned_upload_url(
    Token token, std::uint64_t content_length, std::string sha256_checksum, std::optional<std::string> title,
    std::optional<std::int32_t> expiration_days, std::optional<std::int32_t> max_downloads,
    ShareMetadata metadata) const {
    CO_TRY(auto bearer, share_bearer(token));
    GetPresignedUploadUrlBody body{content_length,
                                   std::move(sha256_checksum),
                                   std::move(title),
                                   expiration_days,
                                   max_downloads,
                                   std::move(metadata.minecraft_version),
                                   std::move(metadata.modloader_type),
                                   std::move(metadata.modloader_version),
                                   std::move(metadata.mods)};
    auto request =
        json_request(net::HttpMethod::Post, url("/v1/instance-share/presigned-upload-url"), std::move(bearer), body);
    CO_TRY(auto answer, co_await send_shared(client_, std::move(request)));
    co_return judge_record<GetPresignedUploadUrlResponse>(answer);
}

rt::Task<Result<void>> VXLAccountTask::upload_share_instance(std::string upload_url, std::filesystem::path archive,
                                                            std::uint64_t size, std::string sha256_checksum,
                                                            UploadProgress progress,
                                                            rt::CancellationToken cancel) const {
    auto body = std::make_shared<UploadBody>();
    body->fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (body->fd < 0) co_return Error(rt_path::last_os_error()).context("could not open " + archive.string());
    body->size = size;
    auto request = net::HttpRequest::make(net::HttpMethod::Put, std::move(upload_url))
                       .header("Content-Type", "application/vnd.vexlar.vxlpack")
                       .header("Content-Length", std::to_string(size))
                       .header("x-amz-checksum-sha256", std::move(sha256_checksum))
                       .header("x-amz-sdk-checksum-algorithm", "SHA256");
    request.source_length = size;
    request.source = [body, progress, cancel](char* buffer, std::size_t room) -> Result<std::size_t> {
        const std::uint64_t left = body->size - body->sent;
        if (left == 0) return std::size_t{0};
        if (cancel.is_cancelled()) {
            TLOG_INFO(kShareLog, "ShareInstance: cancelled during phase 4 (upload), {}% uploaded", body->percent());
            return Error::msg("Upload cancelled");
        }
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({room, kUploadChunk, left}));
        const ssize_t n = io::read_some(body->fd, buffer, want);
        if (n < 0) return Error(rt_path::last_os_error()).context("could not read the shared pack");
        if (n == 0) return Error::msg("the shared pack ended before its recorded length");
        body->sent += static_cast<std::uint64_t>(n);
        if (progress) progress(body->percent());
        return static_cast<std::size_t>(n);
    };
    // A client of its own: no layers, no retries, no total limit.
    auto sent = co_await transfer_client_.send(std::move(request));
    if (!sent.ok()) co_return std::move(sent).error().context("failed to upload the shared pack");
    if (!sent->is_success())
        co_return Error::msg("the share storage answered the upload with status " + std::to_string(sent->status));
    if (progress) progress(100);
    co_return ok();
}

rt::Task<Result<WaitForShareInstanceResponse>> VXLAccountTask::wait_for_share_instance(Token token,
                                                                                       std::string file_key) const {
    CO_TRY(auto bearer, share_bearer(token));
    RequestShareInstanceBody body{std::move(file_key)};
    auto request = json_request(net::HttpMethod::Post, url("/v1/instance-share/wait-for-upload-complete"),
                                std::move(bearer), body);
    CO_TRY(auto answer, co_await send_shared(client_, std::move(request)));
    co_return judge_record<WaitForShareInstanceResponse>(answer);
}

rt::Task<Result<BackgroundResponse>> VXLAccountTask::upload_share_background(Token token, std::string share_code,
                                                                             std::string image) const {
    const std::string address = url(share_path(share_code, "/background"));
    CO_TRY(auto bearer, share_bearer(token, ShareKind::Network));
    auto form = multipart_file_part("file", std::string("background"), "application/octet-stream", image);
    auto request = token_request(net::HttpMethod::Post, address, std::move(bearer))
                       .header("Content-Type", form.content_type)
                       .with_body(std::move(form.body));
    auto sent = co_await own_client_.send(std::move(request));
    if (!sent.ok()) {
        auto cause = std::move(sent).error();
        co_return Error::wrap(InstanceShareError(ShareKind::Network, cause.display()), cause);
    }
    co_return judge_record<BackgroundResponse>(*sent);
}

rt::Task<Result<PaginatedShares>> VXLAccountTask::get_user_shares(Token token, std::optional<std::int64_t> limit,
                                                                  std::optional<std::int64_t> offset) const {
    CO_TRY(auto bearer, share_bearer(token));
    std::string address = url("/v1/instance-share/my-shares");
    std::vector<std::string> query;
    if (limit) query.push_back("limit=" + std::to_string(*limit));
    if (offset) query.push_back("offset=" + std::to_string(*offset));
    for (std::size_t i = 0; i < query.size(); ++i) address += (i == 0 ? "?" : "&") + query[i];
    auto request = token_request(net::HttpMethod::Get, address, std::move(bearer));
    CO_TRY(auto answer, co_await send_shared(client_, std::move(request)));
    co_return judge_record<PaginatedShares>(answer);
}

rt::Task<Result<QuotaInfo>> VXLAccountTask::get_quota(Token token) const {
    CO_TRY(auto bearer, share_bearer(token, ShareKind::NetworkMiddleware));
    auto request = token_request(net::HttpMethod::Get, url("/v1/instance-share/quota"), std::move(bearer));
    CO_TRY(auto answer, co_await send_shared(client_, std::move(request)));
    co_return judge_record<QuotaInfo>(answer);
}

rt::Task<Result<void>> VXLAccountTask::delete_share(Token token, std::string share_code) const {
    CO_TRY(auto bearer, share_bearer(token));
    auto request = token_request(net::HttpMethod::Delete, url(share_path(share_code)), std::move(bearer));
    CO_TRY(auto answer, co_await send_shared(client_, std::move(request)));
    co_return judge_empty(answer);
}

rt::Task<Result<void>> VXLAccountTask::update_share(Token token, std::string share_code, UpdateShareBody body) const {
    CO_TRY(auto bearer, share_bearer(token));
    auto request = json_request(net::HttpMethod::Patch, url(share_path(share_code)), std::move(bearer), body);
    CO_TRY(auto answer, co_await send_shared(client_, std::move(request)));
    co_return judge_empty(answer);
}

rt::Task<Result<void>> VXLAccountTask::report_share(Token token, std::string share_code, ReportShareBody body) const {
    CO_TRY(auto bearer, share_bearer(token));
    auto request = json_request(net::HttpMethod::Post, url(share_path(share_code, "/report")), std::move(bearer), body);
    CO_TRY(auto answer, co_await send_shared(client_, std::move(request)));
    co_return judge_empty(answer);
}

rt::Task<Result<RegenerateShareCodeResponse>> VXLAccountTask::regenerate_share_code(Token token,
                                                                                   std::string share_code) const {
    CO_TRY(auto bearer, share_bearer(token));
    auto request = token_request(net::HttpMethod::Post, url(share_path(share_code, "/regenerate")), std::move(bearer));
    CO_TRY(auto answer, co_await send_shared(client_, std::move(request)));
    co_return judge_record<RegenerateShareCodeResponse>(answer);
}

rt::Task<Result<bool>> VXLAccountTask::validate_share_code(std::string share_code) const {
    auto request = net::HttpRequest::get(url(share_path(share_code, "/validate")));
    CO_TRY(auto answer, co_await send_shared(client_, std::move(request)));
    if (answer.status == 204) co_return true;
    if (answer.status == 404) co_return false;
    co_return share_failure(answer);
}

rt::Task<Result<SharePreview>> VXLAccountTask::get_share_preview(std::string share_code) const {
    auto request = net::HttpRequest::get(url(share_path(share_code, "/preview")));
    CO_TRY(auto answer, co_await send_shared(client_, std::move(request)));
    co_return judge_record<SharePreview>(answer);
}

rt::Task<Result<std::string>> VXLAccountTask::get_presigned_download_url(std::string share_code) const {
    GetPresignedDownloadUrlBody body{std::move(share_code)};
    auto request =
        json_request(net::HttpMethod::Post, url("/v1/instance-share/presigned-download-url"), std::nullopt, body);
    request.max_body_size = kMaxShareAddressBytes;
    CO_TRY(auto answer, co_await send_shared(client_, std::move(request)));
    if (!answer.is_success()) co_return share_failure(answer);
    if (!is_download_address(answer.body))
        co_return InstanceShareError(ShareKind::Network, "the account service answered with no valid download address");
    co_return std::move(answer.body);
}

}  // namespace tarnel::account::clients
