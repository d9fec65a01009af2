/*
 * Fetches the consent checksum and the two legal documents over HTTP. The checksum request builds
 * a client of its own, bounds it with the caller's limit and accepts only status 200, while the
 * documents go through the manager's client and are rendered to HTML whatever the status. The
 * public methods collect client and address, then pass them by value to the coroutines in the
 * unnamed namespace.
 */
#include "tarnel_app/managers/settings/TermsAndPrivacy.hpp"

#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_core/log/InSpan.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_net/http/HttpError.hpp"
#include "tarnel_parsing/markdown/SafeMarkdown.hpp"

namespace tarnel::settings {

namespace {

rt::Task<Result<std::string>> fetch_latest_consent_sha(net::HttpClientBuilder builder, std::string base_api,
                                                       std::chrono::milliseconds limit) {
    builder.timeout(limit).connect_timeout(limit);
    auto client = builder.build();
    auto sending = client.send(net::HttpRequest::get(base_api + "/v1/latest_consent_checksum"));
    CO_TRY(auto response, co_await std::move(sending));
    if (response.status != 200) {
        std::string status = std::to_string(response.status);
        // A code without a known phrase adds nothing, so the message ends at the number with no
        // trailing space.
        if (auto reason = net::reason_phrase(response.status); !reason.empty()) status += " " + std::string(reason);
        co_return Error::msg("Failed to fetch latest consent sha: " + status);
    }
    co_return std::move(response.body);
}

rt::Task<Result<std::string>> fetch_document(net::HttpClient client, std::string url) {
    auto request = net::HttpRequest::get(std::move(url));
    // Set on the request and not on the client, which comes from the manager and keeps its own
    // settings.
    request.timeout = std::chrono::seconds(30);
    auto sending = client.send(std::move(request));
    CO_TRY(auto response, co_await std::move(sending));
    co_return parse_markdown_document(response.body);
}

}  // namespace

rt::Task<Result<std::string>> TermsAndPrivacy::get_latest_consent_sha(const app::WebClients& web,
                                                                     std::string vxl_base_api,
                                                                     std::chrono::milliseconds limit) {
    // Built while `vxl_base_api` still holds its text: the fetch below moves the string away.
    auto span = log::Span("tarnel_app::managers::settings", "get_latest_consent_sha", {{"vxl_base_api", vxl_base_api}});
    auto builder = web.get_client(vxl_base_api);
    if (!builder.ok()) co_return std::move(builder).error();
    auto fetch = fetch_latest_consent_sha(std::move(builder).value(), std::move(vxl_base_api), limit);
    co_return co_await log::in_span(std::move(span), std::move(fetch));
}

rt::Task<Result<std::string>> TermsAndPrivacy::fetch_terms_of_service_body(ManagerRef<SettingsManager> self) {
    // Not a coroutine itself: client and address are read from `self` during this call, and the
    // returned task is given those values, not `self`.
    return fetch_document(self->api_client(), self->base_api() + "/v1/terms_of_service_md");
}

rt::Task<Result<std::string>> TermsAndPrivacy::fetch_privacy_statement_body(ManagerRef<SettingsManager> self) {
    return fetch_document(self->api_client(), self->base_api() + "/v1/privacy_statement_md");
}

std::string parse_markdown_document(std::string_view markdown) { return parsing::markdown_to_safe_html(markdown); }

}  // namespace tarnel::settings
