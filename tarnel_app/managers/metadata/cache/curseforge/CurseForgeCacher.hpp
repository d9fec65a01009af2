#pragma once
// The CurseForge side of the metadata cache: content files without fresh
// CurseForge data are identified by fingerprint (at most 1000 per request),
// each matched project and its file page are fetched (a bounded number at
// once), and one `CurseForgeModCache` row per file is stored with its update
// paths and the project's logo announced for the icon stage. Fingerprints
// without a match are not asked again during the run; an entity whose query
// fails waits 1, 2, 4, ... seconds before its next one. A project whose
// request keeps failing is left for the next pass (its files stay candidates);
// one whose file page keeps failing is stored without update paths, stale, so
// that the next pass asks again.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/domain/Translation.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/metadata/cache/BundleSender.hpp"
#include "tarnel_app/managers/metadata/cache/UpdateNotifier.hpp"
#include "tarnel_platforms/curseforge/Records.hpp"
#include "tarnel_repos/db/UpdatePaths.hpp"

namespace tarnel::metadata {

// Lookups of matched projects of one batch in flight at once.
inline constexpr std::size_t kCurseForgeLookupLimit = 8;
inline constexpr std::size_t kCurseForgeBatch = 1000;

struct CurseForgeBundle {
    std::vector<std::uint32_t> fingerprints;
    std::vector<std::pair<std::string, std::uint32_t>> candidates;  // (metadata id, fingerprint)
    platforms::curseforge::FingerprintsMatchesResult matches;
    std::vector<std::pair<platforms::curseforge::Mod, std::vector<platforms::curseforge::File>>> projects;
    std::vector<std::int32_t> unknown_projects;  // their request kept failing
    std::vector<std::int32_t> without_files;     // their file page kept failing
    bool complete() const { return unknown_projects.empty() && without_files.empty(); }
};

// A file's update paths: each game version (lower-cased) with each loader it names.
std::vector<repos::db::UpdatePath> parse_update_paths(const platforms::curseforge::File& file);
// The paths of the project's files newer than the installed one that share
// its game version and loader and are at least as stable.
std::vector<repos::db::UpdatePath> curseforge_update_paths(const platforms::curseforge::File& installed,
                                                           std::vector<platforms::curseforge::File> project_files);

struct CurseForgeCacher {
    using Bundle = CurseForgeBundle;
    static constexpr std::string_view kPlatform = "curseforge";
    // The platform of the modpacks whose update check follows a pass.
    static constexpr domain::ModpackKind kPackPlatform = domain::ModpackKind::Curseforge;
    static domain::Translation task_title(std::string name) { return domain::Translation::cache_task_curse_forge(std::move(name)); }

    static rt::Task<Result<void>> query_platform(AppHandle app, CacheEntityId entity, BundleSender<Bundle>& sender);
    static rt::Task<void> save_batch(AppHandle app, CacheEntityId entity, Bundle bundle);
    static rt::Task<void> cache_icons(AppHandle app, CacheEntityId entity, UpdateNotifier notifier);
};

}  // namespace tarnel::metadata
