#pragma once
// What a new instance starts with besides its configuration: nothing (the UI),
// a copy of a pack archive that its first launch installs, or the game folder
// of another launcher's instance, marked as already installed.

#include <filesystem>
#include <optional>
#include <string>

#include "tarnel_app/managers/instance/creation/CreateInstance.hpp"

namespace tarnel::instance {

// Completes at once.
InstanceInitializer ui_initializer();

enum class PackArchiveKind { Vxlpack, Curseforge, Modrinth };
// The archive's bytes as `.setup/vxlpack`, `.setup/curseforge` or `.setup/modrinth`.
InstanceInitializer pack_archive_initializer(PackArchiveKind kind, std::filesystem::path archive);

// `.setup/modpack-complete` and the legacy instance's files under `instance/`,
// without its launcher files, its `natives` folder and its background image.
InstanceInitializer legacy_instance_initializer(std::filesystem::path folder,
                                                std::optional<std::string> background_image);
// `.setup/modpack-complete` and the CurseForge app instance's files, without
// its descriptor files and profile images.
InstanceInitializer curseforge_app_initializer(std::filesystem::path folder);

}  // namespace tarnel::instance
