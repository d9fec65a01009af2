#include "tarnel_app/managers/app/AppInner.hpp"

#include "tarnel_app/corvane_client.hpp"
#include "tarnel_app/fatal.hpp"
#include "tarnel_app/managers/settings/TermsAndPrivacy.hpp"
#include "tarnel_core/log/Logger.hpp"

namespace tarnel {

void AppInner::invalidate(QueryKey key, std::optional<Json> args) const {
    auto sent = invalidation_channel.send(InvalidationEvent{std::string(key.full_key), std::move(args)});
    if (!sent.ok())
        TLOG_ERROR("tarnel_app::managers::app", "Error sending invalidation request: {}", sent.error().display());
}

rt::Task<AppHandle> AppInner::create(std::filesystem::path runtime_path, std::string vxl_base_api,
                                     InvalidationSender invalidation_channel) {
    // Any failure leaves the checksum absent, silently.
    std::optional<std::string> consent_sha;
    if (auto sha = co_await TermsAndPrivacy::get_latest_consent_sha(vxl_base_api); sha.ok())
        consent_sha = std::move(sha).value();
    (void)consent_sha;  // seeds the database once it is part of the service

    auto builder = app::get_client(vxl_base_api);
    if (!builder.ok()) app::fatal(builder.error().display());

    auto app = std::make_shared<AppInner>(std::move(invalidation_channel));
    app->web_client = builder->build();
    app->runtime_path = std::move(runtime_path);
    app->vxl_base_api = std::move(vxl_base_api);
    co_return app;
}

}  // namespace tarnel
