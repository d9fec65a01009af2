/*
 * Identifies installed content files on CurseForge by fingerprint and stores what the platform
 * knows about them. query_platform collects the candidates and has cf_query_batch turn each batch
 * into a bundle of matches and projects; save_batch pairs that bundle with its candidates and
 * writes the rows through cf_store. cf_store also marks logos as pending, which cache_icons later
 * downloads, so icons depend on rows saved before. The stages share the manager's skipped
 * fingerprints and its backoffs, which decide what is left out or delayed on later calls.
 */
#include "tarnel_app/managers/metadata/cache/curseforge/CurseForgeCacher.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "tarnel_app/managers/metadata/cache/CacheLog.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/metadata/cache/Backoff.hpp"
#include "tarnel_app/managers/metadata/cache/BatchedQuery.hpp"
#include "tarnel_app/managers/metadata/cache/EntityFiles.hpp"
#include "tarnel_app/managers/metadata/cache/IconDownload.hpp"
#include "tarnel_app/managers/metadata/cache/SideCall.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/CurseForge.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/CurseForgeModCache.hpp"
#include "tarnel_repos/db/CurseForgeModImageCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::metadata {
namespace {

namespace cf = platforms::curseforge;
namespace cfc = repos::db::curse_forge_mod_cache;
namespace cfi = repos::db::curse_forge_mod_image_cache;
namespace mm = repos::db::mod_metadata;
using repos::db::UpdatePath;

// Turns the order round, so that a larger channel number is a more stable one: a release type of
// value 1 gives 2, and value 3 gives 0. The result must be a number that channel_text knows, since
// parse_update_paths reads its answer unchecked.
std::int32_t cf_channel(cf::FileReleaseType t) { return 3 - static_cast<std::int32_t>(t); }

std::string lower_text(std::string s) {
    // The character is taken as unsigned because tolower is undefined for negative values, which
    // the bytes of non-ASCII text can have.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool is_loader_text(std::string_view text) { return domain::modloader_type_try_from(text).ok(); }

using CfCandidate = std::pair<std::string, std::uint32_t>;

// (metadata id, fingerprint) of every content file of the entity without fresh CurseForge data.
rt::Task<Result<std::vector<CfCandidate>>> cf_candidates(const AppHandle& app, CacheEntityId entity) {
    // Worlds are left out here, while cf_icon_jobs includes them.
    auto finding = files_with_metadata(app, entity, cfc::missing_or_stale(std::chrono::system_clock::now()), {},
                                       Worlds::Skipped);
    CO_TRY(auto files, co_await std::move(finding));
    std::vector<CfCandidate> out;
    // The cast gives the unsigned form in which fingerprints are sent and compared with the
    // matches.
    for (const auto& file : files) out.emplace_back(file.metadata.id, static_cast<std::uint32_t>(file.metadata.murmur2));
    co_return out;
}

using CfProject = std::pair<cf::Mod, std::vector<cf::File>>;
namespace mcf = modplatforms::curseforge;

// A project and its file page, each request tried a few times. Without the
// page the project is still known (its files then have no update paths).
struct CfLookup {
    // Set for a failed lookup too, so that cf_query_batch can record which project to ask for
    // again.
    std::int32_t project_id = 0;
    std::optional<Error> failed;  // the project's request kept failing
    // Holds a value exactly when failed is empty; cf_query_batch relies on this when it reads the
    // project.
    std::optional<CfProject> project;
    bool files_missing = false;
};

// Reports failures inside the lookup instead of as an error, so one project cannot fail its batch.
// The client is held by reference and must outlive the task.
rt::Task<CfLookup> cf_lookup(const mcf::CurseForge& client, std::int32_t project_id) {
    CfLookup out{project_id};
    auto asking_mod = tried<mcf::CurseForgeResponse<cf::Mod>>([&] { return client.get_mod(mcf::ModParameters{project_id}); });
    auto mod = co_await std::move(asking_mod);
    // Without the project there is nothing to store, so its file page is not requested.
    if (!mod.ok()) {
        out.failed = std::move(mod).error();
        co_return out;
    }
    auto asking_files = tried<mcf::CurseForgeResponse<std::vector<cf::File>>>([&] {
        // Built inside the lambda because the call takes it by move; each try needs parameters of
        // its own.
        mcf::ModFilesParameters files_parameters;
        files_parameters.mod_id = project_id;
        return client.get_mod_files(std::move(files_parameters));
    });
    auto files = co_await std::move(asking_files);
    out.files_missing = !files.ok();
    if (!files.ok())
        TLOG_WARN(kCacheLog, "Could not fetch the curseforge files of project {}; storing its mods without their updates: {}",
                  project_id, files.error().display_chain());
    // A missing page becomes an empty file list, which yields no update paths. files_missing is
    // what tells it from a project whose page really is empty.
    out.project.emplace(std::move(mod->data), files.ok() ? std::move(files->data) : std::vector<cf::File>{});
    co_return out;
}

// Fails as a whole when there is no client or the fingerprint request fails. After that, lookup
// failures are recorded in the bundle and the batch succeeds.
rt::Task<Result<CurseForgeBundle>> cf_query_batch(const AppHandle& app, CacheEntityId entity,
                                               std::vector<CfCandidate> batch) {
    CO_TRY(auto client, app->modplatforms_manager(app)->curseforge_client());
    CurseForgeBundle bundle;
    // The fingerprints are copied out before the next statement moves the batch away.
    for (const auto& c : batch) bundle.fingerprints.push_back(c.second);
    bundle.candidates = std::move(batch);
    TLOG_TRACE(kCacheLog, "querying curseforge mod batch for {}", to_string(entity));
    CO_TRY(auto matches, co_await client.get().get_fingerprints(bundle.fingerprints));
    bundle.matches = std::move(matches.data);
    std::vector<rt::Task<CfLookup>> lookups;
    // Makes one lookup per match, so a project matched by two files is in the list twice;
    // save_batch takes the first entry it finds.
    for (const auto& match : bundle.matches.exact_matches) lookups.push_back(cf_lookup(client.get(), match.file.mod_id));
    auto projects = co_await rt::run_at_most(kCurseForgeLookupLimit, std::move(lookups));
    // What was fetched is kept; a project that could not be fetched waits for the next pass.
    for (auto& lookup : projects) {
        if (lookup.failed) {
            TLOG_WARN(kCacheLog, "Could not fetch curseforge project {} for {}; asking again on the next pass: {}",
                      lookup.project_id, to_string(entity), lookup.failed->display_chain());
            bundle.unknown_projects.push_back(lookup.project_id);
            continue;
        }
        if (lookup.files_missing) bundle.without_files.push_back(lookup.project_id);
        bundle.projects.push_back(std::move(*lookup.project));
    }
    co_return bundle;
}

std::string cf_authors(const cf::Mod& mod) {
    std::string out;
    for (std::size_t i = 0; i < mod.authors.size(); ++i) {
        if (i) out += ", ";
        out += mod.authors[i].name;
    }
    return out;
}

// `files_missing`: the project's file page is not known; the row keeps its
// stored update paths and is stale, so that the next pass asks again.
rt::Task<void> cf_store(AppHandle app, CfCandidate candidate, cf::File file, const CfProject& project, bool files_missing) {
    const auto& mod = project.first;
    // The project's files are copied for this call, which sorts its own list.
    const std::string paths = repos::db::encode_update_paths(curseforge_update_paths(file, project.second));
    const auto now = std::chrono::system_clock::now();
    auto recheck = app->db_client->curse_forge_mod_cache().find_unique(cfc::metadata_id.equals(candidate.first));
    auto existing = co_await recheck.exec();
    // A row that became fresh after the candidates were collected is left alone. A failed read
    // counts as no fresh row, and the store goes ahead.
    if (existing.ok() && *existing && cfc::is_fresh(**existing, now)) co_return;

    const std::string authors = cf_authors(mod);
    const std::int32_t channel = cf_channel(file.release_type);
    // The column is signed, so a fingerprint above 2147483647 is stored as a negative number:
    // 4294967295 becomes -1. Casting back to 32 unsigned bits restores it.
    const auto murmur = static_cast<std::int32_t>(candidate.second);
    // Dating the row back by the whole freshness period makes it stale from the moment it is
    // written.
    const auto cached_at = files_missing ? now - cfc::kFreshFor : now;
    std::vector<cfc::SetParam> update{
        cfc::murmur2.set(murmur), cfc::project_id.set(mod.id), cfc::file_id.set(file.id), cfc::name.set(mod.name),
        cfc::version.set(file.display_name), cfc::urlslug.set(mod.slug), cfc::summary.set(mod.summary),
        cfc::authors.set(authors), cfc::release_type.set(channel), cfc::cached_at.set(cached_at)};
    // Leaving the field out of the update is what preserves the stored paths. A newly created row
    // has none to keep and gets the encoding of an empty list.
    if (!files_missing) update.push_back(cfc::update_paths.set(paths));
    auto upsert = app->db_client->curse_forge_mod_cache().upsert(
        {.metadata_id = candidate.first, .murmur2 = murmur, .project_id = mod.id, .file_id = file.id,
         .name = mod.name, .version = file.display_name, .urlslug = mod.slug, .summary = mod.summary,
         .authors = authors, .release_type = channel, .update_paths = paths, .cached_at = cached_at},
        std::move(update));
    auto stored = co_await upsert.exec();
    if (!stored.ok()) {
        TLOG_ERROR(kCacheLog,
                   "Could not store curseforge mod metadata. Will not attempt to download again for this session. "
                   "(error: {}, metadata_id: {}, file_id: {})",
                   stored.error().debug(), candidate.first, file.id);
        auto manager = app->meta_cache_manager(app);
        auto skipped = co_await manager->skipped.write();
        skipped->curseforge_fingerprints.insert(candidate.second);
        co_return;
    }
    // Without a logo no image row is written here, so this store gives the icon stage nothing to
    // do.
    if (!mod.logo) co_return;
    const std::string metadata_id = stored->metadata_id;
    // Runs after the mod row is stored because it uses that row's metadata id. Setting up_to_date
    // to 0 makes cf_icon_jobs select the image; the update does not touch the image data, so an
    // earlier icon remains until the new one arrives.
    auto image = app->db_client->curse_forge_mod_image_cache().upsert(
        {.metadata_id = metadata_id, .url = mod.logo->url, .up_to_date = 0},
        {cfi::url.set(mod.logo->url), cfi::up_to_date.set(0)});
    auto image_stored = co_await image.exec();
    if (!image_stored.ok())
        TLOG_WARN(kCacheLog, "Failed to upsert curseforge image for metadata_id {}: {}", metadata_id,
                  image_stored.error().debug());
}

// Copies of what one download needs, so that a job does not depend on the queried rows.
struct CfIconJob {
    std::string filename;
    std::int32_t project_id = 0;
    std::string metadata_id;
    std::string url;
};

rt::Task<Result<std::vector<CfIconJob>>> cf_icon_jobs(const AppHandle& app, CacheEntityId entity) {
    // Selects files whose logo is still marked 0. The fetch arguments below are needed as well,
    // since the filter chooses files while the loop reads the related rows.
    auto pending = mm::curseforge.is({cfc::logo_image.is({cfi::up_to_date.equals(0)})});
    auto finding = files_with_metadata(app, entity, std::move(pending), {mm::curseforge.fetch({cfc::logo_image.fetch()})},
                                       Worlds::Included);
    CO_TRY(auto files, co_await std::move(finding));
    std::vector<CfIconJob> out;
    for (auto& file : files) {
        const auto& platform = file.metadata.curseforge;
        // Both levels of the optional must hold a value before the row is read; the logo below is
        // checked in the same way.
        if (!platform || !*platform) continue;
        const auto& row = **platform;
        if (!row.logo_image || !*row.logo_image) continue;
        out.push_back({std::move(file.filename), row.project_id, (*row.logo_image)->metadata_id, (*row.logo_image)->url});
    }
    co_return out;
}

rt::Task<void> cf_icon_job(AppHandle app, CacheEntityId entity, CfIconJob job, UpdateNotifier notifier) {
    auto manager = app->meta_cache_manager(app);
    const auto project = static_cast<std::uint32_t>(job.project_id);
    // The wait is kept per project, not per file, so a failed icon also holds back the project's
    // other files.
    if (backing_off(manager->backoffs, &MetaCacheManager::Backoffs::curseforge_icon, project)) co_return;
    clear_backoff(manager->backoffs, &MetaCacheManager::Backoffs::curseforge_icon, project);
    auto downloading = download_scaled_icon(app, job.url);
    auto png = co_await std::move(downloading);
    if (png.ok()) {
        // The data and the mark are written in one update, so the logo leaves the pending
        // selection together with its new image.
        auto update = app->db_client->curse_forge_mod_image_cache().update(
            cfi::metadata_id.equals(job.metadata_id),
            {cfi::up_to_date.set(1), cfi::data.set(repos::Bytes(png->begin(), png->end()))});
        auto updated = co_await update.exec();
        if (updated.ok()) {
            // Announced after the update has succeeded, so whoever wakes up can read the new icon.
            notifier.notify();
            co_return;
        }
        // A failed write takes the place of the image, so download and database errors share the
        // log line and backoff below.
        png = std::move(updated).error();
    }
    TLOG_ERROR(kCacheLog, "error downloading mod icon for {}/{} (project: {}, image url: {}): {}", to_string(entity),
               job.filename, job.project_id, job.url, png.error().debug());
    // The image is still marked 0 and will be selected again; this entry is what makes a later job
    // wait.
    add_icon_failure(manager->backoffs, &MetaCacheManager::Backoffs::curseforge_icon, project);
}

}  // namespace

// Splits the file's texts into loaders and versions and combines the two lists. With "1.20.1",
// "1.20.2" and one known loader it gives two paths, both with the file's channel. A file that
// names no loader gives none.
std::vector<UpdatePath> parse_update_paths(const cf::File& file) {
    std::vector<std::string> versions, loaders;
    for (const auto& entry : file.game_versions) {
        // Lower-casing comes before the test, so loaders and versions compare equal later whatever
        // case the platform used.
        std::string l = lower_text(entry);
        (is_loader_text(l) ? loaders : versions).push_back(std::move(l));
    }
    const auto channel = std::string(*repos::db::channel_text(cf_channel(file.release_type)));
    std::vector<UpdatePath> out;
    for (const auto& v : versions)
        for (const auto& loader : loaders) out.push_back({v, loader, channel});
    return out;
}

std::vector<UpdatePath> curseforge_update_paths(const cf::File& installed, std::vector<cf::File> files) {
    const auto installed_paths = parse_update_paths(installed);
    // Newest first, so the loop can stop at the first file that is not an update. The sort is
    // stable, which leaves files of equal date in page order.
    std::stable_sort(files.begin(), files.end(), [](const cf::File& a, const cf::File& b) { return a.file_date > b.file_date; });
    std::vector<UpdatePath> out;
    for (const auto& f : files) {
        // Whatever follows the installed file in this order is no newer than it, so the search
        // ends here.
        if (f.id == installed.id) break;
        // A page without the installed file offers only files newer than it.
        if (f.file_date <= installed.file_date) break;
        for (const auto& p : parse_update_paths(f)) {
            // A path fits when one installed path has the same version and loader and no higher
            // channel. With channel 1 installed, a newer file of channel 2 or 1 is offered and one
            // of channel 0 is not.
            const bool fits = std::any_of(installed_paths.begin(), installed_paths.end(), [&](const UpdatePath& c) {
                return c.game_version == p.game_version && c.loader == p.loader &&
                       *repos::db::channel_number(p.channel) >= *repos::db::channel_number(c.channel);
            });
            // Several newer files often offer the same path; it is kept once, at the place of the
            // newest file that has it.
            if (fits && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
        }
    }
    return out;
}

rt::Task<Result<void>> CurseForgeCacher::query_platform(AppHandle app, CacheEntityId entity, BundleSender<Bundle>& sender) {
    // An error while collecting candidates returns before anything is asked of the platform.
    CO_TRY(auto all, co_await cf_candidates(app, entity));
    auto query_batch = [](const AppHandle& a, CacheEntityId e, std::vector<CfCandidate> batch) {
        return cf_query_batch(a, e, std::move(batch));
    };
    const PlatformNames names{"CurseForge", "curseforge"};
    auto querying = query_in_batches(app, entity, sender, std::move(all), &MetaCacheManager::Skipped::curseforge_fingerprints,
                                     &MetaCacheManager::Backoffs::curseforge_entity, kCurseForgeBatch, names, query_batch);
    co_return co_await std::move(querying);
}

rt::Task<void> CurseForgeCacher::save_batch(AppHandle app, CacheEntityId entity, Bundle bundle) {
    TLOG_TRACE(kCacheLog, "processing curseforge mod batch for {}", to_string(entity));
    // The pointers lead into the bundle, which this coroutine owns; its matches and projects must
    // not change until the stores are done.
    std::map<std::uint32_t, std::pair<const cf::FingerprintMatch*, const CfProject*>> matched;
    for (const auto& match : bundle.matches.exact_matches) {
        auto project = std::find_if(bundle.projects.begin(), bundle.projects.end(),
                                    [&](const CfProject& p) { return p.first.id == match.file.mod_id; });
        // A match without its project cannot be stored, and the set below decides whether its
        // fingerprint is to be asked again.
        if (project == bundle.projects.end()) continue;
        matched[match.file.file_fingerprint] = {&match, &*project};
    }
    // A file of a project that could not be fetched is no unknown file: the next pass asks again.
    std::set<std::uint32_t> pending;
    for (const auto& match : bundle.matches.exact_matches)
        if (std::find(bundle.unknown_projects.begin(), bundle.unknown_projects.end(), match.file.mod_id) !=
            bundle.unknown_projects.end())
            pending.insert(match.file.file_fingerprint);
    auto manager = app->meta_cache_manager(app);
    {
        // The surrounding block releases the lock before the stores run. cf_store takes the same
        // lock when a write fails, so holding it here would block the stores this coroutine waits
        // for.
        auto skipped = co_await manager->skipped.write();
        // Say 7 has a match and its project, 8 a match whose project failed, and 9 no match: just
        // 9 is added, while 8 stays a candidate.
        for (auto fingerprint : bundle.fingerprints)
            if (!matched.count(fingerprint) && !pending.count(fingerprint))
                skipped->curseforge_fingerprints.insert(fingerprint);
    }
    std::vector<rt::Task<void>> stores;
    // Goes through candidates rather than matches, so two metadata ids with the same fingerprint
    // each get a row.
    for (const auto& candidate : bundle.candidates) {
        auto at = matched.find(candidate.second);
        if (at == matched.end()) continue;
        const CfProject& project = *at->second.second;
        const bool files_missing = std::find(bundle.without_files.begin(), bundle.without_files.end(),
                                             project.first.id) != bundle.without_files.end();
        stores.push_back(cf_store(app, candidate, at->second.first->file, project, files_missing));
    }
    // Each store holds a reference to its project in the bundle, so they must be finished before
    // this returns.
    co_await rt::run_at_most(kCurseForgeLookupLimit, std::move(stores));
}

// Reads the pending logos from the database, not from a bundle, so it also picks up those left by
// earlier failures.
rt::Task<void> CurseForgeCacher::cache_icons(AppHandle app, CacheEntityId entity, UpdateNotifier notifier) {
    auto jobs = co_await cf_icon_jobs(app, entity);
    if (!jobs.ok()) {
        TLOG_ERROR(kCacheLog, "error querying database for updated curseforge mod icons list: {}", jobs.error().debug());
        co_return;
    }
    std::vector<rt::Task<void>> tasks;
    // The copies of the notifier share one sender, so the jobs all wake the same receiver.
    for (auto& job : *jobs) tasks.push_back(cf_icon_job(app, entity, std::move(job), notifier));
    // Caps the jobs in flight at ten; the others wait for their turn.
    co_await rt::run_at_most(10, std::move(tasks));
}

}  // namespace tarnel::metadata
