#pragma once
// What one instance's page shows, and the operations on its modpack and mod
// loader that go through a new setup of the instance.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/domain/LaunchState.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/PackVersionFile.hpp"

namespace tarnel::instance {

struct InstanceDetails {
    InstanceId id;
    std::string name;
    bool favorite = false;
    std::optional<std::string> version;  // the release, or the custom version's text
    std::optional<domain::ModpackInfo> modpack;
    bool global_java_args = true;
    std::optional<std::string> extra_java_args;
    std::optional<domain::MemoryRange> memory;
    std::optional<domain::GameResolution> game_resolution;
    std::optional<domain::info::Time> last_played;
    std::uint32_t seconds_played = 0;
    std::vector<domain::ModLoader> modloaders;
    std::optional<domain::JavaOverride> java_override;
    std::optional<std::string> required_java_profile;  // stored name of the system profile
    std::optional<std::string> pre_launch_hook;
    std::optional<std::string> post_exit_hook;
    std::optional<std::string> wrapper_command;
    std::string notes;
    domain::LaunchState state;
    std::optional<std::uint32_t> icon_revision;  // only with an icon file of its own
    bool has_pack_update = false;
};
BOOST_DESCRIBE_STRUCT(InstanceDetails, (),
                      (id, name, favorite, version, modpack, global_java_args, extra_java_args, memory,
                       game_resolution, last_played, seconds_played, modloaders, java_override, required_java_profile,
                       pre_launch_hook, post_exit_hook, wrapper_command, notes, state, icon_revision, has_pack_update))

// The entry is copied under the list's read lock; the version manifest is asked
// after it is released, and waited for no longer than its keeper's patience
// (half a second), whatever the network does. A manifest that cannot be had
// leaves the profile empty; one that arrives later announces the details again.
rt::Task<Result<InstanceDetails>> instance_details(InstanceManagerRef self, InstanceId id);
// None without an id.
rt::Task<Result<std::optional<InstanceDetails>>> instance_details(InstanceManagerRef self,
                                                                  std::optional<InstanceId> id);

// Marks the instance for setup with `target` as its pack version and starts
// the preparation; refuses an instance without a pack, one whose setup is
// unfinished, and one that runs or is being deleted (before anything is written).
// The marker is written under the instance's change lease (InstanceLeases.hpp):
// refused while content is installed into it or it is exported or copied.
// A preparation that cannot start leaves the setup as it was.
rt::Task<Result<domain::VisualTaskId>> change_modpack(InstanceManagerRef self, InstanceId id,
                                                      domain::Modpack target);
// The same with the instance's own pack version; an unfinished setup is
// replaced (and comes back when the preparation cannot start).
rt::Task<Result<domain::VisualTaskId>> reinstall_modpack(InstanceManagerRef self, InstanceId id);

packinfo::PackVersionFile pack_version_file_of(const domain::Modpack& pack);

}  // namespace tarnel::instance
