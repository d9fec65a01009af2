#include "tarnel_app/managers/settings/TermsAndPrivacy.hpp"

#include "tarnel_app/corvane_client.hpp"
#include "tarnel_core/log/InSpan.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_net/http/HttpClient.hpp"

namespace tarnel::settings {

namespace {

rt::Task<Result<std::string>> fetch_latest_consent_sha(std::string base_api, std::chrono::milliseconds limit) {
    CO_TRY(auto builder, app::get_client(base_api));
    builder.timeout(limit).connect_timeout(limit);
    auto client = builder.build();
    CO_TRY(auto response, co_await client.send(net::HttpRequest::get(base_api + "/v1/latest_consent_checksum")));
    if (response.status != 200)
        co_return Error::msg("latest consent checksum answered with status " + std::to_string(response.status));
    co_return std::move(response.body);
}

}  // namespace

rt::Task<Result<std::string>> TermsAndPrivacy::get_latest_consent_sha(std::string base_api,
                                                                     std::chrono::milliseconds limit) {
    auto span = log::Span("tarnel_app::managers::settings", "get_latest_consent_sha", {{"vxl_base_api", base_api}});
    auto fetch = fetch_latest_consent_sha(std::move(base_api), limit);
    co_return co_await log::in_span(std::move(span), std::move(fetch));
}

}  // namespace tarnel::settings
