#pragma once
// Turns a server folder that holds the vanilla jar into a Fabric, Quilt, Forge
// or NeoForge server and yields how to start it. Fabric's server launcher is
// downloaded ready-made; the Quilt, Forge and NeoForge installers are
// downloaded, verified against the SHA-1 their repository publishes beside
// them, and run with Java in the server's data directory. Cancelling the token
// kills a running installer and ends the install with "Installation cancelled".

#include <filesystem>
#include <optional>
#include <string>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/server/ModloaderLaunch.hpp"
#include "tarnel_app/managers/vtask/VisualTask.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"

namespace tarnel::app {
struct OutsideServices;
}

namespace tarnel::server {

// The base addresses of the loaders' services.
struct LoaderHosts {
    std::string fabric_meta, quilt_meta, forge_maven, neoforge_maven;
    static LoaderHosts from(const app::OutsideServices& services);
};

struct InstallerRun {
    std::filesystem::path java;
    std::filesystem::path cwd;
    std::string installer;  // the jar's name in `cwd`
    vtask::Subtask* progress = nullptr;
    rt::CancellationToken cancel;
};

// Runs `java -jar <installer> --installServer`, turning "Processing:" lines into
// item progress; a failure carries the installer's standard error and its last
// 30 output lines.
rt::Task<Result<void>> run_installer_with_progress(InstallerRun run);

struct ModloaderInstall {
    std::filesystem::path server_root;
    std::string game_version;
    std::string loader;   // "fabric", "quilt", "forge" or "neoforge"
    std::string version;  // the loader version
    std::filesystem::path java;
    vtask::Subtask* progress = nullptr;
    rt::CancellationToken cancel;
    LoaderHosts hosts;  // set by install_modloader from the service's configuration
};

rt::Task<Result<LaunchConfig>> install_modloader(AppHandle app, ModloaderInstall install);

// The Java that runs the installer, as a started server would choose it (a
// download of a managed Java included), unless the token is cancelled first:
// then the choice is abandoned and the error is "Installation cancelled".
rt::Task<Result<std::string>> installer_java(AppHandle app, std::string game_version,
                                             std::optional<std::string> loader, rt::CancellationToken cancel);

// "Installation cancelled" (a cancelled install's error).
bool is_cancelled(const Error& error);

}  // namespace tarnel::server
