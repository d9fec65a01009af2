#pragma once
// Operations on one instance's record and files: duplication, opening its
// folders, and the icons of its modpack and content.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/instance/InstanceManager.hpp"

namespace tarnel::instance {

// Copies the instance's folder (through a temporary folder, symbolic links
// copied as links, never followed) into a new folder named after the
// source's, rewrites its instance.json with `new_name` and registers the copy
// in the source's group. The name is checked first (`check_instance_name`,
// field "new_name"). The copy holds a duplication lease on the source:
// refused (InstanceBusyError) while the source is queued, preparing, running
// or given content, and nothing of that kind starts on it until it is copied.
rt::Task<Result<InstanceId>> duplicate_instance(InstanceManagerRef self, InstanceId id, std::string new_name);

enum class InstanceFolder { Root, Data, Mods, Configs, Screenshots, Saves, Logs, CrashReports, ResourcePacks, TexturePacks, ShaderPacks };
BOOST_DESCRIBE_ENUM(InstanceFolder, Root, Data, Mods, Configs, Screenshots, Saves, Logs, CrashReports, ResourcePacks,
                    TexturePacks, ShaderPacks)

// The folder below an instance's folder that `folder` names.
std::filesystem::path instance_folder_path(const std::filesystem::path& instance_dir, InstanceFolder folder);

// Creates the folder when missing and opens it in the desktop's file manager.
// A brief lease on the instance is held while the folder is made; nothing is
// held while the file manager runs.
rt::Task<Result<void>> open_instance_folder(InstanceManagerRef self, InstanceId id, InstanceFolder folder);

// The cached logo of the instance's modpack; none when it has no modpack.
rt::Task<Result<std::optional<std::vector<std::uint8_t>>>> get_modpack_icon(InstanceManagerRef self, InstanceId id);

enum class ModIconSource { Metadata, Curseforge, Modrinth };
// "metadata", "curseforge", "modrinth"; anything else: "unsupported platform".
Result<ModIconSource> mod_icon_source(std::string_view platform);
// The stored icon of one content file from the chosen source; none when that
// source has no image (yet).
rt::Task<Result<std::optional<std::vector<std::uint8_t>>>> get_mod_icon(InstanceManagerRef self, InstanceId instance,
                                                                        std::string mod_id, ModIconSource source);

}  // namespace tarnel::instance
