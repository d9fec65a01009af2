/*
 * Start-up runs as one coroutine that goes from environment settings to a complete shared state,
 * and ends the process at the first step the service can't do without. The web clients come first,
 * because the consent checksum is fetched through them while the database opens; the two results
 * then meet in the seeding. The state is built around the seeded database and a caching web client
 * that refers back to it weakly. Managers are installed into that state only after its plain
 * fields are set, and the account refresh and detached tasks start last, since they work through
 * the managers.
 */
#include "tarnel_app/startup/AppBuilder.hpp"

#include "tarnel_app/fatal.hpp"
#include "tarnel_app/managers/account/AccountRefreshService.hpp"
#include "tarnel_app/managers/account/InstallManager.hpp"
#include "tarnel_app/managers/app/CacheMiddleware.hpp"
#include "tarnel_app/managers/app/CoreModuleStatus.hpp"
#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/managers/app/InstallOrder.hpp"
#include "tarnel_app/managers/exports/InstallManager.hpp"
#include "tarnel_app/managers/importer/InstallManager.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstallManager.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/Preparation.hpp"
#include "tarnel_app/managers/java/InstallManager.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/launch/InstallManager.hpp"
#include "tarnel_app/managers/metadata/InstallManager.hpp"
#include "tarnel_app/managers/metrics/InstallManager.hpp"
#include "tarnel_app/managers/minecraft/InstallManager.hpp"
#include "tarnel_app/managers/minecraft/MinecraftManager.hpp"
#include "tarnel_app/managers/modplatforms/InstallManager.hpp"
#include "tarnel_app/managers/server/InstallManager.hpp"
#include "tarnel_app/managers/settings/InstallManager.hpp"
#include "tarnel_app/managers/settings/JavaProfileSync.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/settings/TermsAndPrivacy.hpp"
#include "tarnel_app/managers/system_info/InstallManager.hpp"
#include "tarnel_app/managers/vtask/InstallManager.hpp"
#include "tarnel_app/startup/BackgroundTasks.hpp"
#include "tarnel_core/log/InSpan.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_net/download/Downloader.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "tarnel_scheduler/JoinHandle.hpp"

namespace tarnel::app {
namespace {

// How long start-up waits for the consent checksum; a product service that
// accepts the connection and never answers leaves it absent after this.
constexpr std::chrono::milliseconds kConsentWait{1000};

// Any failure leaves the checksum absent, silently.
rt::Task<std::optional<std::string>> latest_consent_sha(std::shared_ptr<const WebClients> web, std::string base_api) {
    // The coroutine keeps its own shared pointer to the clients, so the reference passed here
    // stays valid for as long as the request is suspended.
    auto fetch = settings::TermsAndPrivacy::get_latest_consent_sha(*web, std::move(base_api), kConsentWait);
    auto sha = co_await std::move(fetch);
    if (!sha.ok()) co_return std::nullopt;
    co_return std::move(sha).value();
}

// Seeds the database opened by `opened`; a newer database ends the process
// with status 2, any other failure is fatal.
rt::Task<std::shared_ptr<repos::DbClient>> finish_database(const std::filesystem::path& runtime_path,
                                                           Result<repos::DbClient> opened,
                                                           const std::optional<std::string>& consent_sha) {
    // An absent checksum appears in the span as the text "None"; the seeding itself still receives
    // the empty optional.
    auto span = log::Span("tarnel_app::managers::app", "load_and_migrate",
                          {{"runtime_path", runtime_path}, {"latest_consent_sha", consent_sha.value_or("None")}});
    // Starts as success, so a failed opening, which skips the seeding, is reported by its own
    // error alone.
    Result<void> seeded = Result<void>{};
    if (opened.ok()) {
        auto seeding = repos::seed_database(*opened, consent_sha);
        seeded = co_await log::in_span(span, std::move(seeding));
    }
    // Entered only after the await above: the guard then never spans a suspension, and the log
    // lines below still belong to this span. The seeding got the span through in_span instead.
    auto entered = span.enter();
    // The opening's error takes precedence; the seeding's is looked at only when the database did
    // open.
    const Error* failure = !opened.ok() ? &opened.error() : !seeded.ok() ? &seeded.error() : nullptr;
    if (failure) {
        if (repos::is_backwards_migration(*failure)) {
            TLOG_ERROR("tarnel_app::managers::app", "Backwards migration detected, exiting gracefully");
            exit_process(2);
        }
        // The whole cause chain (SQLite's message, the OS error): the outermost level alone rarely says why.
        const std::string message = "Database migration failed: " + failure->display_chain();
        TLOG_ERROR("tarnel_app::managers::app", "{}", message);
        fatal(message);
    }
    // Reached only with no failure, so taking the value is valid. The client moves into shared
    // ownership, which the application state takes over.
    co_return std::make_shared<repos::DbClient>(std::move(opened).value());
}

// The game version manifest of the version-metadata manager, as the server Java
// choice reads it.
rt::Task<Result<std::vector<java::ManifestJavaEntry>>> manifest_java_entries(AppHandle app) {
    // A manifest that can't be had ends the task here with that error, so the caller never sees a
    // partial list.
    CO_TRY(auto manifest, co_await minecraft::get_minecraft_manifest(app->minecraft_manager(app)));
    std::vector<java::ManifestJavaEntry> entries;
    entries.reserve(manifest.versions.size());
    for (const auto& v : manifest.versions) {
        // A version that names no Java profile still gets an entry, with an empty profile, so the
        // result has one entry for each manifest version, in the manifest's order.
        std::optional<std::string> profile;
        if (v.javaProfile) profile = v.javaProfile->as_str();
        entries.push_back({v.id, std::move(profile)});
    }
    co_return entries;
}

// Holds no state of its own: the handle comes with each call, so one shared constant instance is
// enough and it keeps no reference to the application.
class GameVersionManifest final : public java::VersionManifest {
public:
    rt::Task<Result<std::vector<java::ManifestJavaEntry>>> java_entries(AppHandle app) const override {
        return manifest_java_entries(std::move(app));
    }
};

void log_web_bounds(const WebBounds& b) {
    TLOG_DEBUG("tarnel_app::managers::app",
               "Outside services: connect time-out {} ms, stalled below {} B/s for {} s, answers within {} ms",
               b.connect.count(), b.stall.floor, b.stall.period.count(), b.answer.count());
}

}  // namespace

// The settings entry captures the checksum by reference and moves it out, so it can run only once
// and must run before this function returns. The seams come after the whole list because their
// setters are reached through the installed managers.
void install_managers(const AppHandle& app, std::optional<std::string> latest_consent_sha) {
    install_in_order(app, {
        {ManagerSlot::Settings,
         [&](const AppHandle& a) { settings::install_manager(a, std::move(latest_consent_sha)); }},
        {ManagerSlot::Java, java::install_manager},
        {ManagerSlot::Minecraft, minecraft::install_manager},
        {ManagerSlot::Account, account::install_manager},
        {ManagerSlot::Instance, instance::install_manager},
        {ManagerSlot::Importer, importer::install_manager},
        {ManagerSlot::Launch, launch::install_manager},
        {ManagerSlot::Exports, exports::install_manager},
        {ManagerSlot::Server, server::install_manager},
        {ManagerSlot::Metadata, metadata::install_manager},
        {ManagerSlot::SystemInfo, system_info::install_manager},
        {ManagerSlot::Metrics, metrics::install_manager},
        {ManagerSlot::Modplatforms,
         [](const AppHandle& a) {
             // This installer hands back a result, so its failure is turned into a fatal error
             // here rather than being dropped.
             if (auto platforms = modplatforms::install_manager(a); !platforms.ok())
                 fatal(platforms.error().display_chain());
         }},
        {ManagerSlot::VisualTasks, vtask::install_manager},
    });
    // The seams, set here and nowhere else: each an interface of a lower
    // module that a module above it answers.
    app->settings_manager(app)->set_java_profile_sync(java::system_profile_sync());
    // A probe is added to the settings manager's runtime work, while the other seams are set as
    // single values.
    app->settings_manager(app)->runtime_work.add_probe(instance::running_games_probe());
    app->java_manager(app)->set_version_manifest(std::make_shared<const GameVersionManifest>());
    instance::set_preparation(app->instance_manager(app), launch::prepare_only());
}

// The order matters: the base address is copied for the checksum request, read for the web client
// and only then moved into the state, and the checksum is lent to the seeding before the settings
// manager takes it.
rt::Task<AppHandle> build_app_state(std::filesystem::path runtime_path, std::string vxl_base_api,
                                    InvalidationSender invalidation_channel) {
    // Every web client is built from this, read once here.
    auto config = WebConfig::from_environment();
    if (!config.ok()) fatal("Invalid configuration: " + config.error().display_chain());
    // Without a configured busy time-out the default of LoadOptions stands.
    repos::LoadOptions database;
    if (config->database_busy_timeout) database.busy_timeout = *config->database_busy_timeout;
    auto made = WebClients::create(std::move(config).value());
    if (!made.ok()) fatal(made.error().display_chain());
    // Shared because the checksum task may still be using the clients while this coroutine goes
    // on; the state becomes a further owner below.
    auto web = std::make_shared<const WebClients>(std::move(made).value());
    log_web_bounds(web->config().bounds);

    // The checksum is fetched while the database file is opened and migrated:
    // the seeding is the first step that reads it.
    rt::JoinHandle<std::optional<std::string>> consent(latest_consent_sha(web, vxl_base_api), "consent checksum");
    auto opening = repos::open_database(runtime_path, std::move(database));
    auto opened = co_await std::move(opening);
    // Joined even when the opening failed, before that failure is examined. With the limit of 1000
    // ms, a database open after 200 ms and a service that never answers, about 800 ms more are
    // spent here.
    std::optional<std::string> consent_sha = co_await consent.join();
    auto db = co_await finish_database(runtime_path, std::move(opened), consent_sha);
    update_core_module_status(CoreModuleStatus::LoadAndMigrate);

    net::DownloaderSettings downloads;
    const OutsideServices& services = web->config().services;
    // With an empty key no authentication is set up and the downloader is built without it; a key
    // that can't be used ends the start.
    if (!services.curseforge_api_key.expose().empty()) {
        auto auth = net::CurseForgeAuth::create(services.curseforge_cdn_base, services.curseforge_api_key);
        // The message names the variable and not its value, which keeps the key out of the log.
        if (!auth.ok()) fatal("Failed to parse CURSEFORGE_API_KEY as header value");
        downloads.curseforge = std::move(auth).value();
    }

    // The clients reach the database through this handle once the state is bound to it below.
    auto weak_app = std::make_shared<WeakApp>();
    auto builder = web->get_client(vxl_base_api);
    if (!builder.ok()) fatal(builder.error().display_chain());
    // The client needs the state and the state owns the client. The weak handle breaks that
    // circle: it is still unbound here, and it doesn't keep the state alive afterwards.
    net::HttpClient web_client = cache_middleware::new_client(weak_app, std::move(builder).value());

    auto app = std::make_shared<AppInner>(std::move(invalidation_channel), std::move(web_client), std::move(db),
                                          net::Downloader(std::move(downloads)));
    // Must precede the first request through the caching client, which finds the database by way
    // of this handle.
    weak_app->bind(app);
    app->web_clients = std::move(web);
    app->runtime_path = std::move(runtime_path);
    app->vxl_base_api = std::move(vxl_base_api);
    // Comes after the fields above, so an installer that reads the runtime path, the base address
    // or the web clients finds them set.
    install_managers(app, std::move(consent_sha));
    if (auto meta = app->minecraft_manager(app)->check(); !meta.ok()) fatal(meta.error().display_chain());

    // The library's default group exists before any procedure runs: no later
    // lookup has to create it, which takes the library's order locks.
    auto default_group = co_await instance::get_default_group(app->instance_manager(app));
    // Unlike the failures above, this one is only logged and the start goes on.
    if (!default_group.ok())
        TLOG_ERROR("tarnel_app::managers::app", "Failed to prepare the default instance group: {}",
                   default_group.error().display_chain());

    TLOG_INFO("tarnel_app::managers::app", "Starting account refresh service");
    co_await account::AccountRefreshService::start(app);

    // Last, because these tasks run detached and use the account, settings and metrics managers as
    // soon as they are scheduled.
    spawn_background_tasks(app);
    co_return app;
}

}  // namespace tarnel::app
