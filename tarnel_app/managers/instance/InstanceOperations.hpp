#pragma once
// Operations on one instance: deletion, play time, icons, updates, modpack
// update checks.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_app/managers/instance/InstanceManager.hpp"

namespace tarnel::instance {

// Starts deleting an instance in the background and returns at once; a
// failure is reported by the event "instance.deleteInstanceFailed".
void delete_instance(InstanceManagerRef self, InstanceId id);
// Deletes one instance: its folder (to the trash or for good, as the settings
// say), its row, its registry entry, its now-unused content metadata and its
// folder in the library when it was the last instance there. Refused unless
// the instance is inactive, and (InstanceBusyError) while work that the user
// started runs on it; waits for an update and for brief work to end.
rt::Task<Result<void>> _delete_instance(InstanceManagerRef self, InstanceId id);
// The deletion of `ids` and, with `group`, of that library folder: all of it
// or none (domain/Rollback.hpp). Every instance is marked Deleting first
// (refused, nothing marked, unless each is inactive); each folder then goes to
// the trash (put back when a later step fails) or is marked for its removal
// (domain/PendingFolder.hpp); every row (the instances', the library folders
// they leave empty, `group`) goes in one transaction; a marked folder is
// removed only after it. A failure leaves every instance Inactive and in place.
rt::Task<Result<void>> delete_instances(InstanceManagerRef self, std::vector<InstanceId> ids,
                                        std::optional<GroupId> group);

// Changes an instance's configuration under its operation lock, so no other
// writer's change is lost: `edit` runs on the registry's current configuration,
// which then goes to instance.json and back into the registry. The
// configuration written; InvalidInstanceIdError when the instance is gone.
rt::Task<Result<domain::info::Instance>> edit_instance_config(InstanceManagerRef self, InstanceId id,
                                                              std::function<void(domain::info::Instance&)> edit);

// Adds `seconds` of play and sets the last-played time to now; rewrites instance.json.
rt::Task<Result<void>> update_playtime(InstanceManagerRef self, InstanceId id, std::uint32_t seconds);

// A plain file name: one component as a folder name is
// (rt_path::folder_name_problem), nor a backslash in it.
bool is_plain_file_name(std::string_view name);
// Largest icon accepted from the network.
inline constexpr std::size_t kMaxIconBytes = 8 * 1024 * 1024;
// Largest icon file read from disk: the largest image a local file may give as icon.
inline constexpr std::size_t kMaxIconFileBytes = 25 * 1024 * 1024;

// "icon" with the extension of the path's file name ("icon.webp"), or plain "icon".
std::string loaded_icon_name(const std::filesystem::path& path);
// A regular file of at most kMaxIconFileBytes (links followed).
rt::Task<Result<StagedIcon>> load_icon(InstanceManagerRef self, std::filesystem::path path);
rt::Task<Result<StagedIcon>> download_icon(InstanceManagerRef self, std::string url);
rt::Task<void> set_loaded_icon(InstanceManagerRef self, std::optional<StagedIcon> icon);
// The local image file at `path` (rt_path::read_image_file) staged as the
// loaded icon; its bytes. Failures name the file ("Reading file `<path>`").
rt::Task<Result<std::string>> stage_image_file(InstanceManagerRef self, std::filesystem::path path);
// The icon at `url` (download_icon) staged as the loaded icon.
rt::Task<Result<void>> stage_icon_url(InstanceManagerRef self, std::string url);
// The icon's file name and bytes, or nothing for the default icon or an invalid
// instance. The icon is a regular file of at most kMaxIconFileBytes right in the
// instance folder: a link there is refused, so nothing outside is read.
rt::Task<Result<std::optional<StagedIcon>>> instance_icon(InstanceManagerRef self, InstanceId id);
// The icon as the UI is given it: instance_icon, refused unless its bytes are an
// image ("File is not a recognised image format") and its file name is visible
// text that can name it in a header ("failed to parse header value").
rt::Task<Result<std::optional<StagedIcon>>> instance_icon_image(InstanceManagerRef self, InstanceId id);

// The name the UI gives an instance it creates, copies or renames: not empty
// ("instance name cannot be empty") or only white space ("instance name cannot
// be blank"), text that can become a folder name and at most
// rt_path::kMaxUiNameBytes (`rt_path::check_ui_name`; `field` names it in the error).
Result<void> check_instance_name(std::string_view name, std::string_view field);
// The notes the UI gives an instance: at most schema::kMaxInstanceNotesBytes
// ("`notes` is longer than 1048576 bytes"), so that instance.json stays readable.
Result<void> check_instance_notes(std::string_view notes);

// A patch of an instance's configuration: an absent member leaves the
// setting alone; for nullable settings an inner nullopt clears it.
struct InstanceUpdate {
    InstanceId instance;
    std::optional<std::string> name;
    std::optional<bool> use_loaded_icon;
    std::optional<std::string> notes;
    std::optional<std::string> version;
    std::optional<std::optional<domain::ModLoader>> modloader;
    std::optional<std::optional<domain::JavaOverride>> java_override;
    std::optional<bool> global_java_args;
    std::optional<std::optional<std::string>> extra_java_args;
    std::optional<std::optional<domain::MemoryRange>> memory;
    std::optional<std::optional<std::string>> pre_launch_hook;
    std::optional<std::optional<std::string>> post_exit_hook;
    std::optional<std::optional<std::string>> wrapper_command;
    std::optional<std::optional<domain::GameResolution>> game_resolution;
    std::optional<std::optional<domain::ModSources>> mod_sources;
    // A flag sets the pack's lock; nothing unlinks the pack.
    std::optional<std::optional<bool>> modpack_locked;
};
BOOST_DESCRIBE_STRUCT(InstanceUpdate, (),
                      (instance, name, use_loaded_icon, notes, version, modloader, java_override, global_java_args,
                       extra_java_args, memory, pre_launch_hook, post_exit_hook, wrapper_command, game_resolution,
                       mod_sources, modpack_locked))

// What `update` may set: the name (check_instance_name), the notes
// (check_instance_notes), each of the version, the mod loader's version, the
// Java override, the extra Java arguments and the three commands at most
// schema::kMaxInstanceTextBytes (so that instance.json stays readable), and a
// memory range of positive numbers of MiB ("memory must be a positive number
// of MiB") whose minimum is not above its maximum (domain::check_memory_order).
// update_instance changes nothing when one is refused.
Result<void> check_update(const InstanceUpdate& update);

// Applies the patch: its files (icon, `.setup` marker, instance.json), a
// rename's folder and its row change together or not at all (a failure
// leaves them, and the registry, as they were; the staged icon stays staged).
// Yields the visual task id of the preparation started when the game version
// or the mod loader was given; none when it cannot start now (the change is
// stored all the same, and the next launch prepares it). A mod loader without a
// version clears the loaders. A new name is checked
// first (`check_instance_name`, field "name"). A name that moves the folder,
// and a game version or mod loader, take the instance's change lease first
// (InstanceLeases.hpp): refused while the instance is queued, preparing or
// running, or content is installed, or it is exported or copied.
rt::Task<Result<std::optional<domain::VisualTaskId>>> update_instance(InstanceManagerRef self, InstanceUpdate update);

// Ask the pack's platform whether the installed file or version is still the first listed,
// unless a check began or ended less than `unless_within` ago (then nothing is asked).
// The details are announced when the update badge they show changes.
rt::Task<Result<void>> check_curseforge_modpack_updates(
    InstanceManagerRef self, InstanceId id, std::optional<std::chrono::steady_clock::duration> unless_within = std::nullopt);
rt::Task<Result<void>> check_modrinth_modpack_updates(
    InstanceManagerRef self, InstanceId id, std::optional<std::chrono::steady_clock::duration> unless_within = std::nullopt);
// The check of `platform` when the instance's pack is on it, unless a check
// began or ended less than `unless_within` ago; a failure leaves the flag as it was.
rt::Task<void> recheck_modpack_update(InstanceManagerRef self, InstanceId id, domain::ModpackKind platform,
                                      std::optional<std::chrono::steady_clock::duration> unless_within = std::nullopt);
// The instance's pack changed (or went): both flags are cleared at once, and
// the check of the new pack's platform runs in the background.
rt::Task<void> modpack_changed(InstanceManagerRef self, InstanceId id);

}  // namespace tarnel::instance
