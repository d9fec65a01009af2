#pragma once
// Installing one piece of platform content (a CurseForge file, a Modrinth
// version) into an instance with its required dependencies, as one visual
// task. `install_resource` checks, resolves the dependencies depth first and
// starts one background task per resource, then returns the task id; the
// downloads run in those tasks.
//
// Each background task, once its file is in place, waits for the content
// cache to describe the instance (unless a running game pauses the cache), so
// the content list it then announces holds the new file.
//
// A file the requested resource replaces (`replaces_mod`) is removed, with its
// row, only once the whole run has succeeded; a new file that takes the
// replaced file's own name keeps the old content aside until then.
//
// Rollback: when a dependency cannot be resolved, or any background task of
// the run fails, the run's tasks that have not begun their download are
// stopped, those under way are awaited, every file the run put into the
// instance (that was not there before) is removed and a file set aside is put
// back, so the instance is left as it was.
//
// Locks, in the only order they are ever taken:
//   0. the instance's content-install lease (InstanceLeases.hpp), from before
//      the record is copied until the run has ended (its rollback included),
//      so the folder and the game version the run resolved against stay;
//   1. the instance list (shared; only to copy the instance's record, never
//      across an await of anything else),
//   2. a run's state mutex and the in-flight table's mutex (plain mutexes,
//      held for single short updates, never across an await).
// A resource that another run is installing into the same instance at the
// same time (two mods sharing a dependency) is downloaded by the first run
// only; the other run's task waits for that download to end, with no lock held.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/domain/Task.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/download/Downloadable.hpp"
#include "tarnel_platforms/lib/ModChannel.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/Task.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::instance {
class InstanceManager;
struct Instance;
}  // namespace tarnel::instance

namespace tarnel::installer {

class ResourceInstaller;
// A deferred dependency: nothing to install, an error, or its installer.
using DependencyThunk = std::function<rt::Task<Result<std::unique_ptr<ResourceInstaller>>>()>;

class ResourceInstaller {
public:
    virtual ~ResourceInstaller() = default;
    // Equal ids: the same resource.
    virtual std::string id() const = 0;
    // The one file to fetch (absent: nothing to download).
    virtual rt::Task<Result<std::optional<net::Downloadable>>> downloadable(std::filesystem::path instance_dir) = 0;
    virtual std::filesystem::path get_install_path(const std::filesystem::path& instance_dir) const = 0;
    // After a successful download.
    virtual rt::Task<Result<void>> post_process(std::filesystem::path instance_dir) = 0;
    // Runs no request itself; the thunks do.
    virtual std::vector<DependencyThunk> dependencies(AppHandle app, domain::InstanceId id, const instance::Instance& instance,
                                                      platforms::ModChannel channel) const = 0;
    virtual rt::Task<Result<bool>> is_already_installed(AppHandle app, domain::InstanceId id) = 0;
    virtual std::string display_name() const = 0;
};

// The visual task id of the run, or why nothing was started.
rt::Task<Result<domain::VisualTaskId>> install_resource(ManagerRef<instance::InstanceManager> self, domain::InstanceId id,
                                                        std::unique_ptr<ResourceInstaller> resource,
                                                        bool install_deps, std::optional<std::string> replaces_mod);

// The lowercase loader names of an instance's loaders and the release, for
// choosing a dependency's file; none for a custom or missing version.
struct InstanceGameVersion {
    std::string release;
    std::vector<std::string> loaders;
};

// The first stable match, else the first beta, else the first alpha; no match:
// the first candidate; none without candidates.
template <class C, class GameVersions, class Loaders, class Channel>
const C* choose_candidate(const std::vector<C>& candidates, const std::optional<InstanceGameVersion>& version,
                          GameVersions game_versions, Loaders loaders, Channel channel) {
    if (candidates.empty()) return nullptr;
    if (!version) return &candidates.front();
    const C* best = nullptr;
    int best_channel = -1;
    for (const auto& c : candidates) {
        const auto& gv = game_versions(c);
        if (std::find(gv.begin(), gv.end(), version->release) == gv.end()) continue;
        bool loader_match = false;
        for (const auto& l : loaders(c)) {
            std::string low = l;
            for (auto& ch : low) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (std::find(version->loaders.begin(), version->loaders.end(), low) != version->loaders.end())
                loader_match = true;
        }
        if (!loader_match) continue;
        const int ch = static_cast<int>(channel(c));
        if (ch > best_channel) {
            best = &c;
            best_channel = ch;
        }
        if (ch == static_cast<int>(platforms::ModChannel::Stable)) break;
    }
    return best ? best : &candidates.front();
}

std::optional<InstanceGameVersion> instance_game_version(const instance::Instance& instance);

}  // namespace tarnel::installer
