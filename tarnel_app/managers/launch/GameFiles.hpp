#pragma once
// Everything an instance needs on disk before its game starts: the mod
// loaders merged into the version, the version files checked and downloaded,
// the natives extracted, the assets laid out and the Forge / NeoForge install
// processors run. Progress goes only to the launch's subtasks.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/domain/java/Java.hpp"
#include "tarnel_app/managers/launch/Subtasks.hpp"
#include "tarnel_app/managers/minecraft/Assets.hpp"
#include "tarnel_app/managers/minecraft/LaunchLog.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_net/download/Downloadable.hpp"

namespace tarnel::net {
class LandingJournal;
}

namespace tarnel::launch {

struct MinecraftFiles {
    minecraft::assets::AssetsDir assets_dir;  // what the game is given as its assets
    pelmora::LibraryGroup lwjgl;
    pelmora::VersionInfo version;  // merged with the instance's mod loaders
    // The files fetched, in place before their data is surely on disk: the
    // launch flushes them once the game has started (a journal names them
    // until then). None when nothing was fetched.
    std::shared_ptr<net::LandingJournal> unflushed;
};

// `instance_folder` is the instance's folder (its lease's). `downloads` may already hold entries of the
// caller; the version files are appended and the whole list is checked (sizes,
// and checksums with `deep_check`) and the missing or damaged files fetched,
// `concurrency` (at least one: none would stall) at a time.
rt::Task<Result<MinecraftFiles>> process_minecraft(AppHandle app, std::filesystem::path instance_folder,
                                                   pelmora::VersionInfo version, TSubtasks subtasks,
                                                   domain::StandardVersion game_version,
                                                   domain::java::JavaComponent java,
                                                   std::vector<net::Downloadable>& downloads,
                                                   std::optional<minecraft::LaunchLog> launch_log,
                                                   domain::InstanceId instance_id, bool deep_check,
                                                   std::size_t concurrency);

// Puts the data of the files `process_minecraft` fetched on disk, then drops
// their journal (a failure is logged; the journal stays for the next start).
rt::Task<void> flush_game_files(std::shared_ptr<net::LandingJournal> journal);

}  // namespace tarnel::launch
