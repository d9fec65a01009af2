#include "tarnel_app/managers/app/AppInner.hpp"

#include "tarnel_app/api/core_module_status.hpp"
#include "tarnel_app/cache_middleware.hpp"
#include "tarnel_app/corvane_client.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "tarnel_app/fatal.hpp"
#include "tarnel_app/managers/app/BackgroundTasks.hpp"
#include "tarnel_app/managers/account/AccountRefreshService.hpp"
#include "tarnel_app/managers/settings/TermsAndPrivacy.hpp"
#include "tarnel_core/BuildSettings.hpp"
#include "tarnel_core/log/InSpan.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_net/download/CurseForgeAuth.hpp"

namespace tarnel {

void AppInner::invalidate(QueryKey key, std::optional<Json> args) const {
    auto sent = invalidation_channel.send(InvalidationEvent{std::string(key.full_key), std::move(args)});
    if (!sent.ok())
        TLOG_ERROR("tarnel_app::managers::app", "Error sending invalidation request: {}", sent.error().display());
}

namespace {

// Opens, migrates and seeds the database; a newer database ends the process with
// status 2, any other failure is fatal.
rt::Task<std::shared_ptr<repos::DbClient>> open_database(const std::filesystem::path& runtime_path,
                                                         const std::optional<std::string>& consent_sha) {
    auto span = log::Span("tarnel_app::managers::app", "load_and_migrate",
                          {{"runtime_path", runtime_path}, {"latest_consent_sha", consent_sha.value_or("None")}});
    auto loading = repos::load_and_migrate(runtime_path, consent_sha);
    auto db = co_await log::in_span(span, std::move(loading));
    auto entered = span.enter();
    if (!db.ok()) {
        if (repos::is_backwards_migration(db.error())) {
            TLOG_ERROR("tarnel_app::managers::app", "Backwards migration detected, exiting gracefully");
            app::exit_process(2);
        }
        const std::string message = "Database migration failed: " + db.error().display();
        TLOG_ERROR("tarnel_app::managers::app", "{}", message);
        app::fatal(message);
    }
    co_return std::make_shared<repos::DbClient>(std::move(db).value());
}

}  // namespace

rt::Task<AppHandle> AppInner::create(std::filesystem::path runtime_path, std::string vxl_base_api,
                                     InvalidationSender invalidation_channel) {
    // Any failure leaves the checksum absent, silently.
    std::optional<std::string> consent_sha;
    if (auto sha = co_await TermsAndPrivacy::get_latest_consent_sha(vxl_base_api); sha.ok())
        consent_sha = std::move(sha).value();

    auto db = co_await open_database(runtime_path, consent_sha);
    update_core_module_status(CoreModuleStatus::LoadAndMigrate);

    if (!net::set_curseforge_api_key(build::curseforge_api_key()).ok())
        app::fatal("Failed to parse CURSEFORGE_API_KEY as header value");

    // The clients reach the database through this handle once the state is bound to it below.
    auto weak_app = std::make_shared<app::WeakApp>();
    auto builder = app::get_client(vxl_base_api);
    if (!builder.ok()) app::fatal(builder.error().display());
    net::HttpClient web_client = app::cache_middleware::new_client(weak_app, std::move(builder).value());

    SettingsManager settings(runtime_path, web_client, vxl_base_api, consent_sha);
    auto app = std::make_shared<AppInner>(std::move(settings), std::move(invalidation_channel), std::move(web_client),
                                          std::move(db));
    weak_app->bind(app);
    if (auto meta = app->minecraft_manager_.check(); !meta.ok()) app::fatal(meta.error().display());
    app->account_manager_.account_service = account::api::VXLAccountTask(app->web_client, vxl_base_api);
    app->runtime_path = std::move(runtime_path);
    app->vxl_base_api = std::move(vxl_base_api);

    TLOG_INFO("tarnel_app::managers::app", "Starting account refresh service");
    co_await account::AccountRefreshService::start(app);

    spawn_background_tasks(app);
    co_return app;
}

}  // namespace tarnel
