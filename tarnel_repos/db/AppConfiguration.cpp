#include "tarnel_repos/db/AppConfiguration.hpp"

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
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) {
    // The release channel and the memory have defaults computed at run time.
    d.id = TRY(in.get<std::int32_t>("id"));
    d.theme = TRY(in.get<std::string>("theme"));
    d.reduced_motion = TRY(in.get<bool>("reducedMotion"));
    d.language = TRY(in.get<std::string>("language"));
    d.discord_integration = TRY(in.get<bool>("discordIntegration"));
    d.release_channel = TRY(in.get<std::string>("releaseChannel"));
    d.active_account_uuid = TRY(in.get<std::optional<std::string>>("activeAccountUuid"));
    d.concurrent_downloads = TRY(in.get<std::int32_t>("concurrentDownloads"));
    d.download_dependencies = TRY(in.get<bool>("downloadDependencies"));
    d.instances_tile_size = TRY(in.get<std::int32_t>("instancesTileSize"));
    d.instances_group_by = TRY(in.get<std::optional<std::string>>("instancesGroupBy"));
    d.instances_group_by_asc = TRY(in.get<bool>("instancesGroupByAsc"));
    d.instances_sort_by = TRY(in.get<std::optional<std::string>>("instancesSortBy"));
    d.instances_sort_by_asc = TRY(in.get<bool>("instancesSortByAsc"));
    d.instances_duplicate_favorites = TRY(in.get<bool>("instancesDuplicateFavorites"));
    d.show_featured = TRY(in.get<bool>("showFeatured"));
    d.deletion_through_recycle_bin = TRY(in.get<bool>("deletionThroughRecycleBin"));
    d.game_resolution = TRY(in.get<std::optional<std::string>>("gameResolution"));
    d.launcher_action_on_game_launch = TRY(in.get<std::string>("launcherActionOnGameLaunch"));
    d.show_app_close_warning = TRY(in.get<bool>("showAppCloseWarning"));
    d.java_custom_args = TRY(in.get<std::string>("javaCustomArgs"));
    d.xmx = TRY(in.get<std::int32_t>("xmx"));
    d.xms = TRY(in.get<std::int32_t>("xms"));
    d.default_instance_group = TRY(in.get<std::optional<std::int32_t>>("defaultInstanceGroup"));
    d.pre_launch_hook = TRY(in.get<std::optional<std::string>>("preLaunchHook"));
    d.wrapper_command = TRY(in.get<std::optional<std::string>>("wrapperCommand"));
    d.post_exit_hook = TRY(in.get<std::optional<std::string>>("postExitHook"));
    d.auto_manage_java_system_profiles = TRY(in.get<bool>("autoManageJavaSystemProfiles"));
    d.mod_platform_blacklist = TRY(in.get<std::string>("modPlatformBlacklist"));
    d.mod_channels = TRY(in.get<std::string>("modChannels"));
    d.terms_and_privacy_accepted = TRY(in.get<bool>("termsAndPrivacyAccepted"));
    d.terms_and_privacy_accepted_checksum = TRY(in.get<std::optional<std::string>>("termsAndPrivacyAcceptedChecksum"));
    d.vxl_account_uuid = TRY(in.get<std::optional<std::string>>("vxlAccountUuid"));
    d.vxl_account_status = TRY(in.get<std::optional<Bytes>>("vxlAccountStatus"));
    d.installation_id = TRY(in.get<std::optional<std::string>>("installationId"));
    d.servers_tile_size = TRY(in.get<std::int32_t>("serversTileSize"));
    d.servers_group_by = TRY(in.get<std::optional<std::string>>("serversGroupBy"));
    d.servers_group_by_asc = TRY(in.get<bool>("serversGroupByAsc"));
    d.servers_sort_by = TRY(in.get<std::optional<std::string>>("serversSortBy"));
    d.servers_sort_by_asc = TRY(in.get<bool>("serversSortByAsc"));
    d.servers_duplicate_favorites = TRY(in.get<bool>("serversDuplicateFavorites"));
    d.default_server_group = TRY(in.get<std::optional<std::int32_t>>("defaultServerGroup"));
    return {};
}

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("activeAccountUuidData")) return load.to_one<account::Tag>(rows, &Data::active_account_uuid_data);
    return load.unknown();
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
