// Fetching a modpack's name, version name, page slug and logo from its
// platform into the pack cache tables.

#include "tarnel_app/managers/metadata/cache/CacheLog.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/metadata/ScaleModImage.hpp"
#include "tarnel_app/managers/metadata/cache/IconDownload.hpp"
#include "tarnel_app/managers/modplatforms/JoinResults.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/CurseForge.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/Modrinth.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/CurseForgeModpackCache.hpp"
#include "tarnel_repos/db/CurseForgeModpackImageCache.hpp"
#include "tarnel_repos/db/ModrinthModpackCache.hpp"
#include "tarnel_repos/db/ModrinthModpackImageCache.hpp"
#include "tarnel_scheduler/CpuPool.hpp"
#include "tarnel_scheduler/Oneshot.hpp"

namespace tarnel::metadata {
namespace {


using Png = std::vector<std::uint8_t>;

// The logo, downloaded past the response cache and scaled under the one permit.
rt::Task<Result<Png>> fetch_logo(AppHandle app, std::string url) {
    auto request = net::HttpRequest::get(std::move(url));
    request.header("avoid-caching", "");
    request.max_body_size = kLogoBodyLimit;
    CO_TRY(auto response, co_await app->web_client().send(std::move(request)));
    // An HTTP error status fails here, so the body of an error page never reaches the image
    // decoder.
    CO_TRY_VOID(response.error_for_status());
    auto manager = app->meta_cache_manager(app);
    // The permit is taken after the download, so a slow server does not hold up other scaling
    // work. It stays in this frame until the scaled image is returned.
    auto permit = co_await manager->image_scale_semaphore.lock();
    // The scaling lambda refers to this body, so `response` must stay in the frame until the pool
    // work has been awaited.
    const std::string& body = response.body;
    // Named first: g++ 12 destroys a capturing lambda temporary inside co_await twice.
    auto scale = [&body] {
        return scale_mod_image(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    };
    co_return co_await rt::cpu_block(std::move(scale));
}

// Both platform requests together; the first failure in argument order. A
// cancelled caller still waits for both (they write into this frame).
template <class A, class B>
rt::Task<Result<std::pair<A, B>>> both(rt::Task<Result<A>> a, rt::Task<Result<B>> b) {
    // Each slot stays empty until its request has stored a result, which keeps "not finished"
    // apart from "finished with an error".
    std::optional<Result<A>> first;
    std::optional<Result<B>> second;
    std::vector<rt::Task<void>> requests;
    // The wrapper gets its task and slot as parameters instead of captures, because the closure is
    // gone after this statement while the coroutine still runs.
    requests.push_back([](rt::Task<Result<A>> t, std::optional<Result<A>>& out) -> rt::Task<void> {
        out.emplace(co_await std::move(t));
    }(std::move(a), first));
    requests.push_back([](rt::Task<Result<B>> t, std::optional<Result<B>>& out) -> rt::Task<void> {
        out.emplace(co_await std::move(t));
    }(std::move(b), second));
    auto running = rt::run_at_most(2, std::move(requests));
    // A failed request does not cut the other short. If both fail, the error of `a` is returned
    // even when `b` failed earlier.
    co_await std::move(running);
    if (!first || !second) co_return Error::msg("a platform request did not finish");
    if (!first->ok()) co_return std::move(*first).error();
    if (!second->ok()) co_return std::move(*second).error();
    co_return std::pair<A, B>(std::move(*first).value(), std::move(*second).value());
}

rt::Task<Result<FetchedModpack>> refresh_curseforge(AppHandle app, domain::CurseforgeModpack pack, bool has_logo_row) {
    // Without a client the refresh ends here, before any request or database write.
    CO_TRY(auto client, app->modplatforms_manager(app)->curseforge_client());
    // The unsigned ids of the configuration are the platform's signed ids bit for bit.
    const auto project_id = static_cast<std::int32_t>(pack.project_id);
    // For example, 4294967295 becomes -1, while ids below 2147483648 keep their value. The
    // converted ids serve both the requests and the cache keys.
    const auto file_id = static_cast<std::int32_t>(pack.file_id);
    const modplatforms::curseforge::ModFileParameters file_parameters{project_id, file_id};
    const modplatforms::curseforge::ModParameters mod_parameters{project_id};
    auto requests = both(client.get().get_mod_file(file_parameters), client.get().get_mod(mod_parameters));
    // Either answer missing ends the refresh before a row is touched, so an existing cache row
    // keeps its old texts.
    CO_TRY(auto answers, co_await std::move(requests));
    const auto& file = answers.first.data;
    const auto& mod = answers.second.data;

    std::optional<Png> logo;
    // An empty `logo` alone is ambiguous; this flag separates a failed download from a project
    // that has no logo.
    bool logo_failed = false;
    if (mod.logo) {
        // A logo error is logged and not returned, so the texts below are still stored.
        auto png = co_await fetch_logo(app, mod.logo->url);
        if (png.ok()) logo = std::move(*png);
        else {
            logo_failed = true;
            TLOG_WARN(kCacheLog, "could not fetch modpack logo {}: {}", mod.logo->url, png.error().display_chain());
        }
    }
    auto row = app->db_client->curse_forge_modpack_cache().upsert({.project_id = project_id,
                                                                   .file_id = file_id,
                                                                   .modpack_name = mod.name,
                                                                   .version_name = file.display_name,
                                                                   .url_slug = mod.slug});
    CO_TRY_VOID(co_await row.exec());
    // Four cases meet here. A fetched logo is written. A project without a logo overwrites an
    // existing row with no image data, so an outdated picture does not linger. A project without a
    // logo and without a row writes nothing. A failed download leaves the row as it was, so an
    // earlier picture survives a network error.
    if (!logo_failed && (logo || has_logo_row)) {
        const std::string url = mod.logo ? mod.logo->url : std::string();
        auto image = app->db_client->curse_forge_modpack_image_cache().upsert(
            {.project_id = project_id, .file_id = file_id, .url = url, .data = logo});
        CO_TRY_VOID(co_await image.exec());
    }
    // The last field tells whether this fetch stored an image; it is false after a failed download
    // even if an older picture is still in the table.
    FetchedModpack fetched{mod.name, file.display_name, mod.slug, logo.has_value()};
    co_return fetched;
}

// The same steps as for CurseForge, with ids that need no conversion and the version number used
// as the version name.
rt::Task<Result<FetchedModpack>> refresh_modrinth(AppHandle app, domain::ModrinthModpack pack, bool has_logo_row) {
    CO_TRY(auto client, app->modplatforms_manager(app)->modrinth_client());
    // The ids are copied into the request types because those are moved away below, while `pack`
    // still supplies the row keys afterwards.
    platforms::modrinth::VersionID version_id{pack.version_id};
    platforms::modrinth::ProjectID project_id{pack.project_id};
    auto requests = both(client.get().get_version(std::move(version_id)), client.get().get_project(std::move(project_id)));
    CO_TRY(auto answers, co_await std::move(requests));
    const auto& version = answers.first;
    const auto& project = answers.second;

    std::optional<Png> logo;
    // Set only when an icon address exists but its image could not be fetched or scaled; a project
    // without an icon leaves it false.
    bool logo_failed = false;
    if (project.icon_url) {
        auto png = co_await fetch_logo(app, *project.icon_url);
        if (png.ok()) logo = std::move(*png);
        else {
            logo_failed = true;
            TLOG_WARN(kCacheLog, "could not fetch modpack logo {}: {}", *project.icon_url, png.error().display_chain());
        }
    }
    auto row = app->db_client->modrinth_modpack_cache().upsert({.project_id = pack.project_id,
                                                                .version_id = pack.version_id,
                                                                .modpack_name = project.title,
                                                                .version_name = version.version_number,
                                                                .url_slug = project.slug});
    CO_TRY_VOID(co_await row.exec());
    // With `has_logo_row` true and no icon on the project, the row is rewritten without data;
    // after a failed download it is left alone. A change to this condition belongs in the
    // CurseForge branch too.
    if (!logo_failed && (logo || has_logo_row)) {
        const std::string url = project.icon_url.value_or("");
        auto image = app->db_client->modrinth_modpack_image_cache().upsert(
            {.project_id = pack.project_id, .version_id = pack.version_id, .url = url, .data = logo});
        CO_TRY_VOID(co_await image.exec());
    }
    FetchedModpack fetched{project.title, version.version_number, project.slug, logo.has_value()};
    co_return fetched;
}

// A pack is taken to be one of two kinds: whatever is not CurseForge is dereferenced as Modrinth
// without a check, so a new kind needs its own branch before the last line.
rt::Task<Result<FetchedModpack>> refresh(AppHandle app, domain::Modpack pack, bool has_logo_row) {
    if (const auto* cf = pack.get_if<domain::ModpackKind::Curseforge>())
        co_return co_await refresh_curseforge(std::move(app), *cf, has_logo_row);
    co_return co_await refresh_modrinth(std::move(app), *pack.get_if<domain::ModpackKind::Modrinth>(), has_logo_row);
}

}  // namespace

rt::Task<Result<FetchedModpack>> MetaCacheManager::fetch_modpack_metadata(AppHandle app, domain::Modpack pack,
                                                                        bool has_logo_row) {
    // The sender moves into the spawned task and the receiver stays here. If this caller is
    // dropped, only the receiver goes with it, and the task carries on to its database writes.
    auto [sender, receiver] = rt::Oneshot<Result<FetchedModpack>>::channel();
    rt::spawn(
        [](AppHandle app, domain::Modpack pack, bool has_logo_row,
           rt::Oneshot<Result<FetchedModpack>>::Sender sender) -> rt::Task<void> {
            auto fetched = co_await refresh(std::move(app), std::move(pack), has_logo_row);
            (void)sender.send(std::move(fetched));  // the caller may have stopped waiting
        }(std::move(app), std::move(pack), has_logo_row, std::move(sender)),
        "modpack-metadata");
    // A task that ends without an answer (it failed abnormally) fails the call.
    CO_TRY(auto fetched, co_await receiver.recv());
    // `CO_TRY` has removed only the channel's own failure; `fetched` is still a result, so an
    // error from the refresh reaches the caller through this return.
    co_return fetched;
}

}  // namespace tarnel::metadata
