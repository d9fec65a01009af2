/*
 * Owns the two platform clients and answers id queries through them. create builds both clients or
 * returns the first error, and install_manager calls it with the configured addresses and places
 * the result in the app. The client accessors check for a missing client, and the two id queries
 * go through them, so a manager built without clients yields errors and never dereferences null.
 */
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/app/CacheMiddleware.hpp"
#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/managers/app/NotAvailable.hpp"
#include "tarnel_app/managers/modplatforms/InstallManager.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/CurseForge.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/Modrinth.hpp"

namespace tarnel::modplatforms {

// Defined here and not in the header, where the client types are only forward declared: unique_ptr
// needs the complete type to delete its object.
ModplatformsManager::ModplatformsManager() = default;

ModplatformsManager::ModplatformsManager(curseforge::CurseForge curseforge, modrinth::Modrinth modrinth)
    : curseforge_(std::make_unique<curseforge::CurseForge>(std::move(curseforge))),
      modrinth_(std::make_unique<modrinth::Modrinth>(std::move(modrinth))) {}

// Destroys both clients, so it too needs their complete types and must stay in this source file.
ModplatformsManager::~ModplatformsManager() = default;

Result<std::shared_ptr<ModplatformsManager>> ModplatformsManager::create(net::HttpClient curseforge_http,
                                                                        std::string curseforge_base,
                                                                        net::HttpClient modrinth_http,
                                                                        std::string modrinth_base) {
    auto curseforge = curseforge::CurseForge::create(std::move(curseforge_http), std::move(curseforge_base));
    // CurseForge is checked first, so when both bases are bad this is the error the caller sees.
    if (!curseforge.ok()) return std::move(curseforge).error().context("Failed to parse CURSEFORGE_API_BASE");
    auto modrinth = modrinth::Modrinth::create(std::move(modrinth_http), std::move(modrinth_base));
    if (!modrinth.ok()) return std::move(modrinth).error();
    return std::make_shared<ModplatformsManager>(std::move(curseforge).value(), std::move(modrinth).value());
}

Result<std::reference_wrapper<const curseforge::CurseForge>> ModplatformsManager::curseforge_client() const {
    if (!curseforge_) return NotAvailableError("the CurseForge client");
    // The wrapper refers to the object owned by this manager, so it is valid only while the
    // manager lives.
    return std::cref(*curseforge_);
}

Result<std::reference_wrapper<const modrinth::Modrinth>> ModplatformsManager::modrinth_client() const {
    if (!modrinth_) return NotAvailableError("the Modrinth client");
    return std::cref(*modrinth_);
}

// A member coroutine keeps only the this pointer, so the manager must outlive the returned task.
rt::Task<Result<std::vector<std::uint32_t>>> ModplatformsManager::curseforge_file_ids(AppHandle,
                                                                                      std::uint32_t project_id) {
    CO_TRY(auto client, curseforge_client());
    // The unsigned id of the instance configuration is the platform's signed id bit for bit.
    curseforge::ModFilesParameters parameters;
    // Ids above 2147483647 turn negative here, for example 4294967295 becomes -1; the cast of
    // file.id below reverses the same mapping.
    parameters.mod_id = static_cast<std::int32_t>(project_id);
    CO_TRY(auto files, co_await client.get().get_mod_files(std::move(parameters)));
    std::vector<std::uint32_t> ids;
    ids.reserve(files.data.size());
    for (const auto& file : files.data) ids.push_back(static_cast<std::uint32_t>(file.id));
    co_return ids;
}

rt::Task<Result<std::vector<std::string>>> ModplatformsManager::modrinth_version_ids(AppHandle,
                                                                                     std::string project_id) {
    CO_TRY(auto client, modrinth_client());
    platforms::modrinth::ProjectVersionsFilters filters;
    filters.project_id = std::move(project_id);
    // Empty lists name no game version and no loader, so the query is narrowed by project alone.
    filters.game_versions = std::vector<std::string>{};
    filters.loaders = std::vector<std::string>{};
    CO_TRY(auto versions, co_await client.get().get_project_versions(std::move(filters)));
    std::vector<std::string> ids;
    ids.reserve(versions.size());
    // The id strings are moved out, which is fine because versions is dropped when the coroutine
    // ends.
    for (auto& version : versions) ids.push_back(std::move(version.id));
    co_return ids;
}

Result<void> install_manager(const AppHandle& app) {
    // web_clients is dereferenced at once, so it must be set in the app before this function is
    // called.
    const app::WebClients& web = *app->web_clients;
    const auto& services = web.config().services;
    // The app will own the manager and, through it, both HTTP clients; an owning app handle inside
    // those clients would close a cycle and keep the app alive.
    auto weak_app = std::make_shared<app::WeakApp>();
    weak_app->bind(app);
    auto platforms = ModplatformsManager::create(app::cache_middleware::new_client(weak_app, web.api()),
                                                 services.curseforge_api_base,
                                                 app::cache_middleware::new_client(weak_app, web.api()),
                                                 services.modrinth_api_base);
    // On failure the function returns before install, leaving the app without a new manager.
    if (!platforms.ok()) return std::move(platforms).error();
    app->install(std::move(platforms).value());
    return Result<void>{};
}

}  // namespace tarnel::modplatforms
