/*
 * Works in stages that meet through stored state. query_platform lists the files due for a lookup
 * and has mr_query_batch turn each batch into a ModrinthBundle; save_batch pairs the bundle's
 * hashes with versions, projects and teams and writes the rows; cache_icons picks up the image
 * rows those writes marked with up_to_date 0. The cache manager holds what outlives a stage: the
 * request throttle, the skipped hashes and the backoffs. A failed hash or project request fails
 * the batch, while failed team or version requests only set flags in the bundle, which mr_store
 * honours.
 */
#include "tarnel_app/managers/metadata/cache/modrinth/ModrinthCacher.hpp"

#include <algorithm>
#include <map>

#include "tarnel_app/managers/metadata/cache/CacheLog.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/metadata/cache/Backoff.hpp"
#include "tarnel_app/managers/metadata/cache/BatchedQuery.hpp"
#include "tarnel_app/managers/metadata/cache/EntityFiles.hpp"
#include "tarnel_app/managers/metadata/cache/IconDownload.hpp"
#include "tarnel_app/managers/metadata/cache/SideCall.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/Modrinth.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_repos/db/ModrinthModCache.hpp"
#include "tarnel_repos/db/ModrinthModImageCache.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::metadata {
namespace {

namespace mr = platforms::modrinth;
namespace mrc = repos::db::modrinth_mod_cache;
namespace mri = repos::db::modrinth_mod_image_cache;
namespace mm = repos::db::mod_metadata;
using repos::db::UpdatePath;
using MrCandidate = std::pair<std::string, std::string>;

// The number goes into the row's release_type and, through channel_text, into the channel of an
// update path, so both uses depend on this one mapping.
std::int32_t mr_channel(mr::VersionType t) {
    switch (t) {
        case mr::VersionType::Alpha: return 0;
        case mr::VersionType::Beta: return 1;
        case mr::VersionType::Release: return 2;
    }
    // Reached only by a value outside the three enumerators, which then counts as a release.
    return 2;
}

// The digest becomes hex here because later steps compare hashes as text: versions_by_hash is
// searched with it and mr_store compares it with the sha512 of a version's files.
rt::Task<Result<std::vector<MrCandidate>>> mr_candidates(const AppHandle& app, CacheEntityId entity) {
    auto finding = files_with_metadata(app, entity, mrc::missing_or_stale(std::chrono::system_clock::now()), {},
                                       Worlds::Skipped);
    CO_TRY(auto files, co_await std::move(finding));
    std::vector<MrCandidate> out;
    for (const auto& file : files) out.emplace_back(file.metadata.id, text::hex_encode(file.metadata.sha512));
    co_return out;
}

// The throttle is awaited inside the task, so an attempt started through `tried` waits for its own
// turn instead of reusing an earlier one.
rt::Task<Result<std::vector<mr::TeamResponse>>> mr_teams(const modplatforms::modrinth::Modrinth& client, ModrinthCacheThrottle& throttle,
                                                          mr::TeamIDs ids) {
    co_await throttle.acquire();
    auto asking = client.get_teams(std::move(ids));
    co_return co_await std::move(asking);
}

rt::Task<Result<mr::VersionsResponse>> mr_versions(const modplatforms::modrinth::Modrinth& client, ModrinthCacheThrottle& throttle,
                                                    mr::VersionIDs ids) {
    co_await throttle.acquire();
    auto asking = client.get_versions(std::move(ids));
    co_return co_await std::move(asking);
}

// The requests depend on each other and cannot be reordered: hashes give versions, versions give
// project ids, and projects give both the team ids and the full lists of version ids.
rt::Task<Result<ModrinthBundle>> mr_query_batch(const AppHandle& app, CacheEntityId entity, std::vector<MrCandidate> batch) {
    CO_TRY(auto client_ref, app->modplatforms_manager(app)->modrinth_client());
    const auto& client = client_ref.get();
    auto& throttle = app->meta_cache_manager(app)->modrinth_throttle;
    ModrinthBundle bundle;
    // The hashes are copied out before the next statement moves the batch away.
    for (const auto& c : batch) bundle.hashes.push_back(c.second);
    bundle.candidates = std::move(batch);
    TLOG_TRACE(kCacheLog, "querying modrinth mod batch for {}", to_string(entity));

    mr::VersionHashesQuery by_hash{bundle.hashes, mr::HashAlgorithm::Sha512};
    co_await throttle.acquire();
    // An error here or in the project request returns without a bundle. A hash merely absent from
    // the answer is no error; save_batch deals with it.
    CO_TRY(bundle.versions_by_hash, co_await client.get_versions_from_hash(std::move(by_hash)));
    mr::ProjectIDs project_ids;
    for (const auto& [hash, version] : bundle.versions_by_hash) project_ids.ids.push_back(version.project_id);
    co_await throttle.acquire();
    CO_TRY(bundle.projects, co_await client.get_projects(std::move(project_ids)));
    // The teams and the versions only add to the rows: without them the rest is still stored.
    mr::TeamIDs team_ids;
    for (const auto& project : bundle.projects) team_ids.ids.push_back(project.team);
    // The lambda passes a copy of team_ids, so a repeated call still has the whole list to send.
    auto asking_teams = tried<std::vector<mr::TeamResponse>>([&] { return mr_teams(client, throttle, team_ids); });
    auto teams = co_await std::move(asking_teams);
    if (teams.ok()) {
        bundle.teams = std::move(teams).value();
    } else {
        // The flag tells an empty author text caused by a failed request from one caused by a
        // project that has no matching team.
        bundle.teams_missing = true;
        TLOG_WARN(kCacheLog, "Could not fetch the modrinth teams for {}; storing the mods without their authors: {}",
                  to_string(entity), teams.error().display_chain());
    }
    std::vector<std::string> version_ids;
    for (const auto& project : bundle.projects) version_ids.insert(version_ids.end(), project.versions.begin(), project.versions.end());
    // With 800 ids and a chunk of 350 the requests cover 0 to 349, 350 to 699 and 700 to 799;
    // std::min keeps the last range inside the vector. No ids means no request.
    for (std::size_t at = 0; at < version_ids.size() && !bundle.versions_missing; at += kModrinthVersionChunk) {
        mr::VersionIDs chunk;
        chunk.ids.assign(version_ids.begin() + static_cast<std::ptrdiff_t>(at),
                         version_ids.begin() + static_cast<std::ptrdiff_t>(std::min(version_ids.size(), at + kModrinthVersionChunk)));
        auto asking = tried<mr::VersionsResponse>([&] { return mr_versions(client, throttle, chunk); });
        auto versions = co_await std::move(asking);
        if (!versions.ok()) {
            bundle.versions_missing = true;
            // Chunks that did arrive are dropped too, since update paths worked out from part of
            // the versions could lack some without any sign of it.
            bundle.versions.clear();
            TLOG_WARN(kCacheLog, "Could not fetch the modrinth versions for {}; storing the mods without their updates: {}",
                      to_string(entity), versions.error().display_chain());
            break;
        }
        bundle.versions.insert(bundle.versions.end(), std::make_move_iterator(versions->begin()),
                               std::make_move_iterator(versions->end()));
    }
    co_return bundle;
}

// The team of a project: the one whose members name the project's team id.
const mr::TeamResponse* mr_team_of(const std::vector<mr::TeamResponse>& teams, const mr::Project& project) {
    // A team is known only by the team_id of its first member, so one without members cannot be
    // matched and must be passed over before front() is called.
    for (const auto& team : teams)
        if (!team.members.empty() && team.members.front().team_id == project.team) return &team;
    return nullptr;
}

// Joins the members in the order received, taking the username where no name is set: a member
// named Ann and one with only the username bob give "Ann, bob". A null team gives an empty text.
std::string mr_authors(const mr::TeamResponse* team) {
    std::string out;
    if (!team) return out;
    for (std::size_t i = 0; i < team->members.size(); ++i) {
        if (i) out += ", ";
        const auto& user = team->members[i].user;
        out += user.name ? *user.name : user.username;
    }
    return out;
}

// What a bundle lacks: the row keeps its stored value of that column, and is stale.
struct MrMissing {
    bool authors = false;
    bool update_paths = false;
};

// The references and the team pointer lead into the bundle held by save_batch, which therefore has
// to stay alive until this task ends.
rt::Task<Result<void>> mr_store(AppHandle app, MrCandidate candidate, const mr::Version& version,
                             const mr::TeamResponse* team, const mr::Project& project,
                             const std::vector<mr::Version>& versions, MrMissing missing) {
    // A version can hold several files, so the one with the candidate's own hash is looked up. If
    // none has it, the pointer stays null and the row gets the candidate's hash with an empty
    // filename and url.
    const mr::VersionFile* file = nullptr;
    for (const auto& f : version.files)
        if (f.hashes.sha512 == candidate.second) {
            file = &f;
            break;
        }
    const std::string authors = mr_authors(team);
    const std::string paths = repos::db::encode_update_paths(modrinth_update_paths(version, project.id, versions));
    const auto now = std::chrono::system_clock::now();
    auto recheck = app->db_client->modrinth_mod_cache().find_unique(mrc::metadata_id.equals(candidate.first));
    auto existing = co_await recheck.exec();
    // The row may have become fresh since the candidates were listed, and is then left as it is,
    // image included. A failed lookup does not stop the store; it goes on to the upsert.
    if (existing.ok() && *existing && mrc::is_fresh(**existing, now)) co_return Result<void>();

    const std::string sha512 = file ? file->hashes.sha512 : candidate.second;
    const std::string filename = file ? file->filename : std::string();
    const std::string url = file ? file->url : std::string();
    const std::int32_t channel = mr_channel(version.version_type);
    // A row stored without a part is stale at once: the next pass asks again.
    const auto cached_at = missing.authors || missing.update_paths ? now - mrc::kFreshFor : now;
    // These values apply when the row already exists. Authors and update paths are added below
    // only if their requests succeeded, so an existing row is not overwritten with blanks; a new
    // row takes the values of the create part, whatever is missing.
    std::vector<mrc::SetParam> update{
        mrc::sha512.set(sha512), mrc::project_id.set(project.id), mrc::version_id.set(version.id),
        mrc::title.set(project.title), mrc::version.set(version.name), mrc::urlslug.set(project.slug),
        mrc::description.set(project.description), mrc::release_type.set(channel), mrc::filename.set(filename),
        mrc::file_url.set(url), mrc::cached_at.set(cached_at)};
    if (!missing.authors) update.push_back(mrc::authors.set(authors));
    if (!missing.update_paths) update.push_back(mrc::update_paths.set(paths));
    auto upsert = app->db_client->modrinth_mod_cache().upsert(
        {.metadata_id = candidate.first, .sha512 = sha512, .project_id = project.id, .version_id = version.id,
         .title = project.title, .version = version.name, .urlslug = project.slug, .description = project.description,
         .authors = authors, .release_type = channel, .update_paths = paths, .filename = filename, .file_url = url,
         .cached_at = cached_at},
        std::move(update));
    CO_TRY(auto stored, co_await upsert.exec());
    if (!project.icon_url) co_return Result<void>();
    // Setting up_to_date to 0 is what makes mr_icon_jobs find the image. The update part leaves
    // the data column alone, so an earlier icon stays until mr_icon_job writes the new one.
    auto image = app->db_client->modrinth_mod_image_cache().upsert(
        {.metadata_id = stored.metadata_id, .url = *project.icon_url, .up_to_date = 0},
        {mri::url.set(*project.icon_url), mri::up_to_date.set(0)});
    auto image_stored = co_await image.exec();
    // The metadata row is already stored at this point, so a failed image row is only logged and
    // the store still counts as done.
    if (!image_stored.ok())
        TLOG_WARN(kCacheLog, "Failed to upsert modrinth image for metadata_id {}: {}", stored.metadata_id,
                  image_stored.error().debug());
    co_return Result<void>();
}

// Turns a failed store into a log line, so one bad row does not affect the others run beside it.
// The version is taken by value and lives in this frame while mr_store refers to it.
rt::Task<void> mr_store_logged(AppHandle app, MrCandidate candidate, mr::Version version, const mr::TeamResponse* team,
                            const mr::Project& project, const std::vector<mr::Version>& versions, MrMissing missing) {
    auto storing = mr_store(app, std::move(candidate), version, team, project, versions, missing);
    auto stored = co_await std::move(storing);
    if (!stored.ok()) TLOG_ERROR(kCacheLog, "Could not store modrinth mod metadata: {}", stored.error().debug());
}

// Owns its texts, so a job does not depend on the query result. metadata_id selects the image row
// to update and project_id is the key of the backoff; filename and version_id serve the error
// line.
struct MrIconJob {
    std::string filename, project_id, version_id, metadata_id, url;
};

rt::Task<Result<std::vector<MrIconJob>>> mr_icon_jobs(const AppHandle& app, CacheEntityId entity) {
    // The filter only selects the files; the nested fetch passed below is what loads the platform
    // row and its image for reading.
    auto pending = mm::modrinth.is({mrc::logo_image.is({mri::up_to_date.equals(0)})});
    auto finding = files_with_metadata(app, entity, std::move(pending), {mm::modrinth.fetch({mrc::logo_image.fetch()})},
                                       Worlds::Included);
    CO_TRY(auto files, co_await std::move(finding));
    std::vector<MrIconJob> out;
    for (auto& file : files) {
        const auto& platform = file.metadata.modrinth;
        // Both levels are tested, here and for the image, before anything is read through them.
        if (!platform || !*platform) continue;
        const auto& row = **platform;
        if (!row.logo_image || !*row.logo_image) continue;
        out.push_back({std::move(file.filename), row.project_id, row.version_id, (*row.logo_image)->metadata_id,
                       (*row.logo_image)->url});
    }
    co_return out;
}

// The backoff is kept per project, not per file: after one failed icon, other files of the same
// project are held back as well.
rt::Task<void> mr_icon_job(AppHandle app, CacheEntityId entity, MrIconJob job, UpdateNotifier notifier) {
    auto manager = app->meta_cache_manager(app);
    if (backing_off(manager->backoffs, &MetaCacheManager::Backoffs::modrinth_icon, job.project_id)) co_return;
    clear_backoff(manager->backoffs, &MetaCacheManager::Backoffs::modrinth_icon, job.project_id);
    auto downloading = download_scaled_icon(app, job.url);
    auto png = co_await std::move(downloading);
    if (png.ok()) {
        auto update = app->db_client->modrinth_mod_image_cache().update(
            mri::metadata_id.equals(job.metadata_id),
            {mri::up_to_date.set(1), mri::data.set(repos::Bytes(png->begin(), png->end()))});
        auto updated = co_await update.exec();
        if (updated.ok()) {
            // Notified only once the image is in the database, so whoever reacts can already read
            // it.
            notifier.notify();
            co_return;
        }
        // A failed database write takes the place of the downloaded image, so both kinds of
        // failure share the log line and the backoff below.
        png = std::move(updated).error();
    }
    TLOG_ERROR(kCacheLog, "error downloading mod icon for {}/{} (project: {}, version: {}, image url: {}): {}",
               to_string(entity), job.filename, job.project_id, job.version_id, job.url, png.error().debug());
    add_icon_failure(manager->backoffs, &MetaCacheManager::Backoffs::modrinth_icon, job.project_id);
}

// One common entry is enough, and an empty list on either side shares nothing.
bool mr_shares(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::any_of(a.begin(), a.end(), [&](const std::string& x) { return std::find(b.begin(), b.end(), x) != b.end(); });
}

}  // namespace

// Takes the versions by value because it sorts them, while the caller's list is shared by all
// stores of the batch. That list mixes projects, hence the project id.
std::vector<UpdatePath> modrinth_update_paths(const mr::Version& installed, const std::string& project_id,
                                              std::vector<mr::Version> versions) {
    std::stable_sort(versions.begin(), versions.end(),
                     [](const mr::Version& a, const mr::Version& b) { return a.date_published > b.date_published; });
    std::vector<UpdatePath> out;
    for (const auto& v : versions) {
        // This test has to come before the stop below: otherwise an old version of another project
        // would end the search too early.
        if (v.project_id != project_id) continue;
        // The list runs from newest to oldest, so nothing after this point can be newer. With
        // versions of May, April and March and the April one installed, only May is looked at
        // further; an equal date also stops.
        if (v.id == installed.id || v.date_published <= installed.date_published) break;
        if (!mr_shares(v.game_versions, installed.game_versions) || !mr_shares(v.loaders, installed.loaders)) continue;
        const auto channel = std::string(*repos::db::channel_text(mr_channel(v.version_type)));
        // Once a version shares something with the installed one, all its combinations count: game
        // versions 1.20 and 1.21 with loader fabric give two paths, even if the installed version
        // supports just 1.20. Loaders that modloader_type_try_from rejects are left out.
        for (const auto& game_version : v.game_versions)
            for (const auto& loader : v.loaders)
                if (domain::modloader_type_try_from(loader).ok()) {
                    UpdatePath p{game_version, loader, channel};
                    // Several versions often give the same path, so it is kept once, at the place
                    // of the newest.
                    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
                }
    }
    return out;
}

rt::Task<Result<void>> ModrinthCacher::query_platform(AppHandle app, CacheEntityId entity, BundleSender<Bundle>& sender) {
    CO_TRY(auto all, co_await mr_candidates(app, entity));
    // Captures nothing and only forwards to mr_query_batch, whose task owns the moved batch.
    auto query_batch = [](const AppHandle& a, CacheEntityId e, std::vector<MrCandidate> batch) {
        return mr_query_batch(a, e, std::move(batch));
    };
    const PlatformNames names{"Modrinth", "modrinth"};
    // The skipped set named here is the one save_batch adds to, which links the two stages across
    // passes.
    auto querying = query_in_batches(app, entity, sender, std::move(all), &MetaCacheManager::Skipped::modrinth_hashes,
                                     &MetaCacheManager::Backoffs::modrinth_entity, kModrinthBatch, names, query_batch);
    co_return co_await std::move(querying);
}

rt::Task<void> ModrinthCacher::save_batch(AppHandle app, CacheEntityId entity, Bundle bundle) {
    TLOG_TRACE(kCacheLog, "processing modrinth mod batch for {}", to_string(entity));
    // Holds pointers into the bundle, which must not be changed or moved while matches or stores
    // are in use.
    struct Match {
        const mr::Project* project;
        const mr::TeamResponse* team;
        const mr::Version* version;
    };
    std::map<std::string, Match> matched;
    // A hash needs both a version and that version's project to count as matched; a missing team
    // is allowed and leaves the pointer null.
    for (const auto& hash : bundle.hashes) {
        auto version = bundle.versions_by_hash.find(hash);
        if (version == bundle.versions_by_hash.end()) continue;
        auto project = std::find_if(bundle.projects.begin(), bundle.projects.end(),
                                    [&](const mr::Project& p) { return p.id == version->second.project_id; });
        if (project == bundle.projects.end()) continue;
        matched[hash] = Match{&*project, mr_team_of(bundle.teams, *project), &version->second};
    }
    auto manager = app->meta_cache_manager(app);
    {
        auto skipped = co_await manager->skipped.write();
        // Must run before the loop below, which removes entries from `matched`: afterwards, hashes
        // that were stored would look unmatched and be skipped. The enclosing braces release the
        // write access before the stores begin.
        for (const auto& hash : bundle.hashes)
            if (!matched.count(hash)) skipped->modrinth_hashes.insert(hash);
    }
    std::vector<rt::Task<void>> stores;
    for (const auto& candidate : bundle.candidates) {
        auto at = matched.find(candidate.second);
        if (at == matched.end()) continue;
        // Copied because the erase destroys the entry. With the entry gone, a second candidate
        // with the same hash finds no match, so each hash is stored once.
        const Match m = at->second;
        matched.erase(at);
        stores.push_back(mr_store_logged(app, candidate, *m.version, m.team, *m.project, bundle.versions,
                                         MrMissing{bundle.teams_missing, bundle.versions_missing}));
    }
    // Waiting here keeps the bundle alive for the tasks that refer to it; at most eight run at
    // once.
    co_await rt::run_at_most(8, std::move(stores));
}

// Failures of single icons are handled inside mr_icon_job, so only a failed job query ends the
// stage early.
rt::Task<void> ModrinthCacher::cache_icons(AppHandle app, CacheEntityId entity, UpdateNotifier notifier) {
    auto jobs = co_await mr_icon_jobs(app, entity);
    if (!jobs.ok()) {
        TLOG_ERROR(kCacheLog, "error querying database for updated modrinth mod icons list: {}", jobs.error().debug());
        co_return;
    }
    std::vector<rt::Task<void>> tasks;
    for (auto& job : *jobs) tasks.push_back(mr_icon_job(app, entity, std::move(job), notifier));
    co_await rt::run_at_most(10, std::move(tasks));
}

}  // namespace tarnel::metadata
