#pragma once
// The Modrinth side of the metadata cache: content files without fresh
// Modrinth data are identified by SHA-512 (at most 1000 per request), their
// projects, teams and project versions are fetched one request after another
// under the cache's request throttle, and one `ModrinthModCache` row per file
// is stored with its update paths and the project's icon announced for the
// icon stage. Teams are paired with projects by team id. The teams and the
// versions only add to a row (its authors, its update paths): when their
// requests keep failing, the rows are stored without them, stale, and the
// next pass asks again.

#include <string>
#include <utility>
#include <vector>

#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/domain/Translation.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/metadata/cache/BundleSender.hpp"
#include "tarnel_app/managers/metadata/cache/UpdateNotifier.hpp"
#include "tarnel_platforms/modrinth/Project.hpp"
#include "tarnel_platforms/modrinth/Responses.hpp"
#include "tarnel_platforms/modrinth/User.hpp"
#include "tarnel_platforms/modrinth/Version.hpp"
#include "tarnel_repos/db/UpdatePaths.hpp"

namespace tarnel::metadata {

inline constexpr std::size_t kModrinthBatch = 1000;
inline constexpr std::size_t kModrinthVersionChunk = 350;

struct ModrinthBundle {
    std::vector<std::string> hashes;
    std::vector<std::pair<std::string, std::string>> candidates;  // (metadata id, sha512 hex)
    platforms::modrinth::VersionHashesResponse versions_by_hash;
    platforms::modrinth::ProjectsResponse projects;
    std::vector<platforms::modrinth::TeamResponse> teams;
    std::vector<platforms::modrinth::Version> versions;
    bool teams_missing = false;     // their request kept failing
    bool versions_missing = false;  // a request of them kept failing
    bool complete() const { return !teams_missing && !versions_missing; }
};

// Update paths of the project's versions newer than the installed one that
// share a game version and a loader with it; versions for other game versions
// or loaders are passed over, not a stop.
std::vector<repos::db::UpdatePath> modrinth_update_paths(const platforms::modrinth::Version& installed,
                                                         const std::string& project_id,
                                                         std::vector<platforms::modrinth::Version> versions);

struct ModrinthCacher {
    using Bundle = ModrinthBundle;
    static constexpr std::string_view kPlatform = "modrinth";
    // The platform of the modpacks whose update check follows a pass.
    static constexpr domain::ModpackKind kPackPlatform = domain::ModpackKind::Modrinth;
    static domain::Translation task_title(std::string name) { return domain::Translation::cache_task_modrinth(std::move(name)); }

    static rt::Task<Result<void>> query_platform(AppHandle app, CacheEntityId entity, BundleSender<Bundle>& sender);
    static rt::Task<void> save_batch(AppHandle app, CacheEntityId entity, Bundle bundle);
    static rt::Task<void> cache_icons(AppHandle app, CacheEntityId entity, UpdateNotifier notifier);
};

}  // namespace tarnel::metadata
