#pragma once
// Typed access of the `AppConfiguration` table (its record is in Records.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_repos/db/Records.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::repos::db::app_configuration {

struct Tag {
    using Data = app_configuration::Data;
    static const TableDesc& desc();
    static Result<Data> decode(const Record& r);
    // Reads the row `in` reads into `d`, its relations not loaded.
    static Result<void> read(const RecordReader& in, Data& d);
    // Loads the relation `load` names into `rows`.
    static Result<void> attach(const RelationLoad& load, std::vector<Data>& rows);
};

using WhereParam = repos::WhereParam<Tag>;
using UniqueWhereParam = repos::UniqueWhereParam<Tag>;
using SetParam = repos::SetParam<Tag>;
using OrderByParam = repos::OrderByParam<Tag>;
using WithParam = repos::WithParam<Tag>;

struct Types {
    // The scalar field names in schema order.
    static std::vector<std::string> scalar_selections();
};

inline constexpr Field<Tag, std::int32_t, false, true> id{"id"};
inline constexpr Field<Tag, std::string, false, false> theme{"theme"};
inline constexpr Field<Tag, bool, false, false> reduced_motion{"reducedMotion"};
inline constexpr Field<Tag, std::string, false, false> language{"language"};
inline constexpr Field<Tag, bool, false, false> discord_integration{"discordIntegration"};
inline constexpr Field<Tag, std::string, false, false> release_channel{"releaseChannel"};
inline constexpr Field<Tag, std::string, true, false> active_account_uuid{"activeAccountUuid"};
inline constexpr ToOne<Tag, db::account::Tag, true> active_account_uuid_data{"activeAccountUuidData"};
inline constexpr Field<Tag, std::int32_t, false, false> concurrent_downloads{"concurrentDownloads"};
inline constexpr Field<Tag, bool, false, false> download_dependencies{"downloadDependencies"};
inline constexpr Field<Tag, std::int32_t, false, false> instances_tile_size{"instancesTileSize"};
inline constexpr Field<Tag, std::string, true, false> instances_group_by{"instancesGroupBy"};
inline constexpr Field<Tag, bool, false, false> instances_group_by_asc{"instancesGroupByAsc"};
inline constexpr Field<Tag, std::string, true, false> instances_sort_by{"instancesSortBy"};
inline constexpr Field<Tag, bool, false, false> instances_sort_by_asc{"instancesSortByAsc"};
inline constexpr Field<Tag, bool, false, false> instances_duplicate_favorites{"instancesDuplicateFavorites"};
inline constexpr Field<Tag, bool, false, false> show_featured{"showFeatured"};
inline constexpr Field<Tag, bool, false, false> deletion_through_recycle_bin{"deletionThroughRecycleBin"};
inline constexpr Field<Tag, std::string, true, false> game_resolution{"gameResolution"};
inline constexpr Field<Tag, std::string, false, false> launcher_action_on_game_launch{"launcherActionOnGameLaunch"};
inline constexpr Field<Tag, bool, false, false> show_app_close_warning{"showAppCloseWarning"};
inline constexpr Field<Tag, std::string, false, false> java_custom_args{"javaCustomArgs"};
inline constexpr Field<Tag, std::int32_t, false, false> xmx{"xmx"};
inline constexpr Field<Tag, std::int32_t, false, false> xms{"xms"};
inline constexpr Field<Tag, std::int32_t, true, false> default_instance_group{"defaultInstanceGroup"};
inline constexpr Field<Tag, std::string, true, false> pre_launch_hook{"preLaunchHook"};
inline constexpr Field<Tag, std::string, true, false> wrapper_command{"wrapperCommand"};
inline constexpr Field<Tag, std::string, true, false> post_exit_hook{"postExitHook"};
inline constexpr Field<Tag, bool, false, false> auto_manage_java_system_profiles{"autoManageJavaSystemProfiles"};
inline constexpr Field<Tag, std::string, false, false> mod_platform_blacklist{"modPlatformBlacklist"};
inline constexpr Field<Tag, std::string, false, false> mod_channels{"modChannels"};
inline constexpr Field<Tag, bool, false, false> terms_and_privacy_accepted{"termsAndPrivacyAccepted"};
inline constexpr Field<Tag, std::string, true, false> terms_and_privacy_accepted_checksum{"termsAndPrivacyAcceptedChecksum"};
inline constexpr Field<Tag, std::string, true, false> vxl_account_uuid{"vxlAccountUuid"};
inline constexpr Field<Tag, Bytes, true, false> vxl_account_status{"vxlAccountStatus"};
inline constexpr Field<Tag, std::string, true, false> installation_id{"installationId"};
inline constexpr Field<Tag, std::int32_t, false, false> servers_tile_size{"serversTileSize"};
inline constexpr Field<Tag, std::string, true, false> servers_group_by{"serversGroupBy"};
inline constexpr Field<Tag, bool, false, false> servers_group_by_asc{"serversGroupByAsc"};
inline constexpr Field<Tag, std::string, true, false> servers_sort_by{"serversSortBy"};
inline constexpr Field<Tag, bool, false, false> servers_sort_by_asc{"serversSortByAsc"};
inline constexpr Field<Tag, bool, false, false> servers_duplicate_favorites{"serversDuplicateFavorites"};
inline constexpr Field<Tag, std::int32_t, true, false> default_server_group{"defaultServerGroup"};

class Actions : public TableActions<Tag> {
public:
    using TableActions::TableActions;
    // Required fields in schema order, then optional assignments.
    Create<Tag> create(std::string release_channel, std::int32_t xmx,
                       std::vector<SetParam> optional = {}) const;
};

}  // namespace tarnel::repos::db::app_configuration

// Every table's queries, and their extern declarations.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export
