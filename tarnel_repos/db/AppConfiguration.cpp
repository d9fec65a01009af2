#include "tarnel_repos/db/AppConfiguration.hpp"

#include "tarnel_repos/Seeding.hpp"
#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"

namespace tarnel::repos {

db::app_configuration::Actions DbClient::app_configuration() const { return db::app_configuration::Actions(*this); }

namespace db::app_configuration {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("AppConfiguration");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    // The one settings row must stay readable: a value of the wrong storage
    // type reads as the column's default, with a warning.
    RecordReader in(r);
    const TableDesc& t = desc();
    Data d;
    d.id = TRY(in.get_or_default<std::int32_t>("id", t));
    d.theme = TRY(in.get_or_default<std::string>("theme", t));
    d.reduced_motion = TRY(in.get_or_default<bool>("reducedMotion", t));
    d.language = TRY(in.get_or_default<std::string>("language", t));
    d.discord_integration = TRY(in.get_or_default<bool>("discordIntegration", t));
    d.release_channel = TRY(in.get_or<std::string>("releaseChannel", "stable"));
    d.active_account_uuid = TRY(in.get_or_default<std::optional<std::string>>("activeAccountUuid", t));
    d.active_account_uuid_data = TRY(in.to_one<account::Data>("activeAccountUuidData", &account::Tag::decode));
    d.concurrent_downloads = TRY(in.get_or_default<std::int32_t>("concurrentDownloads", t));
    d.download_dependencies = TRY(in.get_or_default<bool>("downloadDependencies", t));
    d.instances_tile_size = TRY(in.get_or_default<std::int32_t>("instancesTileSize", t));
    d.instances_group_by = TRY(in.get_or_default<std::optional<std::string>>("instancesGroupBy", t));
    d.instances_group_by_asc = TRY(in.get_or_default<bool>("instancesGroupByAsc", t));
    d.instances_sort_by = TRY(in.get_or_default<std::optional<std::string>>("instancesSortBy", t));
    d.instances_sort_by_asc = TRY(in.get_or_default<bool>("instancesSortByAsc", t));
    d.instances_duplicate_favorites = TRY(in.get_or_default<bool>("instancesDuplicateFavorites", t));
    d.show_featured = TRY(in.get_or_default<bool>("showFeatured", t));
    d.deletion_through_recycle_bin = TRY(in.get_or_default<bool>("deletionThroughRecycleBin", t));
    d.game_resolution = TRY(in.get_or_default<std::optional<std::string>>("gameResolution", t));
    d.launcher_action_on_game_launch = TRY(in.get_or_default<std::string>("launcherActionOnGameLaunch", t));
    d.show_app_close_warning = TRY(in.get_or_default<bool>("showAppCloseWarning", t));
    d.java_custom_args = TRY(in.get_or_default<std::string>("javaCustomArgs", t));
    d.xmx = TRY(in.get_or<std::int32_t>("xmx", default_xmx_mib(total_physical_memory())));
    d.xms = TRY(in.get_or_default<std::int32_t>("xms", t));
    d.default_instance_group = TRY(in.get_or_default<std::optional<std::int32_t>>("defaultInstanceGroup", t));
    d.pre_launch_hook = TRY(in.get_or_default<std::optional<std::string>>("preLaunchHook", t));
    d.wrapper_command = TRY(in.get_or_default<std::optional<std::string>>("wrapperCommand", t));
    d.post_exit_hook = TRY(in.get_or_default<std::optional<std::string>>("postExitHook", t));
    d.auto_manage_java_system_profiles = TRY(in.get_or_default<bool>("autoManageJavaSystemProfiles", t));
    d.mod_platform_blacklist = TRY(in.get_or_default<std::string>("modPlatformBlacklist", t));
    d.mod_channels = TRY(in.get_or_default<std::string>("modChannels", t));
    d.terms_and_privacy_accepted = TRY(in.get_or_default<bool>("termsAndPrivacyAccepted", t));
    d.terms_and_privacy_accepted_checksum = TRY(in.get_or_default<std::optional<std::string>>("termsAndPrivacyAcceptedChecksum", t));
    d.vxl_account_uuid = TRY(in.get_or_default<std::optional<std::string>>("vxlAccountUuid", t));
    d.vxl_account_status = TRY(in.get_or_default<std::optional<Bytes>>("vxlAccountStatus", t));
    d.installation_id = TRY(in.get_or_default<std::optional<std::string>>("installationId", t));
    d.servers_tile_size = TRY(in.get_or_default<std::int32_t>("serversTileSize", t));
    d.servers_group_by = TRY(in.get_or_default<std::optional<std::string>>("serversGroupBy", t));
    d.servers_group_by_asc = TRY(in.get_or_default<bool>("serversGroupByAsc", t));
    d.servers_sort_by = TRY(in.get_or_default<std::optional<std::string>>("serversSortBy", t));
    d.servers_sort_by_asc = TRY(in.get_or_default<bool>("serversSortByAsc", t));
    d.servers_duplicate_favorites = TRY(in.get_or_default<bool>("serversDuplicateFavorites", t));
    d.default_server_group = TRY(in.get_or_default<std::optional<std::int32_t>>("defaultServerGroup", t));
    return d;
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string release_channel, std::int32_t xmx,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::app_configuration::release_channel.set(std::move(release_channel)),
                        db::app_configuration::xmx.set(std::move(xmx))});
}

}  // namespace db::app_configuration
}  // namespace tarnel::repos
